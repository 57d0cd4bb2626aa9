// SPDX-License-Identifier: Apache-2.0
// pandoc's JSON of a document model: words and spaces as pandoc's readers
// give them, the attributes as pandoc's inlines, the other states as a
// styled span, the summary and the page as metadata, and the API version.
// The real pandoc reads it in PandocRoundTripTest.
#include "output/PandocWriter.h"

#include "tests/builders/TextChecks.h"
#include "tests/output/ModelTokens.h"

#include <gtest/gtest.h>

namespace oa2::clitest {
namespace {

// Compares pandoc's JSON as exact text. Pandoc() replays tokens into a writer and returns the
// sink's text, and Blocks() cuts out the content of the blocks array so that the tests of words
// and states need not repeat the metadata. The API version is handed to the writer, so the
// expected text does not depend on the build's default. Parsing a version from text is tested
// apart from the writer.
std::string Pandoc(const std::vector<host::Token> &tokens, const host::SummaryTexts *summary = nullptr,
                   const std::vector<ShadingRecord> &shadings = {}, std::vector<int> version = {1, 22, 2, 1})
{
    host::StringSink sink;
    host::PandocWriter writer(sink, std::move(version));
    Feed(writer, {"doc.oa2", host::Layout::Plain, 0}, tokens, summary, shadings, true);
    return sink.Text();
}

// The blocks array's content.
std::string Blocks(const std::string &json)
{
    // Ten is the length of the searched key with its bracket, and three that of the closing
    // bracket, brace and newline. This relies on blocks being the last member of the output.
    const std::size_t at = json.find("\"blocks\":[") + 10;
    return json.substr(at, json.size() - at - 3);
}

TEST(PandocWriterTest, WordsAndSpaces)
{
    // A run of blanks and tabs becomes one Space, also at the start and end of the text, while the
    // full-width space stays inside its word.
    const struct {
        std::u16string text;
        const char *inlines;
    } rows[] = {
        {u"one", R"({"t":"Str","c":"one"})"},
        {u"a b", R"({"t":"Str","c":"a"},{"t":"Space"},{"t":"Str","c":"b"})"},
        {u"a  \tb", R"({"t":"Str","c":"a"},{"t":"Space"},{"t":"Str","c":"b"})"},
        {u" a ", R"({"t":"Space"},{"t":"Str","c":"a"},{"t":"Space"})"},
        {u"全角　空白", R"({"t":"Str","c":"全角　空白"})"},
        {u"\"q\"", R"({"t":"Str","c":"\"q\""})"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(host::Utf16ToUtf8(row.text));
        EXPECT_EQ(Blocks(Pandoc(Document({Text(row.text)}))), std::string(R"({"t":"Para","c":[)") + row.inlines + "]}");
    }
}

TEST(PandocWriterTest, StatesAsInlines)
{
    // Pattern 2 is a 5 percent tone: black over white leaves 95 percent of 255 in each channel,
    // about 242, hence #f2f2f2 below.
    const std::vector<ShadingRecord> shadings = {{2, 0, 0x000000, 0xFFFFFF}};
    // The first row switches the attributes on from the highest bit down, yet Emph is outermost
    // and Strikeout innermost: the nesting is fixed and does not follow the tokens. The span for
    // colour, size and shading goes around the attribute elements. An empty paragraph that is
    // closed still gives a Para.
    const struct {
        const char *name;
        std::vector<host::Token> text;
        const char *blocks;
    } rows[] = {
        {"the four attributes nest in one order",
         {On(8), On(4), On(2), On(1), Text(u"a")},
         R"({"t":"Para","c":[{"t":"Emph","c":[{"t":"Strong","c":[{"t":"Underline","c":[{"t":"Strikeout","c":[)"
         R"({"t":"Str","c":"a"}]}]}]}]}]})"},
        {"colour, size and shading in a span around them",
         {Colour(0xFF), Size(16), Shading(1), On(2), Text(u"a")},
         R"({"t":"Para","c":[{"t":"Span","c":[["",[],[["style","color:#ff0000;font-size:16pt;)"
         R"(background-color:#f2f2f2"]]],[{"t":"Strong","c":[{"t":"Str","c":"a"}]}]]}]})"},
        {"paragraphs, line breaks and an empty paragraph",
         {Text(u"a"), kBreak, Text(u"b"), kEnd, kStart, kEnd},
         R"({"t":"Para","c":[{"t":"Str","c":"a"},{"t":"LineBreak"},{"t":"Str","c":"b"}]},{"t":"Para","c":[]})"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Blocks(Pandoc(Document(row.text), nullptr, shadings)), row.blocks);
    }
}

