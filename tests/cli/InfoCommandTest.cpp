// `oa2 info`: the facts of both samples as lines and as JSON, and a
// document read only in part.
#include "tests/cli/ToolTest.h"

#include <array>
#include <cstdio>
#include <memory>

namespace oa2::clitest {
namespace {

// The digest by the system's own tool, as a check from outside.
std::string Sha256Sum(const std::string &path)
{
    // pclose is the deleter, so the child is waited for on every return; unique_ptr does not call
    // it when popen gave null. The single quotes keep spaces in the path from splitting it, and
    // need a path without a single quote.
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(("sha256sum '" + path + "'").c_str(), "r"), ::pclose);
    // Room for 64 hexadecimal digits and a final zero, which the braces put there and fread never
    // overwrites.
    std::array<char, 65> digest{};
    // sha256sum prints the digest before the file name, so the first 64 bytes are all that is
    // needed. On failure the text returned can equal no digest, and the caller's comparison fails
    // visibly.
    if (!pipe || std::fread(digest.data(), 1, 64, pipe.get()) != 64)
        return "sha256sum failed";
    return digest.data();
}

TEST(InfoCommandTest, ThePlainSampleAsLines)
{
    const ToolResult result = RunTool({"info", Sample("sample.oa2")});
    EXPECT_STATUS(result, 0);
    // The millimetres follow from 57 twips to the millimetre, rounded to one decimal with a final
    // zero dropped: 11970 / 57 = 210, 1716 / 57 = 30.105, shown as 30.1, and 1140 / 57 = 20. The
    // figures belong to this sample, so a changed sample needs new ones.
    const std::string expected =
        "file: " + Sample("sample.oa2") +
        "\n"
        "size: 2648 bytes\n"
        "sha256: " +
        Sha256Sum(Sample("sample.oa2")) +
        "\n"
        "layout: plain\n"
        "mime type: application/vnd.fujitsu.oasys2; layout=plain\n"
        "code page: CP932 (Windows-31J)\n"
        "paper: A4 portrait, 11970 x 16929 twips (210 x 297 mm)\n"
        "position 1: 1716 twips (30.1 mm)\n"
        "position 2: 1140 twips (20 mm)\n"
        "position 3: 24756 twips (434.3 mm)\n"
        "default font size: 10 pt\n"
        "dc:title (oasys:summary1): \"見本文書　文字と書式\"\n"
        "dc:description (oasys:summary2): \"文字コード、属性、色、文字の大きさ、網掛けの見本です。\"\n"
        "dc:creator (oasys:summary3): \"見本文書\"\n"
        "paragraphs: 17\n"
        "line breaks: 2\n"
        "characters: 519\n"
        "complete: yes\n";
    // The whole output is compared, so the order of the lines and the absence of others are part
    // of what is tested.
    EXPECT_EQ(result.out, expected);
}

// The name picks the .oa3 type for a compound document only; standard input
// has none. Every command that describes a document says the same.
TEST(InfoCommandTest, TheNameOfACompoundDocumentPicksItsType)
{
    TestFolder folder;
    const Bytes compound = CompoundDocumentOf({"c"});
    folder.Write("c.oa3", compound);
    folder.Write("c.oa2", compound);
    folder.Write("p.Oa3", PlainDocumentOf({"p"}));
    // c.oa3 and c.oa2 hold the same bytes, so only the name can make their types differ. p.Oa3 is
    // the opposite case: a plain document keeps the oasys2 type in spite of its extension.
    const struct {
        const char *operand;
        const char *type;
    } rows[] = {
        {"c.oa3", "application/vnd.fujitsu.oasys3; layout=compound"},
        {"c.oa2", "application/vnd.fujitsu.oasys2; layout=compound"},
        {"-", "application/vnd.fujitsu.oasys2; layout=compound"},
        {"p.Oa3", "application/vnd.fujitsu.oasys2; layout=plain"},
    };
    const std::string input(compound.begin(), compound.end());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.operand);
        // The compound document is passed as standard input for every row, but matters only to the
        // operand "-".
        const ToolResult lines = RunTool({"info", row.operand}, input, folder.Path());
        EXPECT_STATUS(lines, 0);
        // The line breaks on both sides make this a match of the whole line, so a longer type
        // cannot pass for the expected one.
        EXPECT_TRUE(Holds(lines.out, std::string("\nmime type: ") + row.type + "\n")) << lines.out;
        // All three forms write the same "mimeType" member, so one check serves for them.
        for (const std::vector<std::string> &command :
             {std::vector<std::string>{"info", "--json"}, std::vector<std::string>{"json"},
              std::vector<std::string>{"json", "--tokens"}}) {
            std::vector<std::string> args = command;
            args.push_back(row.operand);
            const ToolResult json = RunTool(args, input, folder.Path());
            EXPECT_STATUS(json, 0);
            EXPECT_TRUE(Holds(json.out, std::string("\"mimeType\": \"") + row.type + "\"")) << json.out;
        }
    }
}

