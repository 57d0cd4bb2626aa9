// The batch engine through its C++ API, on the real plug-in: where outputs
// go, what is never touched, the report and failures.tsv, resuming, and
// stopping part-way.
#include "host/Batch.h"

#include "tests/cli/TestDocuments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace oa2::clitest {
namespace {

namespace fs = std::filesystem;
using host::FailureReason;

// These tests run the batch engine in-process on small document trees and compare the result with
// what is left on disk. PlanOutputPath is checked first on bare strings, since it decides where an
// output goes before any file exists. The tests after it share a fixture: they write inputs into a
// fresh TestFolder, build BatchOptions with Options(), call host::RunBatch and look at the report,
// the output files or failures.tsv. Documents in the compound layout join in only when
// HaveCompound() is true, so expected lists and counts are put together at run time.
TEST(PlanOutputPathTest, MirrorsWithinAndNamesWhatWouldLeave)
{
    // `below` is the path found under a folder argument, and is empty when the argument is itself
    // the file. A file argument keeps its folders only while it stays inside: "./a//b/doc.oa2"
    // becomes "a/b/doc.txt", but "a/../../doc.oa2" reduces to "../doc.oa2" and keeps just its
    // name. Only the last extension is replaced, and the leading dot of ".hidden" does not start
    // one.
    const struct {
        const char *argument;
        const char *below;
        const char *output;
    } rows[] = {
        {"doc.oa2", "", "doc.txt"},
        {"./a//b/doc.oa2", "", "a/b/doc.txt"},
        {"a/b/doc.oa2", "", "a/b/doc.txt"},
        {"../x/doc.oa2", "", "doc.txt"},
        {"a/../../doc.oa2", "", "doc.txt"},
        {"/abs/doc.oa2", "", "doc.txt"},
        {"archive", "sub/doc.oa2", "sub/doc.txt"},
        {"/abs/archive", "doc.OA2", "doc.txt"},
        {"../archive", "x/y/doc", "x/y/doc.txt"},
        {"noext", "", "noext.txt"},
        {".hidden", "", ".hidden.txt"},
        {"x.tar.oa2", "", "x.tar.txt"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.argument) + " + " + row.below);
        EXPECT_EQ(host::PlanOutputPath(row.argument, row.below, ".txt"), row.output);
    }
}

class BatchTest : public ::testing::Test {
protected:
    // Relative names are placed under the test folder, so inputs in the report are compared with
    // `folder / name`. Tests that need relative paths in the run itself set the fields afterwards.
    host::BatchOptions Options(std::vector<std::string> inputs, const std::string &output = "out")
    {
        host::BatchOptions options;
        // The empty check keeps an empty path as it is; joined with the folder it would name the
        // whole test folder.
        for (std::string &input : inputs)
            options.inputs.push_back(input.empty() || input[0] == '/' ? input : folder / input);
        options.outputDir = folder / output;
        options.readerPath = OA2_READER_PLUGIN;
        options.threads = 2;
        return options;
    }

    // Hidden files a run must never leave behind.
    std::vector<std::string> Leftovers() const
    {
        // The hyphen tells a temporary file from a document: "a.oa2" does not match, while a name
        // ending in ".oa2-" and more characters does.
        std::vector<std::string> found;
        for (const std::string &file : folder.Files())
            if (file.find(".oa2-") != std::string::npos)
                found.push_back(file);
        return found;
    }

    // GoogleTest constructs a new fixture for each test, so one test's files are not seen by the
    // next.
    TestFolder folder;
};

