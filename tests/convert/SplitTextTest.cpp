// SPDX-License-Identifier: Apache-2.0
// A document whose chunk headers fall inside its line ends and inside its
// two-byte codes, through the real plug-in into every output: the reader
// hands the cut line ends over as CR and LF characters, and each output
// shows each of them as one line break, where a LineBreak token would be;
// `oa2 info` counts them so.
#include "convert/DocumentConverter.h"
#include "host/ReaderLibrary.h"
#include "output/DocumentInfo.h"
#include "output/HtmlWriter.h"
#include "output/JsonWriter.h"
#include "output/PandocWriter.h"
#include "output/TextRenderer.h"
#include "tests/builders/PlainDocument.h"
#include "tests/builders/TestDocuments.h"
#if OA2_HAVE_COMPOUND_BUILDER
#include "tests/builders/CompoundDocument.h"
#endif

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace oa2::clitest {
namespace {

using namespace oa2::testdoc;

// The reader writes a text run of at most 128 units: this many characters
// and a CR fill one, so that the LF opens the next.
constexpr size_t kFullRun = 127;

// The text, and where its chunks end: a chunk header after the CR of a
// paragraph's line end, one inside a two-byte code, and one between the CR
// and LF that a writer wrapped a long line with, which also fall into two
// text runs. Its last paragraph has a lone CR and a lone LF.
PlainDocument SplitDocument()
{
    const std::vector<uint8_t> cr = {0x0D}, lf = {0x0A};
    std::vector<uint8_t> text;
    std::vector<size_t> cuts;
    const auto add = [&text](const std::vector<uint8_t> &bytes) {
        text.insert(text.end(), bytes.begin(), bytes.end());
    };
    const auto cut = [&](size_t before) { cuts.push_back(text.size() - before); };
    add(Join({"一行目", ParagraphEnd(), cr}));
    cut(0);
    add(Join({lf, "漢"}));
    cut(1); // after the lead byte
    add(Join({"字", ParagraphEnd(), LineEnd(), Repeated('x', kFullRun), cr}));
    cut(0);
    add(Join({lf, "続き", ParagraphEnd(), LineEnd(), "a", cr, "b", lf, "c", ParagraphEnd(), LineEnd()}));
    std::vector<size_t> lengths;
    for (size_t i = 0; i < cuts.size(); ++i)
        lengths.push_back(cuts[i] - (i ? cuts[i - 1] : 0));
    return PlainDocument().Text({text}).Chunks(lengths);
}

const std::string kLong(kFullRun, 'x');

class SplitTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        library = host::ReaderLibrary::Open(OA2_READER_PLUGIN, error);
        ASSERT_TRUE(library) << error;
        layouts.push_back(SplitDocument().Bytes());
#if OA2_HAVE_COMPOUND_BUILDER
        if (HaveCompound())
            layouts.push_back(CompoundDocument(SplitDocument()).ChunkHeaders().Bytes());
#endif
    }

    void Convert(const Bytes &bytes, host::DocumentWriter &writer)
    {
        folder.Write("split.oa2", bytes);
        const host::ConversionResult result = host::ConvertFile(*library, folder / "split.oa2", writer);
        ASSERT_TRUE(result.ok()) << host::DescribeFailure(result.failure);
    }

    TestFolder folder;
    std::unique_ptr<host::ReaderLibrary> library;
    std::vector<Bytes> layouts;
};

TEST_F(SplitTextTest, TheReaderPassesTheCutLineEndsOnAsCharacters)
{
    // What the outputs must cope with: CR and LF in the runs, the pair of
    // the long line split between two runs.
    class Runs final : public host::DocumentWriter {
    public:
        bool Begin(const host::DocumentSource &) override { return true; }
        void Summary(const host::SummaryTexts &) override {}
        bool Token(const host::Token &token) override
        {
            if (token.opcode == host::Opcode::TextRun)
                runs.push_back(token.text);
            return true;
        }
        bool End(bool) override { return true; }
        std::string Error() const override { return {}; }
        std::vector<std::u16string> runs;
    } writer;
    Convert(layouts.front(), writer);
    const std::vector<std::u16string> expected = {u"一行目", u"\r\n漢字", std::u16string(kFullRun, u'x') + u"\r",
                                                  u"\n続き", u"a\rb\nc"};
    EXPECT_EQ(writer.runs, expected);
}