TEST(InfoCommandTest, TheCompoundSampleAsJson)
{
    const ToolResult result = RunTool({"info", "--json", Sample("sample-compound.oa2")});
    EXPECT_STATUS(result, 0);
    // The members are looked for one at a time, which leaves their order free. The values are
    // those of the plain sample except for the digest and the layout.
    for (const std::string &member :
         {std::string("\"sha256\": \"") + Sha256Sum(Sample("sample-compound.oa2")) + "\"",
          std::string("\"layout\": \"compound\""),
          std::string("\"mimeType\": \"application/vnd.fujitsu.oasys2; layout=compound\""),
          std::string("\"codePage\": \"CP932\""),
          std::string("\"paper\": {\"name\": \"A4\", \"orientation\": \"portrait\", \"widthTwips\": 11970, "
                      "\"heightTwips\": 16929, \"widthMm\": 210, \"heightMm\": 297}"),
          std::string("\"positions\": [{\"twips\": 1716, \"mm\": 30.1}, {\"twips\": 1140, \"mm\": 20}, "
                      "{\"twips\": 24756, \"mm\": 434.3}]"),
          std::string("\"defaultFontSize\": 10"), std::string("\"dc:title\": \"見本文書　文字と書式\""),
          std::string("\"oasys:summary3\": \"見本文書\""), std::string("\"paragraphs\": 17"),
          std::string("\"characters\": 519"), std::string("\"complete\": true")}) {
        EXPECT_TRUE(Holds(result.out, member)) << member << "\nin\n" << result.out;
    }
    // The first character and the last two show that the output is one object closed by a brace
    // and a line break, with no text around it.
    EXPECT_EQ(result.out.front(), '{');
    EXPECT_EQ(result.out.substr(result.out.size() - 2), "}\n");
}

TEST(InfoCommandTest, NamesAreEscapedInJson)
{
    TestFolder folder;
    // The name holds a quote, a backslash and a control character, all legal in a POSIX file name.
    // The escape \x01 ends at the dot, which is no hexadecimal digit.
    const std::string name = "quote\"back\\slash\x01.oa2";
    folder.Write(name, PlainDocumentOf({"x"}));
    const ToolResult result = RunTool({"info", "--json", name}, "", folder.Path());
    EXPECT_STATUS(result, 0);
    EXPECT_TRUE(Holds(result.out, "\"file\": \"quote\\\"back\\\\slash\\u0001.oa2\"")) << result.out;
}

TEST(InfoCommandTest, StandardInput)
{
    const Bytes document = PlainDocumentOf({"one", "two", "three"});
    const ToolResult result = RunTool({"info", "-"}, std::string(document.begin(), document.end()));
    EXPECT_STATUS(result, 0);
    EXPECT_TRUE(Holds(result.out, "file: standard input\n"));
    EXPECT_TRUE(Holds(result.out, "size: " + std::to_string(document.size()) + " bytes\n"));
    EXPECT_TRUE(Holds(result.out, "paragraphs: 3\n"));
    // 3 + 3 + 5 = 11: the ends of the paragraphs are not counted as characters.
    EXPECT_TRUE(Holds(result.out, "characters: 11\n"));
}

TEST(InfoCommandTest, ADocumentReadInPartIsShownAsIncomplete)
{
    TestFolder folder;
    folder.Write("doc.oa2", DamagedPartWay());
    const ToolResult result = RunTool({"info", "doc.oa2"}, "", folder.Path());
    // Status 1 and a description go together here: what was read before the damage is still
    // printed, and "complete: no" warns a reader who sees standard output alone.
    EXPECT_STATUS(result, 1);
    EXPECT_TRUE(Holds(result.out, "complete: no\n"));
    EXPECT_TRUE(Holds(result.out, "paper: A4 portrait"));
    EXPECT_TRUE(Holds(result.err, "oa2: doc.oa2: damaged: ")) << result.err;
    EXPECT_TRUE(Holds(result.err, "incomplete")) << result.err;
}

TEST(InfoCommandTest, ACompoundFileCutBeforeItsStorageIsStillDescribed)
{
    // The reader fails before it begins: the file itself gives the facts.
    TestFolder folder;
    // The eight bytes that open every compound file, and nothing after them: enough to tell the
    // layout, but there is no storage to read.
    const Bytes signature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    folder.Write("cut.oa2", signature);
    for (const char *json : {"", "--json"}) {
        SCOPED_TRACE(json);
        std::vector<std::string> arguments = {"info", "cut.oa2"};
        // The empty string stands for the plain listing and adds no argument, since an empty
        // argument would count as an operand.
        if (*json)
            arguments.insert(arguments.begin() + 1, json);
        const ToolResult result = RunTool(arguments, "", folder.Path());
        EXPECT_STATUS(result, 1);
        // The size is the length of the signature just written, 8 bytes.
        EXPECT_TRUE(Holds(result.out, *json ? "\"size\": 8" : "size: 8 bytes")) << result.out;
        EXPECT_TRUE(Holds(result.out, *json ? "\"layout\": \"compound\"" : "layout: compound")) << result.out;
        EXPECT_TRUE(Holds(result.err, "oa2: cut.oa2: damaged: ")) << result.err;
    }
}

TEST(InfoCommandTest, NotADocument)
{
    TestFolder folder;
    // The extension is that of a document but the content is not, so the answer not-oasys has to
    // come from the content.
    folder.Write("notes.oa2", NotOasys());
    const ToolResult result = RunTool({"info", "--json", "notes.oa2"}, "", folder.Path());
    EXPECT_STATUS(result, 1);
    // Unlike a damaged document, this one has no facts to show, so even with --json no object is
    // begun.
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(Holds(result.err, "oa2: notes.oa2: not-oasys: ")) << result.err;
}

} // namespace
} // namespace oa2::clitest
