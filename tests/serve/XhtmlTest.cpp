// SPDX-License-Identifier: Apache-2.0
// The XHTML of /tika and /rmeta/xml: Tika's shape byte for byte on token
// streams built here, the escapes and the characters XML does not allow;
// then Python's XML parser reads those outputs and every sample's, and must
// give back the metadata, the title and each paragraph's text.
#include "serve/Xhtml.h"

#include "convert/DocumentConverter.h"
#include "host/ReaderLibrary.h"
#include "output/OutputFormat.h"
#include "tests/builders/TestFolder.h"
#include "tests/output/ModelTokens.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sys/wait.h>

namespace oa2::servetest {
namespace {

using namespace std::string_literals;
using clitest::Document;
using clitest::kBreak;
using clitest::kEnd;
using clitest::Text;

// What a parser reads from the XHTML: {"meta", name, content}, {"title",
// text}, {"p", text with a line break as "\n"}, in document order.
using Rows = std::vector<std::vector<std::string>>;

struct XhtmlCase {
    const char *name;
    host::MetadataPairs metadata;
    std::optional<host::SummaryTexts> summary;
    std::vector<host::Token> tokens;
    bool declaration;
    std::string xhtml;
    Rows parsed;
};

std::string Write(const XhtmlCase &c)
{
    host::StringSink sink;
    serve::XhtmlWriter writer(sink, c.metadata, c.declaration);
    const host::DocumentSource source{"x.oa2", host::Layout::Plain, 0};
    const std::vector<ShadingRecord> shadings;
    EXPECT_EQ(host::Replay({source, c.tokens, shadings, c.summary, true}, writer), host::ReplayResult::Written);
    return sink.Text();
}

const std::string kHead = "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n";

const XhtmlCase kCases[] = {
    // Empty paragraphs, breaks inside a paragraph and at its end, text
    // after the last paragraph end.
    {"Paragraphs",
     {{"Content-Type", "application/vnd.fujitsu.oasys2; layout=plain"}, {"dc:title", "題"}},
     clitest::Summary(u"題", u"", u""),
     Document({Text(u"one"), kEnd, kEnd, Text(u"two"), kBreak, Text(u"three"), kEnd, Text(u"x"), kBreak, kEnd,
               Text(u"tail")}),
     false,
     kHead + "<meta name=\"Content-Type\" content=\"application/vnd.fujitsu.oasys2; layout=plain\"/>\n"
             "<meta name=\"dc:title\" content=\"題\"/>\n<title>題</title>\n</head>\n"
             "<body><p>one</p>\n<p/>\n<p>two<br/>three</p>\n<p>x<br/></p>\n<p>tail</p>\n</body></html>\n",
     {{"meta", "Content-Type", "application/vnd.fujitsu.oasys2; layout=plain"},
      {"meta", "dc:title", "題"},
      {"title", "題"},
      {"p", "one"},
      {"p", ""},
      {"p", "two\nthree"},
      {"p", "x\n"},
      {"p", "tail"}}},
    // Markup characters as references, tab and line ends in attributes
    // too; a control, U+FFFE, U+FFFF and a byte that is not UTF-8 as
    // U+FFFD; U+0000 dropped.
    {"Escapes",
     {{"oa2:file", "a&b<c>\"d\"\te\nf\rg"}, {"k<\"", "\x01x\0y\xffz\xEF\xBF\xBEw\xEF\xBF\xBF"s}},
     clitest::Summary(u"<T&>", u"", u""),
     Document({Text(u"]]> a<b>&\"c\"\t\xFFFE.\U0001F600"), kEnd}),
     false,
     kHead + "<meta name=\"oa2:file\" content=\"a&amp;b&lt;c&gt;&quot;d&quot;&#9;e&#10;f&#13;g\"/>\n"
             "<meta name=\"k&lt;&quot;\" content=\"\uFFFDxy\uFFFDz\uFFFDw\uFFFD\"/>\n"
             "<title>&lt;T&amp;&gt;</title>\n</head>\n"
             "<body><p>]]&gt; a&lt;b&gt;&amp;&quot;c&quot;\t\uFFFD.\U0001F600</p>\n</body></html>\n",
     {{"meta", "oa2:file", "a&b<c>\"d\"\te\nf\rg"},
      {"meta", "k<\"", "\uFFFDxy\uFFFDz\uFFFDw\uFFFD"},
      {"title", "<T&>"},
      {"p", "]]> a<b>&\"c\"\t\uFFFD.\U0001F600"}}},
    // Nothing to say: an empty title and an empty body.
    {"Bare",
     {},
     std::nullopt,
     clitest::SetUp(),
     false,
     kHead + "<title/>\n</head>\n<body></body></html>\n",
     {{"title", ""}}},
    // An answer that is the document alone opens with the declaration.
    {"Declaration",
     {},
     std::nullopt,
     Document({Text(u"x")}),
     true,
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + kHead + "<title/>\n</head>\n<body><p>x</p>\n</body></html>\n",
     {{"title", ""}, {"p", "x"}}},
};

class XhtmlTest : public ::testing::TestWithParam<XhtmlCase> {};

TEST_P(XhtmlTest, WritesTikasShape)
{
    EXPECT_EQ(Write(GetParam()), GetParam().xhtml);
}

INSTANTIATE_TEST_SUITE_P(Cases, XhtmlTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<XhtmlCase> &param) {
                             return std::string(param.param.name);
                         });

std::string FromHex(const std::string &hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// What Python's XML parser reads from each text (tests/serve/xhtml_read.py),
// or a row {"error", why} for one it does not read.
std::vector<Rows> ReadByPython(const std::vector<std::string> &texts)
{
    clitest::TestFolder folder;
    std::string command = "/usr/bin/python3 " OA2_XHTML_READER;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string name = std::to_string(i) + ".xhtml";
        folder.Write(name, texts[i]);
        command += " " + folder / name;
    }
    std::vector<Rows> documents;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return documents;
    std::string output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    std::size_t at = 0;
    while (at < output.size()) {
        std::size_t end = output.find('\n', at);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(at, end - at);
        at = end + 1;
        if (line == "doc") {
            documents.emplace_back();
            continue;
        }
        if (documents.empty() || line.empty())
            continue;
        std::vector<std::string> fields;
        const std::size_t space = line.find(' ');
        fields.push_back(line.substr(0, space));
        if (fields[0] == "error") {
            fields.push_back(line.substr(space + 1));
        } else {
            for (std::size_t from = space; from != std::string::npos;) {
                const std::size_t next = line.find(' ', from + 1);
                fields.push_back(FromHex(line.substr(from + 1, next == std::string::npos ? next : next - from - 1)));
                from = next;
            }
        }
        documents.back().push_back(fields);
    }
    return documents;
}

TEST(XhtmlWellFormedTest, PythonsParserReadsBackWhatWasWritten)
{
    if (!std::filesystem::exists("/usr/bin/python3"))
        GTEST_SKIP() << "no /usr/bin/python3 to read the XHTML with";
    std::vector<std::string> texts;
    std::vector<Rows> expected;
    std::vector<std::string> names;
    for (const XhtmlCase &c : kCases) {
        texts.push_back(Write(c));
        expected.push_back(c.parsed);
        names.push_back(c.name);
    }

    // Every sample, with the metadata /tika would put in its head and the
    // text its text format gives.
    std::string error;
    const std::unique_ptr<host::ReaderLibrary> library = host::ReaderLibrary::Open(OA2_READER_PLUGIN, error);
    ASSERT_TRUE(library) << error;
    std::vector<std::string> sampleTexts;
    for (const auto &entry : std::filesystem::directory_iterator(OA2_SAMPLES_DIR)) {
        if (entry.path().extension() != ".oa2")
            continue;
        const std::string path = entry.path().string();
        const std::string name = entry.path().filename().string();
        host::DocumentInfo info;
        ASSERT_TRUE(host::DescribeFile(*library, path, {}, name, info).ok()) << name;
        const host::MetadataPairs metadata = host::FlatMetadata(info, name, name);
        host::StringSink xhtml;
        serve::XhtmlWriter writer(xhtml, metadata, true);
        ASSERT_TRUE(host::ConvertFile(*library, path, writer, {}, name).ok()) << name;
        host::StringSink text;
        ASSERT_TRUE(host::ConvertFile(*library, path, *host::FindOutputFormat("text")->make(text), {}, name).ok());

        Rows rows;
        std::string title;
        for (const auto &[key, value] : metadata) {
            rows.push_back({"meta", key, value});
            if (key == "dc:title")
                title = value;
        }
        rows.push_back({"title", title});
        texts.push_back(xhtml.Text());
        expected.push_back(rows);
        names.push_back(name);
        sampleTexts.push_back(text.Text());
    }
    ASSERT_GT(sampleTexts.size(), 0u);

    const std::vector<Rows> read = ReadByPython(texts);
    ASSERT_EQ(read.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(names[i]);
        Rows rows = read[i];
        ASSERT_FALSE(!rows.empty() && rows[0][0] == "error") << rows[0][1] << "\n" << texts[i];
        if (i < std::size(kCases)) {
            EXPECT_EQ(rows, expected[i]);
            continue;
        }
        // A sample: its head as given, its paragraphs its text's lines.
        std::string paragraphs;
        while (!rows.empty() && rows.back()[0] == "p") {
            paragraphs.insert(0, rows.back()[1] + "\n");
            rows.pop_back();
        }
        EXPECT_EQ(rows, expected[i]);
        EXPECT_EQ(paragraphs, sampleTexts[i - std::size(kCases)]);
    }
}

} // namespace
} // namespace oa2::servetest