TEST_F(BatchTest, ConvertsAFolderOfBothLayoutsWithItsFailures)
{
    folder.Write("in/a.oa2", PlainDocumentOf({"plain a"}));
    folder.Write("in/sub/b.oa2", PlainDocumentOf({"plain b", "two"}));
    folder.Write("in/sub/deeper/cut.oa2", DamagedAtOnce());
    folder.Write("in/sub/partway.oa2", DamagedPartWay());
    folder.Write("in/notes.txt", NotOasys());
    if (HaveCompound()) {
        folder.Write("in/c.oa2", CompoundDocumentOf({"compound c"}));
        folder.Write("in/sub/nolist.oa2", CompoundWithoutList());
    }
    // The missing argument comes last and must cost only its own entry in the failures, not the
    // rest of the run.
    const host::BatchReport report = host::RunBatch(Options({"in", "missing.oa2"}));
    // The streamed detail is evaluated only when the assertion fails, which is when setupFailure
    // holds a value.
    ASSERT_FALSE(report.setupFailure) << report.setupFailure->detail;

    // This is the sorted listing of the output folder, with failures.tsv in it; the counts below
    // subtract one for that file. There is no "sub/partway.txt", because the output of a document
    // that fails part way is not kept.
    std::vector<std::string> expected = {"a.txt", "failures.tsv", "sub/b.txt"};
    if (HaveCompound())
        expected.insert(expected.begin() + 1, "c.txt");
    EXPECT_EQ(folder.Files("out"), expected);
    EXPECT_EQ(folder.Read("out/a.txt"), "plain a\n");
    EXPECT_EQ(folder.Read("out/sub/b.txt"), "plain b\ntwo\n");
    if (HaveCompound()) {
        EXPECT_EQ(folder.Read("out/c.txt"), "compound c\n");
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});

    // In walk order: names sorted in each folder, then the next argument.
    std::vector<std::pair<std::string, FailureReason>> failures = {
        {"in/notes.txt", FailureReason::NotOasys},
        {"in/sub/deeper/cut.oa2", FailureReason::Damaged},
        {"in/sub/partway.oa2", FailureReason::Damaged},
        {"missing.oa2", FailureReason::IoError},
    };
    // "nolist" sorts after "deeper" and before "partway", so index 2 keeps the walk order.
    if (HaveCompound())
        failures.insert(failures.begin() + 2, {"in/sub/nolist.oa2", FailureReason::NoStreamList});
    // The loop indexes report.failures, so a size mismatch has to stop the test here.
    ASSERT_EQ(report.failures.size(), failures.size());
    // The expected table is rebuilt from the report's own entries. The file must therefore match
    // the report byte for byte and in the same order, while the wording of the details stays free.
    std::string tsv = "path\treason\tdetail\n";
    for (std::size_t i = 0; i < failures.size(); ++i) {
        SCOPED_TRACE(failures[i].first);
        const host::FileOutcome &failure = report.failures[i];
        EXPECT_EQ(failure.input, folder / failures[i].first);
        EXPECT_EQ(failure.failure.reason, failures[i].second);
        // Both damaged documents share a reason; `partial` is what sets the one damaged part way
        // apart from the one damaged at once.
        EXPECT_EQ(failure.partial, failures[i].first == "in/sub/partway.oa2");
        tsv += failure.input + "\t" + host::FailureName(failure.failure.reason) + "\t" + failure.failure.detail + "\n";
    }
    EXPECT_EQ(folder.Read("out/failures.tsv"), tsv);
    EXPECT_EQ(report.failuresFile, folder / "out/failures.tsv");

    // With the compound layout this is 4 - 1 + 5 = 8 files, and without it 3 - 1 + 4 = 6.
    EXPECT_EQ(report.total, expected.size() - 1 + failures.size());
    EXPECT_EQ(report.converted, expected.size() - 1);
    EXPECT_EQ(report.failed, failures.size());
    EXPECT_EQ(report.FailedBy(FailureReason::Damaged), 2u);
    EXPECT_EQ(report.FailedBy(FailureReason::IoError), 1u);
    EXPECT_FALSE(report.interrupted);
}

TEST_F(BatchTest, InputsThatWouldShareAnOutputAreNumbered)
{
    folder.Write("in/doc.oa2", PlainDocumentOf({"one"}));
    // This needs a case-sensitive file system; otherwise the second write would replace the first
    // document.
    folder.Write("in/doc.OA2", PlainDocumentOf({"two"}));
    folder.Write("other/doc.oa2", PlainDocumentOf({"three"}));
    // The second argument is absolute, so it loses its folders and also aims at "doc.txt".
    const host::BatchReport report = host::RunBatch(Options({"in", folder / "other/doc.oa2"}));
    EXPECT_EQ(report.converted, 3u);
    // The first claimant keeps the plain name and later ones count from 2. Numbers follow walk
    // order, not the order in which the two threads finish.
    EXPECT_EQ(folder.Files("out"), (std::vector<std::string>{"doc.txt", "doc~2.txt", "doc~3.txt", "failures.tsv"}));
    EXPECT_EQ(folder.Read("out/doc.txt"), "two\n"); // "doc.OA2" sorts first
    EXPECT_EQ(folder.Read("out/doc~2.txt"), "one\n");
    EXPECT_EQ(folder.Read("out/doc~3.txt"), "three\n");
}

