// SPDX-License-Identifier: Apache-2.0
// The HTML, JSON (the model and the token list) and pandoc outputs of the
// bundled samples and of documents built here, against the outputs kept in
// reference/: the JSON ones compared as data (members in any order), the
// HTML byte for byte. A document that stops part-way now gets the summary
// the reader gave before its text, so there the summary's places (the HTML
// head, "info", pandoc's "meta") are left out of the comparison.
//
// After a deliberate change of an output, rewrite the kept ones with
// OA2_UPDATE_GOLDEN=1 and review the difference.
#include "convert/DocumentConverter.h"

#include "host/ReaderLibrary.h"
#include "output/HtmlWriter.h"
#include "output/JsonWriter.h"
#include "output/PandocWriter.h"
#include "output/WriterReplay.h"
#include "tests/builders/JsonValue.h"
#include "tests/builders/TestDocuments.h"
#include "tests/output/ModelTokens.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace oa2::clitest {
namespace {

struct Format {
    const char *extension;
    bool json;
    std::function<std::unique_ptr<host::DocumentWriter>(host::ByteSink &)> make;
    const char *summaryMember; // where the summary goes in the JSON
};

const Format kFormats[] = {
    {".html", false, [](host::ByteSink &sink) { return std::make_unique<host::HtmlWriter>(sink); }, nullptr},
    {".json", true, [](host::ByteSink &sink) { return std::make_unique<host::JsonWriter>(sink); }, "info"},
    {".tokens.json", true,
     [](host::ByteSink &sink) { return std::make_unique<host::JsonWriter>(sink, host::JsonWriter::Content::Tokens); },
     "info"},
    {".pandoc.json", true, [](host::ByteSink &sink) { return std::make_unique<host::PandocWriter>(sink); }, "meta"},
};

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The output of the kept file and the new one agree as documents.
void ExpectSame(const Format &format, const std::string &kept, const std::string &now, bool stoppedPartWay)
{
    if (!format.json) {
        if (stoppedPartWay)
            EXPECT_EQ(kept.substr(kept.find("<body>")), now.substr(now.find("<body>")));
        else
            EXPECT_EQ(kept, now);
        return;
    }
    std::optional<JsonValue> before = ParseJson(kept);
    std::optional<JsonValue> after = ParseJson(now);
    ASSERT_TRUE(before) << "the kept output is not JSON";
    ASSERT_TRUE(after) << now;
    if (stoppedPartWay) {
        before->members.erase(format.summaryMember);
        after->members.erase(format.summaryMember);
    }
    EXPECT_TRUE(*before == *after) << now;
}

void Check(const std::string &name, const Format &format, const std::string &now, bool stoppedPartWay)
{
    const std::string path = std::string(OA2_WRITER_REFERENCE_DIR) + "/" + name + format.extension;
    if (std::getenv("OA2_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << now;
        return;
    }
    const std::string kept = ReadFile(path);
    ASSERT_FALSE(kept.empty()) << "no kept output " << path;
    ExpectSame(format, kept, now, stoppedPartWay);
}

TEST(WriterOutputTest, DocumentsReadThroughThePlugInGiveTheKeptOutputs)
{
    std::string error;
    const std::unique_ptr<host::ReaderLibrary> library = host::ReaderLibrary::Open(OA2_READER_PLUGIN, error);
    ASSERT_TRUE(library) << error;
    TestFolder folder;
    folder.Write("stops-part-way.oa2", DamagedPartWay());
    const std::string samples = OA2_SAMPLES_DIR;
    const struct {
        std::string name;
        std::string path;
        bool complete;
    } rows[] = {
        {"features", samples + "/features.oa2", true},
        {"features-compound", samples + "/features-compound.oa2", true},
        {"long", samples + "/long.oa2", true},
        {"paper-a5-landscape", samples + "/paper-a5-landscape.oa2", true},
        {"paper-b3", samples + "/paper-b3.oa2", true},
        {"paper-b4-compound", samples + "/paper-b4-compound.oa2", true},
        {"paper-custom", samples + "/paper-custom.oa2", true},
        {"paper-postcard", samples + "/paper-postcard.oa2", true},
        {"sample", samples + "/sample.oa2", true},
        {"sample-compound", samples + "/sample-compound.oa2", true},
        {"shading", samples + "/shading.oa2", true},
        {"shading-compound", samples + "/shading-compound.oa2", true},
        {"stops-part-way", folder / "stops-part-way.oa2", false},
    };
    for (const auto &row : rows) {
        for (const Format &format : kFormats) {
            SCOPED_TRACE(row.name + format.extension);
            host::StringSink sink;
            const std::unique_ptr<host::DocumentWriter> writer = format.make(sink);
            const host::ConversionResult result = host::ConvertFile(*library, row.path, *writer, {}, row.name + ".oa2");
            ASSERT_EQ(result.ok(), row.complete) << host::DescribeFailure(result.failure);
            Check(row.name, format, sink.Text(), !row.complete);
        }
    }
}

TEST(WriterOutputTest, TokenStreamsGiveTheKeptOutputs)
{
    const std::vector<ShadingRecord> shadings = {{2, 0, 0x000000, 0xFFFFFF}, {14, 0, 0x112233, 0xFFFFFF}};
    const host::SummaryTexts summary = Summary(u"Title", u"A description", u"Someone");
    const struct {
        const char *name;
        std::vector<host::Token> tokens;
    } rows[] = {
        // A surrogate pair and a CR LF split across a fill's ParagraphStart,
        // and an unpaired half before another token.
        {"split-units", Document({Text(u"a\xD83D"), kStart,
                                  Text(u"\xDE00"
                                       u"b\r"),
                                  kStart, Text(u"\nc\xD83D"), On(2), Text(u"d"), kEnd})},
        // Empty paragraphs, a break at a paragraph's end, text after the
        // last paragraph end.
        {"empty-paragraphs", Document({kEnd, kEnd, Text(u"x"), kBreak, kEnd, kEnd, Text(u"tail")})},
        // States across paragraphs, a colour back to black, sizes, a
        // shading named twice in a row and one the host never gave.
        {"states", Document({On(1),
                             Text(u"it"),
                             Colour(0xFF),
                             Size(14),
                             Text(u"red big"),
                             kEnd,
                             Shading(1),
                             Text(u"shaded"),
                             Shading(2),
                             Text(u"lines"),
                             kBreak,
                             Colour(0),
                             Size(10),
                             Text(u"plain"),
                             kEnd,
                             Shading(9),
                             Text(u"unknown"),
                             Shading(0),
                             Off(1),
                             On(8),
                             Text(u"struck \t two"),
                             kEnd})},
        {"no-text", clitest::SetUp()},
    };
    for (const auto &row : rows) {
        for (const Format &format : kFormats) {
            SCOPED_TRACE(std::string(row.name) + format.extension);
            host::StringSink sink;
            const std::unique_ptr<host::DocumentWriter> writer = format.make(sink);
            const host::DocumentSource source{std::string(row.name) + ".oa2", host::Layout::Plain, 0};
            const std::optional<host::SummaryTexts> given = summary;
            ASSERT_EQ(host::Replay({source, row.tokens, shadings, given, true}, *writer), host::ReplayResult::Written);
            Check(row.name, format, sink.Text(), false);
        }
    }
}

} // namespace
} // namespace oa2::clitest
