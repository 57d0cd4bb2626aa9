// SPDX-License-Identifier: Apache-2.0
// `oa2 convert`: a folder of both layouts with broken documents among them
// in one command, paths from standard input, resuming, the exit statuses,
// and Ctrl-C.
#include "tests/builders/OutputFolder.h"
#include "tests/cli/ToolTest.h"

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace oa2::clitest {
namespace {

// A folder as an archive might hold it: sound documents in both layouts,
// broken ones, and a file that is no document at all.
void WriteArchive(const TestFolder &folder)
{
    folder.Write("archive/letters/one.oa2", PlainDocumentOf({"letter one"}));
    // The upper-case extension must be picked up by the folder walk like the lower-case one. Its
    // output keeps the name as it is and adds to it: two.OA2 becomes two.OA2.txt.
    folder.Write("archive/letters/two.OA2", PlainDocumentOf({"letter two", "second paragraph"}));
    // Both damaged kinds are reported as "damaged", but only the one that breaks off part way is
    // checked for the note that partial output was removed.
    folder.Write("archive/letters/broken.oa2", DamagedAtOnce());
    folder.Write("archive/reports/partway.oa2", DamagedPartWay());
    folder.Write("archive/reports/readme.txt", NotOasys());
    folder.Write("archive/sample.oa2", PlainDocumentOf({"plain sample"}));
    // Expectations that count or list files must branch on the same condition, or the totals no
    // longer match what was written here.
    if (HaveCompound()) {
        folder.Write("archive/reports/compound.oa2", CompoundDocumentOf({"compound report"}));
        folder.Write("archive/reports/nolist.oa2", CompoundWithoutList());
    }
}

TEST(ConvertCommandTest, AnArchiveInOneCommand)
{
    TestFolder folder;
    WriteArchive(folder);
    // The tool runs inside the folder, so the relative argument "archive" leads every path in the
    // outputs, in failures.tsv and in the messages.
    const ToolResult result = RunTool({"convert", "--to", "text", "-o", "out", "archive"}, "", folder.Path());
    // Status 1: some documents failed, yet every input could be read. An unreadable input gives 3
    // instead.
    EXPECT_STATUS(result, 1);

    // Kept in sorted order, since the whole list is compared. A failed document must leave no
    // output, so none is named here; the compound report goes in at index 2, between the letters
    // and sample.oa2.
    std::vector<std::string> outputs = {"archive/letters/one.oa2.txt", "archive/letters/two.OA2.txt",
                                        "archive/sample.oa2.txt", "failures.tsv"};
    if (HaveCompound())
        outputs.insert(outputs.begin() + 2, "archive/reports/compound.oa2.txt");
    EXPECT_EQ(OutputsIn(folder, "out"), outputs);
    EXPECT_EQ(folder.Read("out/archive/letters/one.oa2.txt"), "letter one\n");
    EXPECT_EQ(folder.Read("out/archive/letters/two.OA2.txt"), "letter two\nsecond paragraph\n");
    if (HaveCompound()) {
        EXPECT_EQ(folder.Read("out/archive/reports/compound.oa2.txt"), "compound report\n");
    }

    // Walk order again: nolist.oa2 goes in at index 1, before partway.oa2. The walk also tries
    // readme.txt, whatever its extension, and reports it.
    std::vector<std::pair<std::string, std::string>> failures = {
        {"archive/letters/broken.oa2", "damaged"},
        {"archive/reports/partway.oa2", "damaged"},
        {"archive/reports/readme.txt", "not-oasys"},
    };
    if (HaveCompound())
        failures.insert(failures.begin() + 1, {"archive/reports/nolist.oa2", "no-stream-list"});
    const std::string tsv = folder.Read("out/failures.tsv");
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(tsv.rfind("path\treason\tdetail\tsalvaged_characters\tsalvaged_text_bytes\n", 0), 0u);
    std::size_t at = 0;
    for (const auto &failure : failures) {
        // The leading newline ties the path to the start of a line. Searching goes on from just
        // after that newline, so a later failure must stand further down; after a miss the
        // position stays, and the remaining rows are still checked.
        SCOPED_TRACE(failure.first);
        // failures.tsv in walk order, one line per file.
        const std::size_t line = tsv.find("\n" + failure.first + "\t" + failure.second + "\t", at);
        EXPECT_NE(line, std::string::npos) << tsv;
        at = line == std::string::npos ? at : line + 1;
        // A line on standard error for each, in whatever order they ended.
        EXPECT_TRUE(Holds(result.err, "oa2: " + failure.first + ": " + failure.second + ": ")) << result.err;
    }
    // The header and one line per failure, so a line break inside a detail would be caught here
    // too.
    EXPECT_EQ(std::count(tsv.begin(), tsv.end(), '\n'), long(failures.size() + 1));
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), long(failures.size())) << result.err;
    EXPECT_TRUE(Holds(result.err, "archive/reports/partway.oa2: damaged: ") &&
                Holds(result.err, "its partial output was removed"))
        << result.err;

    // All outputs but failures.tsv. With compound documents that is 5 - 1 = 4 converted and 4
    // failed, so the summary starts "8 files: 4 converted, 0 skipped, 4 failed"; without them it
    // is 6 files, 3 and 3.
    const std::size_t converted = outputs.size() - 1;
    std::string summary = "oa2 convert: " + std::to_string(converted + failures.size()) +
                          " files: " + std::to_string(converted) + " converted, 0 skipped, " +
                          std::to_string(failures.size()) + " failed (1 not-oasys, " +
                          (HaveCompound() ? "1 no-stream-list, " : "") + "2 damaged) in ";
    // Compared as a prefix only, because the time taken follows "in " and differs from run to run.
    EXPECT_EQ(result.out.rfind(summary, 0), 0u) << result.out;
    EXPECT_TRUE(Holds(result.out, "; failures listed in out/failures.tsv\n")) << result.out;
}