TEST_F(BatchTest, TheOutputFolderInsideAnInputIsNotWalked)
{
    folder.Write("in/doc.oa2", PlainDocumentOf({"one"}));
    // The second run is the telling one: "in/out" now holds doc.txt and failures.tsv, and walking
    // it would raise the total from 1 to 3.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const host::BatchReport report = host::RunBatch(Options({"in"}, "in/out"));
        EXPECT_EQ(report.total, 1u);
        EXPECT_EQ(report.failed, 0u);
    }
    // The repeated run also replaces its own doc.txt instead of adding a "doc~2.txt".
    EXPECT_EQ(folder.Files("in"), (std::vector<std::string>{"doc.oa2", "out/doc.txt", "out/failures.tsv"}));
}

TEST_F(BatchTest, NothingIsWrittenThroughALinkOutOfTheOutputFolder)
{
    folder.Write("in/sub/doc.oa2", PlainDocumentOf({"one"}));
    folder.Write("elsewhere/keep", "x");
    fs::create_directories(folder / "out");
    // The link sits where the mirrored folder belongs, so a plain write to "out/sub/doc.txt" would
    // land in "elsewhere/doc.txt".
    fs::create_directory_symlink(folder / "elsewhere", folder / "out/sub");
    const host::BatchReport report = host::RunBatch(Options({"in"}));
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].failure.reason, FailureReason::IoError);
    EXPECT_NE(report.failures[0].failure.detail.find("symbolic link"), std::string::npos);
    EXPECT_EQ(folder.Files("elsewhere"), std::vector<std::string>{"keep"});
}

TEST_F(BatchTest, AnInputIsNeverReplaced)
{
    // in/doc.oa2 goes to OUTDIR/in/doc.txt, which is another input here.
    folder.Write("in/doc.oa2", PlainDocumentOf({"one"}));
    folder.Write("in/doc.txt", "an input, not a document\n");
    // Options() would make the inputs absolute, and absolute arguments lose their folders. The
    // relative paths are set by hand so that "in/" survives into the output path and the two
    // collide.
    host::BatchOptions options = Options({});
    options.inputs = {"in/doc.oa2", "in/doc.txt"};
    options.outputDir = ".";
    const std::string here = fs::current_path();
    fs::current_path(folder.Path());
    const host::BatchReport report = host::RunBatch(options);
    // The working directory belongs to the whole process. It is restored before the first ASSERT,
    // which would return early and leave later tests in this folder.
    fs::current_path(here);
    ASSERT_EQ(report.failures.size(), 2u);
    EXPECT_EQ(report.failures[0].input, "in/doc.oa2");
    EXPECT_EQ(report.failures[0].failure.reason, FailureReason::IoError);
    EXPECT_NE(report.failures[0].failure.detail.find("is an input"), std::string::npos);
    // The second input is still read and judged by its own content; the clash costs only the
    // first.
    EXPECT_EQ(report.failures[1].failure.reason, FailureReason::NotOasys);
    EXPECT_EQ(folder.Read("in/doc.txt"), "an input, not a document\n");
}

