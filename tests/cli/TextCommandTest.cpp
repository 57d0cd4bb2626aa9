// SPDX-License-Identifier: Apache-2.0
// `oa2 text`: the text of both layouts, from a file and from standard
// input, to standard output and to a file, and every way it can fail.
#include "tests/cli/ToolTest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace oa2::clitest {
namespace {

// Runs the tool's text command as a user would and judges it by exit status, standard output,
// standard error and the files left in a temporary folder. Status 0 goes with a whole text, 1 with
// a document that is damaged or not recognised, and 3 with input or output that fails. Tests that
// pass the folder's path to RunTool name files relative to it, which is why the expected messages
// hold short names such as doc.oa2.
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
    // The full listing also shows that no working file stays beside the finished output.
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
    // The rows are built before the loop can skip one, so the compound document is made only if
    // HaveCompound allows it, with empty bytes in its place otherwise.
    const Row rows[] = {
        {"text", NotOasys(), "not-oasys", false},
        {"empty", {}, "not-oasys", false},
        {"damaged at once", DamagedAtOnce(), "damaged", false},
        {"compound without its list", HaveCompound() ? CompoundWithoutList() : Bytes{}, "no-stream-list", true},
    };
    TestFolder folder;
    for (const Row &row : rows) {
        // Without this skip the placeholder bytes would be run as an empty document, which fails
        // as not-oasys and not as no-stream-list.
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
        // The folder is shared by the rows, so an out.txt left by an earlier row would show here
        // too.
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
    // Needed for the next check to mean something, since an empty output is a beginning of any
    // text.
    EXPECT_FALSE(toStdout.out.empty());
    EXPECT_EQ(whole.compare(0, toStdout.out.size(), toStdout.out), 0) << "not the document's beginning";
    EXPECT_TRUE(Holds(toStdout.err, "oa2: doc.oa2: damaged: ")) << toStdout.err;
    EXPECT_TRUE(Holds(toStdout.err, "the text written to standard output is incomplete")) << toStdout.err;

    const ToolResult toFile = RunTool({"text", "-o", "doc.txt", "doc.oa2"}, "", folder.Path());
    EXPECT_STATUS(toFile, 1);
    // A document that breaks part way still leaves its output file, with the same partial text as
    // standard output got; one that fails at once, as in DocumentFailures, leaves none.
    EXPECT_EQ(folder.Read("doc.txt"), toStdout.out);
    EXPECT_TRUE(Holds(toFile.err, "the text written to doc.txt is incomplete")) << toFile.err;
}

TEST(TextCommandTest, FilesThatCannotBeReadOrWritten)
{
    TestFolder folder;
    folder.Write("doc.oa2", PlainDocumentOf({"one"}));
    folder.Write("folder/x", "");
    folder.Write("old.txt", "old");
    // Gives 100 lines of 100 letters and a newline, 10,100 bytes of text, well past the 4096 limit
    // set in the last two rows.
    const Bytes large = PlainDocumentOf(std::vector<std::string>(100, std::string(100, 'x')));
    folder.Write("large.oa2", large);
    const struct {
        const char *name;
        std::vector<std::string> args;
        const char *message;
        // As the rows use it, the second value redirects standard output, the third sets
        // environment variables and the fourth limits how large a written file may grow.
        ToolSetup setup;
        // The default lets rows that need no standard input leave this out.
        std::string input = {}; // on standard input
    } rows[] = {
        {"no such file", {"text", "absent.oa2"}, "oa2: absent.oa2: io-error: cannot open: No such file", {}},
        {"a folder", {"text", "folder"}, "oa2: folder: io-error: cannot open: is a directory", {}},
        // The line names the file as given, not the hidden one beside it.
        {"output into a missing folder",
         {"text", "-o", "no/such/dir/out.txt", "doc.oa2"},
         "oa2: no/such/dir/out.txt: io-error: cannot open: No such file or directory\n",
         {}},
        {"output to a full device",
         {"text", "-o", "/dev/full", "doc.oa2"},
         "oa2: doc.oa2: io-error: cannot write /dev/full: No space left on device; "
         "the text written to /dev/full is incomplete\n",
         {}},
        {"standard output on a full device",
         {"text", "doc.oa2"},
         "oa2: doc.oa2: io-error: cannot write standard output: No space left on device; "
         "the text written to standard output is incomplete\n",
         {"", "/dev/full", {}}},
        {"no temporary folder to spool into",
         {"text", "-"},
         "oa2: standard input: io-error: cannot open a spool file in the temporary folder /nonexistent/tmp: "
         "No such file or directory\n",
         {"", "", {{"TMPDIR", "/nonexistent/tmp"}}}},
        // A disk that fills up: the hidden file goes, the old output stays.
        {"output larger than the disk takes",
         {"text", "-o", "old.txt", "large.oa2"},
         "oa2: large.oa2: io-error: cannot write old.txt: File too large; old.txt is left as it was\n",
         {"", "", {}, 4096}},
        {"a spool larger than the disk takes",
         {"text", "-"},
         "oa2: standard input: io-error: cannot write the spool file in the temporary folder ",
         {"", "", {}, 4096},
         std::string(large.begin(), large.end())},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const ToolResult result = RunToolWith(row.setup, row.args, row.input, folder.Path());
        EXPECT_STATUS(result, 3);
        EXPECT_TRUE(Holds(result.err, row.message)) << result.err;
    }
    // Checked once after all rows, which share the folder: neither a failed output nor a hidden
    // file may remain from any of them.
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"doc.oa2", "folder/x", "large.oa2", "old.txt"}));
    EXPECT_EQ(folder.Read("old.txt"), "old");
}

