// SPDX-License-Identifier: Apache-2.0
// `oa2 pandoc` through the real pandoc ($OA2_PANDOC, else Debian's pandoc
// on PATH): every sample in both layouts becomes Markdown, plain text and
// DOCX, and the text and the emphasis survive, also when the DOCX is read
// back.
#include "tests/cli/ToolTest.h"

#include <sstream>

namespace oa2::clitest {
namespace {

// Both tests feed the JSON that `oa2 pandoc` prints to the real pandoc on its standard input and
// search pandoc's output for expected parts. The first takes its expectations from `oa2 text`,
// line by line; the second holds fixed strings in pandoc's Markdown, once made straight from the
// JSON and once after a trip through a DOCX file. Each looks up the program here and hands an
// empty result to OA2_NEED_PROGRAM before it runs the tool.
std::string Pandoc()
{
    return FindProgram("pandoc", "OA2_PANDOC");
}

// The lines of text that hold more than spaces.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A blank line is empty or holds ASCII spaces only; a line of tabs or ideographic spaces is
    // kept.
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(' ') != std::string::npos)
            lines.push_back(line);
    return lines;
}

std::string Without(std::string text, const std::string &part)
{
    // The search goes on at the cut itself, so parts that stand side by side all go: "a~~~~b"
    // becomes "ab". The part must not be empty, as an empty one is found at the same place for
    // ever.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
    return text;
}

TEST(PandocRoundTripTest, EveryLineOfEverySampleReachesPandocsText)
{
    const std::string pandoc = Pandoc();
    OA2_NEED_PROGRAM(!pandoc.empty(), "no pandoc: install Debian's pandoc, or set OA2_PANDOC");
    for (const std::string &name : SampleNames()) {
        for (const std::string &file : {name + ".oa2", name + "-compound.oa2"}) {
            SCOPED_TRACE(file);
            const ToolResult json = RunTool({"pandoc", Sample(file)});
            ASSERT_EQ(json.status, 0) << json.err;
            // Without --wrap=none pandoc would break long paragraphs at its column width, and a
            // line of the document could no longer be found whole.
            const ToolResult plain = RunProgram(pandoc, {"-f", "json", "-t", "plain", "--wrap=none"}, json.out);
            ASSERT_EQ(plain.status, 0) << plain.err;
            // Pandoc can warn and still end with status 0, so its standard error is checked too.
            EXPECT_EQ(plain.err, "");
            // The plain writer marks struck-out text with ~~.
            const std::string seen = Without(plain.out, "~~");
            for (const std::string &line : Lines(RunTool({"text", Sample(file)}).out))
                EXPECT_TRUE(Holds(seen, line)) << line;
        }
    }
}

TEST(PandocRoundTripTest, EmphasisSurvivesMarkdownAndDocx)
{
    const std::string pandoc = Pandoc();
    OA2_NEED_PROGRAM(!pandoc.empty(), "no pandoc: install Debian's pandoc, or set OA2_PANDOC");
    // The two lists differ because the trip through DOCX rearranges the markup: underline stands
    // outside strikeout when written directly, but inside it when read back, and the 16pt heading
    // is expected back only as bold.
    const struct {
        const char *sample;
        std::vector<std::string> markdown; // in pandoc's Markdown
        std::vector<std::string> docx;     // in the Markdown of the DOCX read back
    } rows[] = {
        {"sample",
         {"\ntitle: 見本文書　文字と書式\n", "\nauthor:\n- 見本文書\n",
          "属性：*属性一*、[属性二]{.underline}、~~属性三~~、**属性四**", "[**見本文書**]{style=\"font-size:16pt\"}",
          "[赤]{style=\"color:#ff0000\"}", "漢字：日本語の文章を書きます。\\\n行を改めて、二行目です。"},
         {"属性：*属性一*、[属性二]{.underline}、~~属性三~~、**属性四**", "**見本文書**",
          "漢字：日本語の文章を書きます。\\\n行を改めて、二行目です。"}},
        {"features",
         {"\ntitle: 機能見本 \\<A3横\\> & \\\"書式\\\"\n", "- paperwidth=420mm\n", "- bottom=19.3mm\n",
          "***[~~四つの属性を重ねる~~]{.underline}***",
          "[[次の段落でも下線と赤のまま]{.underline}]{style=\"color:#ff0000\"}",
          R"(エスケープ：\<p\>&amp; \"引用\" \'アポ\' \</main\>)"},
         {"***~~[四つの属性を重ねる]{.underline}~~***", "[次の段落でも下線と赤のまま]{.underline}",
          R"(エスケープ：\<p\>&amp; \"引用\" \'アポ\' \</main\>)"}},
    };
    // One folder serves all the rows, and out.docx is written over each time; the status check
    // before reading back keeps an earlier sample's file from being taken for this one's.
    TestFolder folder;
    for (const auto &row : rows) {
        for (const std::string &file : {std::string(row.sample) + ".oa2", std::string(row.sample) + "-compound.oa2"}) {
            SCOPED_TRACE(file);
            const ToolResult json = RunTool({"pandoc", Sample(file)});
            ASSERT_EQ(json.status, 0) << json.err;
            // Only with --standalone does pandoc write the metadata block that holds the title,
            // the author and the paper settings.
            const ToolResult markdown =
                RunProgram(pandoc, {"-f", "json", "-t", "markdown", "--wrap=none", "--standalone"}, json.out);
            ASSERT_EQ(markdown.status, 0) << markdown.err;
            for (const std::string &part : row.markdown)
                EXPECT_TRUE(Holds(markdown.out, part)) << part << "\nin:\n" << markdown.out;

            const ToolResult docx = RunProgram(pandoc, {"-f", "json", "-o", folder / "out.docx"}, json.out);
            ASSERT_EQ(docx.status, 0) << docx.err;
            const ToolResult back =
                RunProgram(pandoc, {"-f", "docx", "-t", "markdown", "--wrap=none", folder / "out.docx"});
            ASSERT_EQ(back.status, 0) << back.err;
            for (const std::string &part : row.docx)
                EXPECT_TRUE(Holds(back.out, part)) << part << "\nin:\n" << back.out;
        }
    }
}

} // namespace
} // namespace oa2::clitest