TEST_F(SplitTextTest, EveryOutputShowsEachCutLineEndAsOneLineBreak)
{
    using Factory = std::function<std::unique_ptr<host::DocumentWriter>(host::ByteSink &)>;
    const struct {
        const char *output;
        Factory make;
        std::string expected; // the whole output for text, else a part of it
    } rows[] = {
        {"text", [](host::ByteSink &sink) { return std::make_unique<host::TextRenderer>(sink); },
         "一行目\n\n漢字\n" + kLong + "\n続き\na\nb\nc\n"},
        {"html", [](host::ByteSink &sink) { return std::make_unique<host::HtmlWriter>(sink); },
         "<p>一行目</p>\n<p><br>漢字</p>\n<p>" + kLong + "<br>続き</p>\n<p>a<br>b<br>c</p>\n"},
        {"json", [](host::ByteSink &sink) { return std::make_unique<host::JsonWriter>(sink); },
         "{\"runs\": [{\"type\": \"lineBreak\"}, {\"type\": \"text\", \"text\": \"漢字\", "},
        {"json, the long line", [](host::ByteSink &sink) { return std::make_unique<host::JsonWriter>(sink); },
         "\"text\": \"" + kLong +
             "\", \"attributes\": [], \"colour\": null, \"fontSize\": 10, \"shading\": null}, "
             "{\"type\": \"lineBreak\"}, {\"type\": \"text\", \"text\": \"続き\", "},
        {"pandoc", [](host::ByteSink &sink) { return std::make_unique<host::PandocWriter>(sink); },
         "{\"t\":\"Para\",\"c\":[{\"t\":\"Str\",\"c\":\"一行目\"}]},{\"t\":\"Para\",\"c\":[{\"t\":\"LineBreak\"},"
         "{\"t\":\"Str\",\"c\":\"漢字\"}]},{\"t\":\"Para\",\"c\":[{\"t\":\"Str\",\"c\":\"" +
             kLong +
             "\"},{\"t\":\"LineBreak\"},{\"t\":\"Str\",\"c\":\"続き\"}]},{\"t\":\"Para\",\"c\":[{\"t\":\"Str\",\"c\":"
             "\"a\"},{\"t\":\"LineBreak\"},{\"t\":\"Str\",\"c\":\"b\"},{\"t\":\"LineBreak\"},{\"t\":\"Str\",\"c\":"
             "\"c\"}]}"},
    };
    for (const Bytes &bytes : layouts) {
        for (const auto &row : rows) {
            SCOPED_TRACE(std::string(row.output) + (&bytes == &layouts.front() ? ", plain" : ", compound"));
            host::StringSink sink;
            const std::unique_ptr<host::DocumentWriter> writer = row.make(sink);
            Convert(bytes, *writer);
            const std::string &out = sink.Text();
            if (std::string(row.output) == "text")
                EXPECT_EQ(out, row.expected);
            else
                EXPECT_NE(out.find(row.expected), std::string::npos) << out;
            EXPECT_EQ(out.find("\r"), std::string::npos);
            EXPECT_EQ(out.find("\\r"), std::string::npos);
            EXPECT_EQ(out.find("\uFFFD"), std::string::npos);
        }
    }
}

TEST_F(SplitTextTest, InfoCountsTheLineEndsAsLineBreaks)
{
    for (const Bytes &bytes : layouts) {
        host::DocumentInfo info;
        host::InfoCollector collector(info);
        Convert(bytes, collector);
        EXPECT_EQ(info.paragraphs, 4u);
        EXPECT_EQ(info.lineBreaks, 4u);
        EXPECT_EQ(info.characters, 3u + 2u + kFullRun + 2u + 3u);
    }
}

} // namespace
} // namespace oa2::clitest