TEST(TextCommandTest, InputsThatAreNotRegularFilesAreSpooled)
{
    TestFolder folder;
    const Bytes document = PlainDocumentOf({"one", "two"});
    const std::string bytes(document.begin(), document.end());

    const ToolResult devStdin = RunTool({"text", "/dev/stdin"}, bytes);
    EXPECT_STATUS(devStdin, 0);
    EXPECT_EQ(devStdin.out, "one\ntwo\n");

    // A named pipe, written once the tool opens it.
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for writing blocks until a reader opens it, so this must run beside the tool
    // and start before it.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd >= 0 && ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            ADD_FAILURE() << "the pipe did not take the document";
        ::close(fd);
    });
    const ToolResult piped = RunTool({"text", "fifo"}, "", folder.Path());
    // A non-blocking open for reading returns at once and releases a writer still waiting in its
    // own open; without it, join could hang the test. The descriptor is closed only after join, so
    // that a writer released this way still has a reader while it writes.
    const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK); // should the tool never have opened it
    writer.join();
    ::close(unblock);
    EXPECT_STATUS(piped, 0);
    EXPECT_EQ(piped.out, "one\ntwo\n");

    // A device is read too, and judged by what it gives.
    const ToolResult device = RunTool({"text", "/dev/null"});
    // The device opens and reads without error but yields no bytes, so this is a document failure
    // with status 1, not an input failure with status 3.
    EXPECT_STATUS(device, 1);
    EXPECT_EQ(device.err.rfind("oa2: /dev/null: not-oasys: ", 0), 0u) << device.err;
}

TEST(TextCommandTest, AnOutputLinkIsWrittenThroughAndCutToLength)
{
    const struct {
        const char *name;
        Bytes document;
        int status;
        std::string target; // what the link's target then holds
    } rows[] = {
        {"a document", PlainDocumentOf({"short"}), 0, "short\n"},
        {"no document: the target stays as it was", NotOasys(), 1, std::string(100, 'x')},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a fresh folder: symlink fails if the link already exists, and the target
        // must start with its old content.
        TestFolder folder;
        folder.Write("doc.oa2", row.document);
        // Longer than the new text on purpose: writing the 6 bytes of "short\n" over 100 letters
        // without cutting the file would leave 94 of them behind.
        folder.Write("elsewhere/target.txt", std::string(100, 'x'));
        // A relative link target is resolved from the folder that holds the link, not from the
        // test's working directory.
        ASSERT_EQ(::symlink("elsewhere/target.txt", (folder / "link").c_str()), 0);
        const ToolResult result = RunTool({"text", "doc.oa2", "-o", "link"}, "", folder.Path());
        EXPECT_STATUS(result, row.status);
        EXPECT_EQ(folder.Read("elsewhere/target.txt"), row.target);
        // The three are doc.oa2, the link and its target.
        EXPECT_EQ(folder.Files().size(), 3u) << "no other file, hidden or not";
        char pointsTo[64] = {};
        // readlink fails with -1 on a regular file, so this catches an output that replaced the
        // link instead of writing through it.
        EXPECT_GT(::readlink((folder / "link").c_str(), pointsTo, sizeof pointsTo - 1), 0) << "still a link";
    }
}

} // namespace
} // namespace oa2::clitest
