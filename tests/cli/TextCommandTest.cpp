// `oa2 text`: the text of both layouts, from a file and from standard
// input, to standard output and to a file, and every way it can fail.
#include "tests/cli/ToolTest.h"

namespace oa2::clitest {
namespace {

TEST(TextCommandTest, BothSamplesGiveTheReviewedText)
{
    for (const char *sample : {"sample.oa2", "sample-compound.oa2"}) {
        SCOPED_TRACE(sample);
        const ToolResult result = RunTool({"text", Sample(sample)});
        EXPECT_STATUS(result, 0);
        EXPECT_EQ(result.out, SampleText());
        EXPECT_EQ(result.err, "");
    }
}

TEST(TextCommandTest, StandardInputAndAnOutputFile)
{
    TestFolder folder;
    const Bytes document = PlainDocumentOf({"one", "two"});
    folder.Write("doc.oa2", document);

    const ToolResult piped = RunTool({"text", "-"}, std::string(document.begin(), document.end()));
    EXPECT_STATUS(piped, 0);
    EXPECT_EQ(piped.out, "one\ntwo\n");

    const ToolResult toFile = RunTool({"text", "-o", "doc.txt", "doc.oa2"}, "", folder.Path());
    EXPECT_STATUS(toFile, 0);
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"doc.oa2", "doc.txt"}));
    EXPECT_EQ(folder.Read("doc.txt"), "one\ntwo\n");

    const ToolResult piecesOfBoth = RunTool({"text", "-o", "-", "-"}, std::string(document.begin(), document.end()));
    EXPECT_STATUS(piecesOfBoth, 0);
    EXPECT_EQ(piecesOfBoth.out, "one\ntwo\n");
}

TEST(TextCommandTest, DocumentFailures)
{
    struct Row {
        const char *name;
        Bytes bytes;
        const char *reason;
        bool compound;
    };
    const Row rows[] = {
        {"text", NotOasys(), "not-oasys", false},
        {"empty", {}, "not-oasys", false},
        {"damaged at once", DamagedAtOnce(), "damaged", false},
        {"compound without its list", HaveCompound() ? CompoundWithoutList() : Bytes{}, "no-stream-list", true},
    };
    TestFolder folder;
    for (const Row &row : rows) {
        if (row.compound && !HaveCompound())
            continue;
        SCOPED_TRACE(row.name);
        folder.Write("doc.oa2", row.bytes);
        const ToolResult result = RunTool({"text", "-o", "out.txt", "doc.oa2"}, "", folder.Path());
        EXPECT_STATUS(result, 1);
        EXPECT_EQ(result.out, "");
        // One line: the file, the reason, what went wrong.
        EXPECT_EQ(result.err.rfind(std::string("oa2: doc.oa2: ") + row.reason + ": ", 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
        EXPECT_EQ(folder.Files(), std::vector<std::string>{"doc.oa2"}) << "no output for a document never read";
    }
}

TEST(TextCommandTest, TextCutShortIsNeverPassedOffAsWhole)
{
    TestFolder folder;
    folder.Write("doc.oa2", DamagedPartWay());
    const std::string whole = DamagedPartWayText();

    const ToolResult toStdout = RunTool({"text", "doc.oa2"}, "", folder.Path());
    EXPECT_STATUS(toStdout, 1);
    EXPECT_FALSE(toStdout.out.empty());
    EXPECT_EQ(whole.compare(0, toStdout.out.size(), toStdout.out), 0) << "not the document's beginning";
    EXPECT_TRUE(Holds(toStdout.err, "oa2: doc.oa2: damaged: ")) << toStdout.err;
    EXPECT_TRUE(Holds(toStdout.err, "the text written to standard output is incomplete")) << toStdout.err;

    const ToolResult toFile = RunTool({"text", "-o", "doc.txt", "doc.oa2"}, "", folder.Path());
    EXPECT_STATUS(toFile, 1);
    EXPECT_EQ(folder.Read("doc.txt"), toStdout.out);
    EXPECT_TRUE(Holds(toFile.err, "the text written to doc.txt is incomplete")) << toFile.err;
}

TEST(TextCommandTest, FilesThatCannotBeReadOrWritten)
{
    TestFolder folder;
    folder.Write("doc.oa2", PlainDocumentOf({"one"}));
    folder.Write("folder/x", "");
    const struct {
        const char *name;
        std::vector<std::string> args;
        const char *message;
    } rows[] = {
        {"no such file", {"text", "absent.oa2"}, "oa2: absent.oa2: io-error: cannot open: No such file"},
        {"a folder", {"text", "folder"}, "oa2: folder: io-error: cannot open: is a directory"},
        {"output into a missing folder", {"text", "-o", "no/such/dir/out.txt", "doc.oa2"}, "io-error"},
        {"output to a full device", {"text", "-o", "/dev/full", "doc.oa2"}, "No space left on device"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const ToolResult result = RunTool(row.args, "", folder.Path());
        EXPECT_STATUS(result, 3);
        EXPECT_TRUE(Holds(result.err, row.message)) << result.err;
    }
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"doc.oa2", "folder/x"}));
}

} // namespace
} // namespace oa2::clitest