TEST(PandocWriterTest, MetadataAndVersion)
{
    const host::SummaryTexts summary = Summary(u"The title", u"About it", u"Someone");
    // Document({}) opens a paragraph but gives it neither text nor an end, and no block comes of
    // it.
    const std::string json = Pandoc(Document({}), &summary, {}, {1, 23, 1});
    // rfind() from position 0 can match only at the start, so this is a test for the prefix.
    EXPECT_EQ(json.rfind(R"({"pandoc-api-version":[1,23,1],"meta":{)", 0), 0u);
    // The metadata keys stand in alphabetical order. Paper sizes come from the twips at 57 to the
    // millimetre: 11970 gives 210 mm and 16929 gives 297 mm. The bottom margin equals the top
    // because the third position lies beyond the page.
    EXPECT_TRUE(Holds(json, R"("author":{"t":"MetaList","c":[{"t":"MetaInlines","c":[{"t":"Str","c":"Someone"}]}]},)"
                            R"("description":{"t":"MetaInlines","c":[{"t":"Str","c":"About"},{"t":"Space"},)"
                            R"({"t":"Str","c":"it"}]},)"
                            R"("geometry":{"t":"MetaList","c":[{"t":"MetaString","c":"paperwidth=210mm"},)"
                            R"({"t":"MetaString","c":"paperheight=297mm"},{"t":"MetaString","c":"top=30.1mm"},)"
                            R"({"t":"MetaString","c":"bottom=30.1mm"},{"t":"MetaString","c":"left=20mm"},)"
                            R"({"t":"MetaString","c":"right=20mm"}]},)"
                            R"("lang":{"t":"MetaString","c":"ja"},)"
                            R"("title":{"t":"MetaInlines","c":[{"t":"Str","c":"The"},{"t":"Space"},)"
                            R"({"t":"Str","c":"title"}]}},"blocks":[]})"))
        << json;

    // Empty summary texts are left out rather than written as empty entries. Only the language
    // remains, since it depends on neither the summary nor the page.
    const host::SummaryTexts empty = Summary(u"", u"", u"");
    EXPECT_EQ(Pandoc({kStart}, &empty), R"({"pandoc-api-version":[1,22,2,1],"meta":{"lang":{"t":"MetaString",)"
                                        R"("c":"ja"}},"blocks":[]})"
                                        "\n")
        << "empty slots and no page give no metadata";
}

TEST(PandocWriterTest, ApiVersions)
{
    // The accepted versions have two to four numbers parted by dots or commas. Refused are a
    // single number, five numbers, an empty part, a sign or letter, and a part of five digits.
    const struct {
        const char *text;
        bool valid;
        std::vector<int> version;
    } rows[] = {
        {"1.22.2.1", true, {1, 22, 2, 1}},
        {"1.22", true, {1, 22}},
        {"1,23,1", true, {1, 23, 1}},
        {"1", false, {}},
        {"1.2.3.4.5", false, {}},
        {"1..2", false, {}},
        {"1.22.", false, {}},
        {"v1.22", false, {}},
        {"1.22a", false, {}},
        {"", false, {}},
        {"1.12345", false, {}},
        {"-1.2", false, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        // A value no row expects, so that a refused text which cleared or partly filled the vector
        // would be noticed.
        std::vector<int> version = {9};
        EXPECT_EQ(host::ParsePandocApiVersion(row.text, version), row.valid);
        EXPECT_EQ(version, row.valid ? row.version : std::vector<int>{9}) << "left alone when invalid";
    }
    EXPECT_GE(host::DefaultPandocApiVersion().size(), 2u) << "the build's version is one";
}

} // namespace
} // namespace oa2::clitest