TEST(ConvertCommandTest, AnUnreadableInputWinsOverDamage)
{
    TestFolder folder;
    WriteArchive(folder);
    // The missing file comes after an archive that already holds damaged documents, so both kinds
    // of failure meet in one run and the status has to choose.
    const ToolResult result = RunTool({"convert", "-q", "-o", "out", "archive", "absent.oa2"}, "", folder.Path());
    EXPECT_STATUS(result, 3);
    EXPECT_EQ(result.out, "") << "--quiet: no summary";
    EXPECT_TRUE(Holds(result.err, "oa2: absent.oa2: io-error: ")) << result.err;
    // An argument that cannot be opened gets its line in failures.tsv like a broken document;
    // --quiet drops the summary, not the record.
    EXPECT_TRUE(Holds(folder.Read("out/failures.tsv"), "\nabsent.oa2\tio-error\t"));
}

TEST(ConvertCommandTest, FileArgumentsGoByTheirNames)
{
    TestFolder folder;
    folder.Write("a.oa2", PlainDocumentOf({"a"}));
    folder.Write("deep/b.oa2", PlainDocumentOf({"b"}));
    // One worker and then four, each into its own folder (out1, out4), so the second run meets no
    // outputs of the first.
    for (const char *jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        // The third path leaves the folder and comes back by its last component: for /tmp/x it is
        // ../x/a.oa2. This needs a folder path without a slash at its end.
        const ToolResult result =
            RunTool({"convert", "-j", jobs, "-o", std::string("out") + jobs, "a.oa2", "deep/b.oa2",
                     "../" + folder.Path().substr(folder.Path().rfind('/') + 1) + "/a.oa2"},
                    "", folder.Path());
        // Files go by their names; ../x/a.oa2 is a.oa2 again, which came first.
        EXPECT_STATUS(result, 3);
        // A file named as an argument loses its folders, so deep/b.oa2 gives b.oa2.txt, while
        // files found by walking a folder keep theirs.
        EXPECT_EQ(OutputsIn(folder, std::string("out") + jobs),
                  (std::vector<std::string>{"a.oa2.txt", "b.oa2.txt", "failures.tsv"}));
        // "the output of a.oa2 too" shows that the first argument kept the name. Had the longer
        // path won, its ../ would stand there, so with four workers the order of arguments must
        // still decide.
        EXPECT_TRUE(Holds(result.err, "a.oa2: io-error: cannot write a.oa2.txt: it is the output of a.oa2 too"))
            << result.err;
    }
}

