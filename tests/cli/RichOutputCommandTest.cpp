// `oa2 html`, `oa2 json` and `oa2 pandoc` on every bundled document in both
// layouts, as `convert --to` writes them too, and what a failed document
// leaves behind. What a browser and pandoc make of the outputs is tested in
// BrowserTest and PandocRoundTripTest, the JSON schemas by check_json.py.
#include "tests/cli/ToolTest.h"

#include <sstream>

namespace oa2::clitest {
namespace {

// The tests check the three commands that give structured output, partly against fixed text and
// partly against each other. The plain and the compound file of a sample are first held to give
// the same output, which lets the long table of expected parts run on the plain files alone. What
// `convert` writes is compared with the output of the single commands, so it needs no expectations
// of its own. The last two tests use built documents instead of samples: a damaged one, one that
// is not OASYS, and one given on standard input. No state passes from test to test.
const char *const kRichCommands[] = {"html", "json", "pandoc"};

// The lines of text without those that start (after spaces) with one of
// the prefixes.
std::string WithoutLines(const std::string &text, const std::vector<std::string> &prefixes)
{
    // Each kept line gets a newline, even a last one that had none, so a filtered text should be
    // compared only with another filtered text.
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        const std::size_t start = line.find_first_not_of(' ');
        bool dropped = false;
        // The check for npos must come first: compare throws when it starts beyond the line's end,
        // and a blank line has no start. Blank lines are therefore kept. A line shorter than the
        // prefix does not match, as compare stops at its end.
        for (const std::string &prefix : prefixes)
            dropped |= start != std::string::npos && line.compare(start, prefix.size(), prefix) == 0;
        if (!dropped)
            out += line + "\n";
    }
    return out;
}

std::size_t Count(const std::string &text, const std::string &part)
{
    std::size_t count = 0;
    // Matches do not overlap, so "aa" counts once in "aaa". The part must not be empty, or the
    // search would never move on.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST(RichOutputCommandTest, BothLayoutsGiveTheSameDocument)
{
    const std::vector<std::string> names = SampleNames();
    // Nine is the number of samples in the table of WhatEachSampleShows. Without a lower bound, an
    // empty list would let the loop pass with nothing tested.
    ASSERT_GE(names.size(), 9u);
    for (const std::string &name : names) {
        for (const char *command : kRichCommands) {
            SCOPED_TRACE(name + " " + command);
            // The tool runs inside the samples folder so that it is given a bare file name, which
            // is what the check of "file" below expects to find in the JSON.
            const ToolResult plain = RunTool({command, name + ".oa2"}, "", OA2_SAMPLES_DIR);
            const ToolResult compound = RunTool({command, name + "-compound.oa2"}, "", OA2_SAMPLES_DIR);
            EXPECT_STATUS(plain, 0);
            EXPECT_STATUS(compound, 0);
            EXPECT_EQ(plain.err, "");
            // Two outputs that are both empty would also be equal, so the comparison below needs
            // some content to mean anything.
            EXPECT_GT(plain.out.size(), 200u);
            // Only the JSON names the file and its layout.
            const std::vector<std::string> own = {"\"file\":", "\"layout\":", "\"mimeType\":"};
            EXPECT_EQ(WithoutLines(plain.out, own), WithoutLines(compound.out, own));
            // The lines left out of the comparison are checked here, as a wrong name or layout
            // would otherwise go unseen. The plain expectation spans two lines and so fixes their
            // order and indentation as well.
            if (std::string(command) == "json") {
                EXPECT_TRUE(
                    Holds(plain.out,
                          "\"layout\": \"plain\",\n  \"mimeType\": \"application/vnd.fujitsu.oasys2; layout=plain\""));
                EXPECT_TRUE(Holds(compound.out, "\"mimeType\": \"application/vnd.fujitsu.oasys2; layout=compound\""));
                EXPECT_TRUE(Holds(compound.out, "\"file\": \"" + name + "-compound.oa2\""));
            }
        }
    }
}

TEST(RichOutputCommandTest, WhatEachSampleShows)
{
    // Each entry is a part that must occur somewhere; entries are not checked for their order or
    // number. Where order matters, one entry spans several lines, as in "features", whose colour
    // and underline run on over paragraph ends: they must be closed before each </p> and opened
    // again in the next paragraph.
    const struct {
        const char *sample;
        // The document's own text holds "&amp;", so the page must show "&amp;amp;", while the JSON
        // keeps the text as it stands. Control characters come out as U+FFFD in both.
        std::vector<std::string> html; // parts of the page
        // The bottom margin of "features" is 1098 twips, and 1098 / 1440 * 25.4 is 19.37 mm; both
        // the model and the page are expected to say 19.3, not the nearest tenth, 19.4.
        std::vector<std::string> json; // parts of the model
    } rows[] = {
        {"sample",
         {"<title>見本文書　文字と書式</title>", "@page { size: 210mm 297mm; margin: 30.1mm 20mm 30.1mm 20mm; }",
          ".page { font-size: 10pt; }", "<p><span style=\"font-size:16pt\"><b>見本文書</b></span></p>",
          "漢字：日本語の文章を書きます。<br>行を改めて、二行目です。",
          "属性：<i>属性一</i>、<u>属性二</u>、<s>属性三</s>、<b>属性四</b>", "<span style=\"color:#ff0000\">赤</span>",
          "<span style=\"color:#ff8000\">橙</span>黒", "<span style=\"font-size:24pt\">大きな字</span>",
          "<span style=\"background-color:#f2f2f2\">網掛けの文字</span>",
          "<span style=\"background-color:#ff0d0d\">反転の網掛け</span>", "<p>以上。</p>"},
         {"\"paper\": \"A4\",\n    \"orientation\": \"portrait\"", "\"defaultFontSize\": 10,",
          "\"dc:title\": \"見本文書　文字と書式\"", "\"oasys:summary3\": \"見本文書\""}},
        {"features",
         {"<title>機能見本 &lt;A3横&gt; &amp; &quot;書式&quot;</title>",
          "<meta name=\"description\" content=\"状態の持ち越し、段落、改行、制御文字の見本。&lt;script&gt;\">",
          "@page { size: 420mm 297mm; margin: 15mm 25mm 19.3mm 25mm; }", ".page { font-size: 11pt; }",
          "<p>状態は段落を越えて続きます：<span style=\"color:#ff0000\"><u>下線と赤はここから</u></span></p>\n"
          "<p><span style=\"color:#ff0000\"><u>次の段落でも下線と赤のまま</u></span>"
          "<span style=\"color:#ff0000\">、下線だけ終わり</span></p>\n"
          "<p><span style=\"color:#ff0000\">赤はまだ続く</span>、ここで黒に戻る。</p>\n"
          "<p><span style=\"font-size:14pt\">大きさも段落を越えて続く</span></p>\n"
          "<p><span style=\"font-size:14pt\">十四ポイントのまま</span>、標準に戻る</p>\n"
          "<p><span style=\"background-color:#ccccff\">網掛けも続き</span></p>\n"
          "<p><span style=\"background-color:#ccccff\">次の段落まで網掛け</span>、網掛け終わり</p>\n"
          "<p><i><b><u><s>四つの属性を重ねる</s></u></b></i></p>\n"
          "<p>EF A9 で終わる段落</p>\n<p><br></p>\n<p>行末で改行<br><br></p>\n"
          "<p>読み飛ばす符号：三字隠し一字</p>\n"
          "<p>エスケープ：&lt;p&gt;&amp;amp; &quot;引用&quot; &#39;アポ&#39; &lt;/main&gt;</p>\n"
          "<p>制御文字：\uFFFD鐘\uFFFD[31m 終わり</p>\n<p>色の指定：<span "
          "style=\"color:#336699\">藍色</span>、黒</p>\n"},
         {"\"paper\": \"A3\",\n    \"orientation\": \"landscape\"", "\"setupFlag\": 0,",
          "\"bottom\": {\"twips\": 1098, \"mm\": 19.3}",
          "\"text\": \"エスケープ：<p>&amp; \\\"引用\\\" 'アポ' </main>\"",
          "\"text\": \"制御文字：\uFFFD鐘\uFFFD[31m 終わり\"", "{\"runs\": []}", "{\"type\": \"lineBreak\"}]}"}},
        {"shading",
         {"<p>模様 1：<span style=\"background-color:#f2f2f9\">網掛けの見本</span>。</p>",
          "<p>模様 129：<span style=\"background-color:#0d0d86\">網掛けの見本</span>。</p>",
          "<p>模様 4：<span style=\"background-color:#ffffc0;background-image:repeating-linear-gradient(90deg,"
          "#000080 0 1px,transparent 1px 3px)\">"},
         {"\"shading\": {\"reference\": 41, \"pattern\": 17, \"level\": 0, \"foreground\": \"#ffffff\", "
          "\"background\": \"#000080\"}",
          "\"shading\": {\"reference\": 8, \"pattern\": 0, \"level\": 100, "}},
        {"long",
         {"<p><span style=\"color:#ffff00\">第120段落：", "<br><span style=\"color:#ffff00\">段落の中の二行目。"},
         {"\"dc:creator\": \"長文\""}},
        {"paper-b4", {"@page { size: 257mm 364mm;", ".page { font-size: 9pt; }"}, {"\"paper\": \"JIS B4\""}},
        {"paper-a5-landscape",
         {"@page { size: 210mm 148mm;", ".page { font-size: 7pt; }"},
         {"\"paper\": \"A5\",\n    \"orientation\": \"landscape\""}},
        {"paper-postcard", {"@page { size: 100mm 148mm;", ".page { font-size: 10pt; }"}, {"\"paper\": \"postcard\""}},
        {"paper-custom",
         {"@page { size: 182mm 257mm;", ".page { font-size: 12pt; }"},
         {"\"paper\": \"custom\"", "\"widthMm\": 182,\n    \"heightMm\": 257,"}},
        {"paper-b3", {"@page { size: 364mm 515mm;", ".page { font-size: 9pt; }"}, {"\"paper\": \"JIS B3\""}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.sample);
        // The plain file is enough here, since BothLayoutsGiveTheSameDocument ties the compound
        // one to it.
        const ToolResult html = RunTool({"html", Sample(std::string(row.sample) + ".oa2")});
        const ToolResult json = RunTool({"json", Sample(std::string(row.sample) + ".oa2")});
        EXPECT_STATUS(html, 0);
        EXPECT_STATUS(json, 0);
        for (const std::string &part : row.html)
            EXPECT_TRUE(Holds(html.out, part)) << part;
        for (const std::string &part : row.json)
            EXPECT_TRUE(Holds(json.out, part)) << part;
    }
}

TEST(RichOutputCommandTest, EveryParagraphOfALongDocumentArrives)
{
    const ToolResult html = RunTool({"html", Sample("long-compound.oa2")});
    EXPECT_STATUS(html, 0);
    // One more than the 120 numbered paragraphs looked for below.
    EXPECT_EQ(Count(html.out, "<p>"), 121u);
    // 120 paragraphs make twelve tens, and 12 * 3 is 36. A bold run split in two would raise the
    // count.
    EXPECT_EQ(Count(html.out, "<b>"), 36u) << "bit 2 is on for three paragraphs of every ten, in one run each";
    // The characters around the number keep 1 from matching inside 11 or 21. Exactly one match
    // shows both that no paragraph is lost and that none is written twice.
    for (int n = 1; n <= 120; ++n)
        EXPECT_EQ(Count(html.out, "第" + std::to_string(n) + "段落："), 1u) << n;
    // Paragraphs can only be lost or doubled at the joint of two fills if there are such joints,
    // so the sample itself is checked for having enough of them.
    const ToolResult dump = RunTool({"dump", Sample("long-compound.oa2")});
    EXPECT_GT(Count(dump.out, "--- fill "), 5u) << "the document must take many fill calls";
}

TEST(RichOutputCommandTest, ConvertWritesEachFormatAsItsCommandDoes)
{
    // The extension is added to the whole input name, so sample.oa2 becomes sample.oa2.html. The
    // two formats that are both JSON differ in theirs.
    const struct {
        const char *format;
        const char *extension;
    } formats[] = {{"html", ".html"}, {"json", ".json"}, {"pandoc", ".pandoc.json"}};
    for (const auto &format : formats) {
        SCOPED_TRACE(format.format);
        TestFolder folder;
        // All samples in both layouts go through a single run, so anything carried over from one
        // document to the next would show as a difference from the single commands.
        std::vector<std::string> args = {"convert", "-q", "--to", format.format, "-o", folder / "out"};
        for (const std::string &name : SampleNames())
            args.insert(args.end(), {Sample(name + ".oa2"), Sample(name + "-compound.oa2")});
        const ToolResult run = RunTool(args);
        EXPECT_STATUS(run, 0);
        for (const std::string &name : SampleNames()) {
            for (const std::string &file : {name + ".oa2", name + "-compound.oa2"}) {
                SCOPED_TRACE(file);
                const ToolResult single = RunTool({format.format, Sample(file)});
                // An absolute input goes into the output folder by its name.
                std::string expected = single.out;
                // The line with the file's name is taken out on both sides and checked by itself
                // in what convert wrote. HTML and pandoc JSON are compared unfiltered, to the last
                // byte.
                if (std::string(format.format) == "json")
                    expected = WithoutLines(expected, {"\"file\":"});
                std::string written = folder.Read("out/" + file + format.extension);
                if (std::string(format.format) == "json") {
                    EXPECT_TRUE(Holds(written, "\"file\": \"" + Sample(file) + "\""));
                    written = WithoutLines(written, {"\"file\":"});
                }
                // An empty file would equal an empty expectation, so equality alone is not enough.
                EXPECT_FALSE(written.empty());
                EXPECT_EQ(written, expected);
            }
        }
    }
}

TEST(RichOutputCommandTest, ADocumentThatFailsPartWayIsWrittenAsFarAsItWent)
{
    // The JSON marker ends with the closing brace, so "complete" must be the last member. The
    // pandoc marker is merely how pandoc JSON begins, so for that format it is the status and
    // standard error that tell of the missing rest.
    const struct {
        const char *command;
        const char *noun;
        const char *marker;    // what says, in the output, that it is incomplete
        const char *beginning; // the document's first paragraph
    } rows[] = {
        {"html", "the HTML", "<p class=\"incomplete\" role=\"note\">", "<p>paragraph 0</p>"},
        {"json", "the JSON", "\"complete\": false\n}", "\"text\": \"paragraph 0\""},
        {"pandoc", "the pandoc JSON", "{\"pandoc-api-version\":",
         R"({"t":"Para","c":[{"t":"Str","c":"paragraph"},{"t":"Space"},{"t":"Str","c":"0"}]})"},
    };
    TestFolder folder;
    folder.Write("damaged.oa2", DamagedPartWay());
    folder.Write("text.oa2", NotOasys());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.command);
        // Every row writes to the same "out". An earlier row's file cannot pass for this one's, as
        // the markers of the three formats differ.
        const ToolResult damaged = RunTool({row.command, "-o", "out", "damaged.oa2"}, "", folder.Path());
        EXPECT_STATUS(damaged, 1);
        EXPECT_TRUE(Holds(damaged.err, "oa2: damaged.oa2: damaged: ")) << damaged.err;
        EXPECT_TRUE(Holds(damaged.err, std::string(row.noun) + " written to out is incomplete")) << damaged.err;
        const std::string written = folder.Read("out");
        EXPECT_TRUE(Holds(written, row.marker));
        EXPECT_TRUE(Holds(written, row.beginning));

        // Status 1 is the same as for the damaged document, but here nothing could be read, so the
        // output file must not even be created. The name "none" stays unused for the next row.
        const ToolResult notOasys = RunTool({row.command, "-o", "none", "text.oa2"}, "", folder.Path());
        EXPECT_STATUS(notOasys, 1);
        EXPECT_TRUE(Holds(notOasys.err, "oa2: text.oa2: not-oasys: ")) << notOasys.err;
        EXPECT_FALSE(folder.Exists("none")) << "no output for a document never read";
    }
}

