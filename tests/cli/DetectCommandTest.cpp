// SPDX-License-Identifier: Apache-2.0
// `oa2 detect`: the layout and MIME type from the bytes, never the name.
#include "tests/cli/ToolTest.h"

namespace oa2::clitest {
namespace {

TEST(DetectCommandTest, EachFileByItsBytes)
{
    TestFolder folder;
    folder.Write("plain.txt", PlainDocumentOf({"named like text"}));
    folder.Write("notes.oa2", NotOasys());
    folder.Write("empty.oa2", Bytes{});
    folder.Write("half.oa2", HalfSignature());
    std::vector<std::string> args = {"detect", "plain.txt", "notes.oa2", "empty.oa2", "half.oa2"};
    std::string expected =
        "plain.txt: plain application/x-oasys\n"
        "notes.oa2: not OASYS\n"
        "empty.oa2: not OASYS\n"
        "half.oa2: not OASYS\n";
    if (HaveCompound()) {
        folder.Write("compound.bin", CompoundDocumentOf({"x"}));
        folder.Write("nolist.oa2", CompoundWithoutList());
        args.insert(args.end(), {"compound.bin", "nolist.oa2"});
        expected +=
            "compound.bin: compound application/x-oasys-compound\n"
            "nolist.oa2: not OASYS (a compound file without an OASYS stream list)\n";
    }
    const ToolResult result = RunTool(args, "", folder.Path());
    EXPECT_STATUS(result, 1);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
}

TEST(DetectCommandTest, AllOasysIsSuccess)
{
    TestFolder folder;
    folder.Write("a", PlainDocumentOf({"a"}));
    const Bytes document = PlainDocumentOf({"b"});
    const ToolResult result = RunTool({"detect", "a", "-", Sample("sample-compound.oa2")},
                                      std::string(document.begin(), document.end()), folder.Path());
    EXPECT_STATUS(result, 0);
    EXPECT_EQ(result.out, "a: plain application/x-oasys\n-: plain application/x-oasys\n" +
                              Sample("sample-compound.oa2") + ": compound application/x-oasys-compound\n");
}

TEST(DetectCommandTest, AnUnreadableFileWinsOverOneThatIsNotOasys)
{
    TestFolder folder;
    folder.Write("notes", NotOasys());
    folder.Write("a", PlainDocumentOf({"a"}));
    const ToolResult result = RunTool({"detect", "notes", "absent", "a"}, "", folder.Path());
    EXPECT_STATUS(result, 3);
    EXPECT_EQ(result.out, "notes: not OASYS\na: plain application/x-oasys\n");
    EXPECT_EQ(result.err.rfind("oa2: absent: io-error: cannot open: ", 0), 0u) << result.err;
}

TEST(DetectCommandTest, NamesAreMadeSafeForATerminal)
{
    TestFolder folder;
    folder.Write("bad\x1b[2Jname", NotOasys());
    const ToolResult result = RunTool({"detect", "bad\x1b[2Jname"}, "", folder.Path());
    EXPECT_EQ(result.out, "bad\\x1B[2Jname: not OASYS\n");
}

} // namespace
} // namespace oa2::clitest