TEST(ConvertCommandTest, PathsFromStandardInputAndResuming)
{
    TestFolder folder;
    folder.Write("a.oa2", PlainDocumentOf({"a"}));
    folder.Write("b.oa2", PlainDocumentOf({"b"}));
    folder.Write("sub/c.oa2", PlainDocumentOf({"c"}));
    // Three cases in one input: an empty line is passed over, a folder is walked, and the last
    // path counts though no newline ends it.
    const ToolResult first = RunTool({"convert", "-o", "out", "-"}, "a.oa2\n\nsub\nb.oa2", folder.Path());
    EXPECT_STATUS(first, 0);
    EXPECT_EQ(OutputsIn(folder, "out"),
              (std::vector<std::string>{"a.oa2.txt", "b.oa2.txt", "failures.tsv", "sub/c.oa2.txt"}));
    EXPECT_TRUE(Holds(first.out, ": 3 files: 3 converted, 0 skipped, 0 failed in ")) << first.out;

    // Both outputs exist from the first run, so nothing is converted, and skipping everything is
    // still success.
    const ToolResult again = RunTool({"convert", "--skip-existing", "-o", "out", "a.oa2", "b.oa2"}, "", folder.Path());
    EXPECT_STATUS(again, 0);
    EXPECT_TRUE(Holds(again.out, ": 2 files: 0 converted, 2 skipped, 0 failed in ")) << again.out;
}

TEST(ConvertCommandTest, AnOutputFolderThatCannotBeMade)
{
    TestFolder folder;
    folder.Write("a.oa2", PlainDocumentOf({"a"}));
    // A plain file holds the name the output folder would need.
    folder.Write("taken", "a file");
    const ToolResult result = RunTool({"convert", "-o", "taken", "a.oa2"}, "", folder.Path());
    EXPECT_STATUS(result, 3);
    EXPECT_TRUE(Holds(result.err, "oa2: taken: io-error: cannot make the output folder")) << result.err;
}

TEST(ConvertCommandTest, CtrlCWhileReadingPaths)
{
    TestFolder folder;
    ToolProcess process({"convert", "-o", "out", "-"}, folder.Path());
    // Once it reads paths, its handler is in place.
    process.WriteUntilRead("a.oa2\n");
    // Sent before the handler was in place, the signal would kill the process by default and the
    // checks below would fail.
    process.Signal(SIGINT);
    // Its input stays open: it must stop on the signal, not on the end.
    const ToolResult result = process.Collect();
    EXPECT_FALSE(result.signalled);
    // 128 plus the signal's number, 2 for SIGINT, as shells report it; the tool exits by itself
    // with this value.
    EXPECT_STATUS(result, 130);
    // One path had been read by then, yet the output folder must not be made while paths are still
    // coming in.
    EXPECT_FALSE(folder.Exists("out"));
}