TEST(RichOutputCommandTest, StandardInputAndTheOptions)
{
    const Bytes document = PlainDocumentOf({"one", "two"});
    // Built from the two iterators, the string keeps zero bytes that a C string would end at.
    const std::string input(document.begin(), document.end());
    const ToolResult html = RunTool({"html", "-"}, input);
    EXPECT_STATUS(html, 0);
    EXPECT_TRUE(Holds(html.out, "<p>one</p>\n<p>two</p>\n"));

    const ToolResult tokens = RunTool({"json", "--tokens", "-"}, input);
    EXPECT_STATUS(tokens, 0);
    EXPECT_TRUE(Holds(tokens.out, "\"file\": \"standard input\""));
    // The first token must start at offset 0. The next check begins at "name", which leaves that
    // token's offset and opcode open; its size of 15 for the text "one" shows that size is not the
    // count of letters.
    EXPECT_TRUE(Holds(tokens.out, R"({"offset": 0, "opcode": 27, "name": "CharacterSet", "size": 9, "value": 51})"));
    EXPECT_TRUE(Holds(tokens.out, R"("name": "TextRun", "size": 15, "text": "one"})"));

    const ToolResult versioned = RunTool({"pandoc", "--pandoc-api=1.23.1", "-"}, input);
    EXPECT_STATUS(versioned, 0);
    // rfind from position 0 can match only at the very start, so this asks whether the output
    // begins with the version, with 1.23.1 written as the array [1,23,1].
    EXPECT_EQ(versioned.out.rfind("{\"pandoc-api-version\":[1,23,1],", 0), 0u);
    const ToolResult help = RunTool({"pandoc", "--help"});
    // The expected text stops after "1.", so the default may move to another 1.x version without a
    // change here.
    EXPECT_TRUE(Holds(help.out, "--pandoc-api=VERSION  the pandoc-api-version to write (default 1."));
}

} // namespace
} // namespace oa2::clitest