TEST_F(BatchTest, SkipExistingResumesWithWhatIsOutOfDate)
{
    folder.Write("in/old.oa2", PlainDocumentOf({"old"}));
    folder.Write("in/new.oa2", PlainDocumentOf({"new"}));
    folder.Write("in/failed.oa2", DamagedAtOnce());
    host::BatchOptions options = Options({"in"});
    // The first run provides the outputs to resume from; failed.oa2 leaves none.
    ASSERT_EQ(host::RunBatch(options).converted, 2u);

    // new.oa2 changes after its output was written; old.oa2 does not.
    const auto later = fs::last_write_time(folder / "out/new.txt") + std::chrono::seconds(10);
    // Times are set explicitly because writes this close together may get equal timestamps. The
    // input new.oa2 ends up 10 seconds newer than its output, while out/old.txt gets the same
    // later time and so is newer than its input.
    folder.Write("in/new.oa2", PlainDocumentOf({"newer"}));
    fs::last_write_time(folder / "in/new.oa2", later);
    // This differs from the "old\n" a conversion would write, so a needless rewrite would show.
    folder.Write("out/old.txt", "left alone\n");
    fs::last_write_time(folder / "out/old.txt", later);

    options.skipExisting = true;
    const host::BatchReport report = host::RunBatch(options);
    EXPECT_EQ(report.skipped, 1u);
    EXPECT_EQ(report.converted, 1u);
    EXPECT_EQ(report.failed, 1u); // a failed input is tried again
    EXPECT_EQ(folder.Read("out/old.txt"), "left alone\n");
    EXPECT_EQ(folder.Read("out/new.txt"), "newer\n");
}

TEST_F(BatchTest, ManyDocumentsOnManyThreads)
{
    // Both layouts, when the compound one is built, so that contexts of both
    // reading paths run side by side.
    constexpr int kDocuments = 60;
    for (int i = 0; i < kDocuments; ++i) {
        const std::vector<std::string> paragraphs = {"document " + std::to_string(i), "end"};
        folder.Write("in/doc" + std::to_string(i) + ".oa2",
                     HaveCompound() && i % 2 ? CompoundDocumentOf(paragraphs) : PlainDocumentOf(paragraphs));
    }
    host::BatchOptions options = Options({"in"});
    options.threads = 8;
    uint64_t lastDone = 0;
    bool sawEnd = false;
    // The callback changes plain variables without a lock, so it relies on progress reports not
    // overlapping even with 8 threads.
    options.onProgress = [&](const host::BatchProgress &progress) {
        EXPECT_GE(progress.Done(), lastDone);
        lastDone = progress.Done();
        // Plain assignment, not an accumulated "or": each report overwrites the last, so only the
        // final one decides.
        sawEnd = !progress.scanning && progress.Done() == kDocuments && progress.total == kDocuments;
    };
    const host::BatchReport report = host::RunBatch(options);
    EXPECT_EQ(report.converted, uint64_t(kDocuments));
    EXPECT_TRUE(sawEnd) << "the last progress report is the end";
    // Each text carries its own number, so output mixed up between threads would be noticed.
    for (int i = 0; i < kDocuments; ++i)
        ASSERT_EQ(folder.Read("out/doc" + std::to_string(i) + ".txt"), "document " + std::to_string(i) + "\nend\n");
}

TEST_F(BatchTest, FailuresReachTheCallerAsTheyHappen)
{
    folder.Write("in/a.oa2", DamagedAtOnce());
    folder.Write("in/b.oa2", NotOasys());
    host::BatchOptions options = Options({"in"});
    std::vector<std::string> seen;
    options.onFailure = [&](const host::FileOutcome &outcome) { seen.push_back(outcome.input); };
    host::RunBatch(options);
    // Two threads may finish in either order, so only the set of failures is compared.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{folder / "in/a.oa2", folder / "in/b.oa2"}));
}

TEST_F(BatchTest, AnInterruptedRunLeavesOnlyWholeOutputs)
{
    constexpr int kDocuments = 40;
    // Digits sort before letters, so this input comes first. Its failure sets `cancel` while
    // nearly all of the 81 inputs are still waiting.
    folder.Write("in/000-first.oa2", DamagedAtOnce());
    for (int i = 0; i < kDocuments; ++i)
        folder.Write("in/doc" + std::to_string(100 + i) + ".oa2", DamagedPartWay());
    for (int i = 0; i < kDocuments; ++i)
        folder.Write("in/whole" + std::to_string(100 + i) + ".oa2", PlainDocumentOf({"whole"}));
    std::atomic<bool> cancel{false};
    host::BatchOptions options = Options({"in"});
    // With a single thread no other worker can run ahead through the list before the cancel is
    // seen.
    options.threads = 1;
    options.cancel = &cancel;
    options.onFailure = [&](const host::FileOutcome &) { cancel = true; };
    const host::BatchReport report = host::RunBatch(options);
    EXPECT_TRUE(report.interrupted);
    // The total also counts inputs that were never started, so an interrupted run must fall short
    // of it.
    EXPECT_LT(report.converted + report.failed, report.total);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    // How many outputs exist depends on when the cancel is noticed. Whichever do exist must be
    // complete, and none may come from a document damaged part way.
    for (const std::string &file : folder.Files("out"))
        if (file != "failures.tsv") {
            EXPECT_EQ(folder.Read("out/" + file), "whole\n") << file;
        }
    EXPECT_TRUE(folder.Exists("out/failures.tsv"));
}