TEST(ConvertCommandTest, CtrlCMidRunLeavesOnlyWholeOutputs)
{
    TestFolder folder;
    // Far more documents than are reached before the interrupt. Numbering from 1000 keeps four
    // digits in each name, doc1000 to doc1299, so name order is number order. Even ones are whole,
    // odd ones break off part way.
    constexpr int kDocuments = 300;
    const Bytes document = DamagedPartWay();
    for (int i = 0; i < kDocuments; ++i)
        folder.Write("in/doc" + std::to_string(1000 + i) + ".oa2",
                     i % 2 ? document : PlainDocumentOf({"whole " + std::to_string(i)}));
    // Ctrl-C as the fifth document begins, from the gated reader, on the
    // thread that converts it: the documents before it are done, it is
    // under way, and the rest are not begun.
    ToolSetup setup;
    // With one worker the fifth document is doc1004, a whole one, so the interrupt falls in a
    // document that would otherwise have been converted.
    setup.environment = {{"OA2_GATE_INTERRUPT_AT", "5"}};
    const ToolResult result =
        RunToolWith(setup, {"convert", "-j", "1", "--reader", OA2_GATED_READER, "-o", "out", "in"}, "", folder.Path());
    EXPECT_STATUS(result, 130);
    EXPECT_TRUE(Holds(result.out, "; interrupted, ")) << result.out;
    EXPECT_TRUE(Holds(result.out, " not started")) << result.out;
    EXPECT_TRUE(folder.Exists("out/in/doc1000.oa2.txt"));
    for (const std::string &file : OutputsIn(folder, "out")) {
        SCOPED_TRACE(file);
        // Temporary names carry ".oa2-" before a random ending, while a finished one such as
        // doc1000.oa2.txt has a dot after "oa2".
        EXPECT_EQ(file.find(".oa2-"), std::string::npos) << "a hidden temporary file is left";
        if (file != "failures.tsv") {
            // In "in/doc1002.oa2.txt" the digits start at position 6, so 1002 - 1000 gives 2 and
            // the file must read "whole 2".
            const int index = std::stoi(file.substr(6, 4)) - 1000;
            EXPECT_EQ(folder.Read("out/" + file), "whole " + std::to_string(index) + "\n");
        }
    }
}

TEST(ConvertCommandTest, EverythingConvertedIsSuccess)
{
    TestFolder folder;
    folder.Write("a.oa2", PlainDocumentOf({"a"}));
    folder.Write("deep/b.oa2", PlainDocumentOf({"b"}));
    const ToolResult result = RunTool({"convert", "-o", "out", "a.oa2", "deep"}, "", folder.Path());
    EXPECT_STATUS(result, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(OutputsIn(folder, "out"), (std::vector<std::string>{"a.oa2.txt", "deep/b.oa2.txt", "failures.tsv"}));
    // The list is written even when nothing failed, with its header alone.
    EXPECT_EQ(folder.Read("out/failures.tsv"), "path\treason\tdetail\tsalvaged_characters\tsalvaged_text_bytes\n");
}

TEST(ConvertCommandTest, ARunIntoALockedFolderIsRefused)
{
    TestFolder folder;
    folder.Write("a.oa2", PlainDocumentOf({"a"}));
    folder.Write("out/.oa2.lock", "");
    // flock belongs to the open file, not to its name. Close-on-exec keeps this descriptor out of
    // the tool, which has to open the lock file itself and so runs into the lock.
    const int fd = ::open((folder / "out/.oa2.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Without waiting, so a lock that cannot be had fails the test instead of hanging it.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const ToolResult result = RunTool({"convert", "-o", "out", "a.oa2"}, "", folder.Path());
    ::close(fd);
    EXPECT_STATUS(result, 3);
    EXPECT_EQ(result.err, "oa2: out: io-error: another run is writing into it (it holds out/.oa2.lock)\n");
    // The refusal comes before anything is converted. The run after it succeeds with the lock file
    // still lying there, so the lock counts, not the file.
    EXPECT_FALSE(folder.Exists("out/a.oa2.txt"));
    // Once the other run is over, the folder is free again.
    EXPECT_STATUS(RunTool({"convert", "-q", "-o", "out", "a.oa2"}, "", folder.Path()), 0);
}

TEST(ConvertCommandTest, TheSummarySaysHowManyLeftoversWereRemoved)
{
    TestFolder folder;
    folder.Write("a.oa2", PlainDocumentOf({"a"}));
    // Leftovers as an interrupted run would name them: one for an output this run writes again,
    // one in a subfolder it has no input for. Both must go.
    folder.Write("out/.a.oa2.txt.oa2-Xy12Zw", "half");
    folder.Write("out/sub/.b.oa2.txt.oa2-000000", "half");
    const ToolResult result = RunTool({"convert", "-o", "out", "a.oa2"}, "", folder.Path());
    EXPECT_STATUS(result, 0);
    EXPECT_TRUE(Holds(result.out, "; removed 2 hidden files of an earlier run\n")) << result.out;
    EXPECT_EQ(OutputsIn(folder, "out"), (std::vector<std::string>{"a.oa2.txt", "failures.tsv"}));
}

} // namespace
} // namespace oa2::clitest
