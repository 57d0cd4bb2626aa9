// `oa2 detect`: the layout from the bytes, never the name, which only picks
// the .oa3 type for a compound document.
#include "tests/cli/ToolTest.h"

namespace oa2::clitest {
namespace {

TEST(DetectCommandTest, EachFileByItsBytes)
{
    TestFolder folder;
    // The names mislead on purpose: a document called .txt, plain text called .oa2, and a plain
    // document called .oa3, which must still get the oasys2 type.
    folder.Write("plain.txt", PlainDocumentOf({"named like text"}));
    folder.Write("notes.oa2", NotOasys());
    folder.Write("empty.oa2", Bytes{});
    folder.Write("half.oa2", HalfSignature());
    folder.Write("plain.oa3", PlainDocumentOf({"misnamed"}));
    // Results are printed in the order of the arguments, so this list and the expected text must
    // grow together.
    std::vector<std::string> args = {"detect", "plain.txt", "notes.oa2", "empty.oa2", "half.oa2", "plain.oa3"};
    std::string expected =
        "plain.txt: plain application/vnd.fujitsu.oasys2\n"
        "notes.oa2: not OASYS\n"
        "empty.oa2: not OASYS\n"
        "half.oa2: not OASYS\n"
        "plain.oa3: plain application/vnd.fujitsu.oasys2\n";
    if (HaveCompound()) {
        folder.Write("compound.bin", CompoundDocumentOf({"x"}));
        folder.Write("nolist.oa2", CompoundWithoutList());
        // In capitals, so the extension has to be compared without regard to case.
        folder.Write("compound.OA3", CompoundDocumentOf({"x"}));
        // The extension must not turn a compound file without a stream list into a document.
        folder.Write("nolist.oa3", CompoundWithoutList());
        args.insert(args.end(), {"compound.bin", "nolist.oa2", "compound.OA3", "nolist.oa3"});
        expected +=
            "compound.bin: compound application/vnd.fujitsu.oasys2\n"
            "nolist.oa2: not OASYS (a compound file without an OASYS stream list)\n"
            "compound.OA3: compound application/vnd.fujitsu.oasys3\n"
            "nolist.oa3: not OASYS (a compound file without an OASYS stream list)\n";
    }
    const ToolResult result = RunTool(args, "", folder.Path());
    // One file that is not OASYS is enough for status 1.
    EXPECT_STATUS(result, 1);
    EXPECT_EQ(result.out, expected);
    // "not OASYS" is an answer and belongs on standard output; standard error stays empty.
    EXPECT_EQ(result.err, "");
}

TEST(DetectCommandTest, AllOasysIsSuccess)
{
    TestFolder folder;
    folder.Write("a", PlainDocumentOf({"a"}));
    // Standard input has no name: a compound document there has the .oa2 type.
    const Bytes document = CompoundDocumentOf({"b"});
    // The tool runs in another folder, so this path has to be absolute. It is printed back just as
    // it was given.
    const std::string compound = Sample("sample-compound.oa2");
    // "-" stands between two files, which shows that standard input is read in its turn and
    // reported under that name.
    const ToolResult result =
        RunTool({"detect", "a", "-", compound}, std::string(document.begin(), document.end()), folder.Path());
    EXPECT_STATUS(result, 0);
    EXPECT_EQ(result.out, "a: plain application/vnd.fujitsu.oasys2\n-: compound application/vnd.fujitsu.oasys2\n" +
                              compound + ": compound application/vnd.fujitsu.oasys2\n");
}

TEST(DetectCommandTest, AnUnreadableFileWinsOverOneThatIsNotOasys)
{
    TestFolder folder;
    folder.Write("notes", NotOasys());
    folder.Write("a", PlainDocumentOf({"a"}));
    // The missing file is in the middle, so the document after it shows that the run goes on past
    // the failure.
    const ToolResult result = RunTool({"detect", "notes", "absent", "a"}, "", folder.Path());
    EXPECT_STATUS(result, 3);
    // A file that could not be read has no line here, only its message on standard error.
    EXPECT_EQ(result.out, "notes: not OASYS\na: plain application/vnd.fujitsu.oasys2\n");
    // Compared as a prefix, since the system's own reason follows.
    EXPECT_EQ(result.err.rfind("oa2: absent: io-error: cannot open: ", 0), 0u) << result.err;
}

TEST(DetectCommandTest, NamesAreMadeSafeForATerminal)
{
    TestFolder folder;
    // ESC [2J clears a terminal's screen if it is printed raw.
    folder.Write("bad\x1b[2Jname", NotOasys());
    const ToolResult result = RunTool({"detect", "bad\x1b[2Jname"}, "", folder.Path());
    // Only the escape byte is rewritten, as \x1B with capital digits; the rest of the name stays
    // readable.
    EXPECT_EQ(result.out, "bad\\x1B[2Jname: not OASYS\n");
}

} // namespace
} // namespace oa2::clitest