TEST_F(BatchTest, ACancelBeforeTheStartConvertsNothing)
{
    folder.Write("in/doc.oa2", PlainDocumentOf({"one"}));
    std::atomic<bool> cancel{true};
    host::BatchOptions options = Options({"in"});
    options.cancel = &cancel;
    const host::BatchReport report = host::RunBatch(options);
    EXPECT_TRUE(report.interrupted);
    EXPECT_EQ(report.converted, 0u);
    EXPECT_FALSE(folder.Exists("out/doc.txt"));
}

TEST_F(BatchTest, ARunThatCannotBeginSaysWhy)
{
    folder.Write("in/doc.oa2", PlainDocumentOf({"one"}));
    folder.Write("file", "not a folder");
    // "file" is a regular file, so no folder can be made beneath it.
    host::BatchOptions noFolder = Options({"in"}, "file/out");
    host::BatchOptions noReader = Options({"in"});
    noReader.readerPath = folder / "no-such-plugin.so";
    for (const host::BatchOptions *options : {&noFolder, &noReader}) {
        const host::BatchReport report = host::RunBatch(*options);
        // The lines below dereference setupFailure, so a missing value must end the test here.
        ASSERT_TRUE(report.setupFailure);
        EXPECT_EQ(report.setupFailure->reason, FailureReason::IoError);
        EXPECT_EQ(report.converted, 0u);
    }
    EXPECT_FALSE(folder.Exists("out/doc.txt"));
}

TEST_F(BatchTest, FailuresTsvEscapesItsFields)
{
    // The names hold a real tab, newline and backslash, each of which would make a raw row
    // ambiguous.
    folder.Write("in/tab\there.oa2", NotOasys());
    folder.Write("in/new\nline.oa2", NotOasys());
    folder.Write("in/back\\slash.oa2", NotOasys());
    host::RunBatch(Options({"in"}));
    const std::string tsv = folder.Read("out/failures.tsv");
    const std::string in = folder / "in/";
    // In the file, `back\slash` reads `back\\slash`; the literal doubles each backslash once more
    // for C++.
    EXPECT_NE(tsv.find(in + "back\\\\slash.oa2\tnot-oasys\t"), std::string::npos) << tsv;
    EXPECT_NE(tsv.find(in + "new\\nline.oa2\tnot-oasys\t"), std::string::npos) << tsv;
    EXPECT_NE(tsv.find(in + "tab\\there.oa2\tnot-oasys\t"), std::string::npos) << tsv;
    // One header and three rows; an unescaped newline in a name would make it five.
    EXPECT_EQ(std::count(tsv.begin(), tsv.end(), '\n'), 4);
}

TEST_F(BatchTest, AFolderThatCannotBeReadIsReported)
{
    // Root can read a folder of mode 0, so the failure would not occur.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    folder.Write("in/locked/doc.oa2", PlainDocumentOf({"one"}));
    folder.Write("in/open.oa2", PlainDocumentOf({"two"}));
    ::chmod((folder / "in/locked").c_str(), 0);
    const host::BatchReport report = host::RunBatch(Options({"in"}));
    ASSERT_EQ(report.failures.size(), 1u);
    // The folder itself is the failed entry, as the document inside cannot be listed; its readable
    // neighbour is still converted.
    EXPECT_EQ(report.failures[0].input, folder / "in/locked");
    EXPECT_EQ(report.failures[0].failure.reason, FailureReason::IoError);
    EXPECT_EQ(report.converted, 1u);
}

} // namespace
} // namespace oa2::clitest
