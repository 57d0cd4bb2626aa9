// SPDX-License-Identifier: Apache-2.0
// The batch engine through its C++ API, on the real plug-in: where outputs
// go, what is never touched, clashes, the report, failures.tsv and
// manifest.tsv, resuming, the lock, the leftovers of a killed run, and
// stopping part-way.
#include "convert/Batch.h"
#include "convert/BatchPlan.h"
#include "convert/TemporaryFile.h"

#include "tests/builders/OutputFolder.h"
#include "tests/builders/TestDocuments.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace oa2::clitest {
namespace {

namespace fs = std::filesystem;
using host::FailureReason;

// A file argument, whose below is empty, keeps its last name alone; a folder argument puts its
// last name ahead of below. So a/docs with x.b gives docs/x.b.txt, while / has no name to give and
// leaves doc.oa2.txt. The old extension stays, which keeps x.b and x.c from sharing an output.
TEST(PlanOutputPathTest, TheInputsWholeNameWithTheExtensionAppended)
{
    const struct {
        const char *argument;
        const char *below;
        const char *output;
    } rows[] = {
        // A file argument goes to the root by its name.
        {"doc.oa2", "", "doc.oa2.txt"},
        {"./a//b/doc.oa2", "", "doc.oa2.txt"},
        {"../x/doc.oa2", "", "doc.oa2.txt"},
        {"/abs/doc.oa2", "", "doc.oa2.txt"},
        {"x.b", "", "x.b.txt"},
        {"x.OA2", "", "x.OA2.txt"},
        {"noext", "", "noext.txt"},
        {".hidden", "", ".hidden.txt"},
        {"x.tar.oa2", "", "x.tar.oa2.txt"},
        // A folder argument's files go under its name.
        {"archive", "sub/doc.oa2", "archive/sub/doc.oa2.txt"},
        {"a/docs", "x.b", "docs/x.b.txt"},
        {"b/docs/", "x.c", "docs/x.c.txt"},
        {"/abs/archive", "doc.OA2", "archive/doc.OA2.txt"},
        {"../archive", "x/y/doc", "archive/x/y/doc.txt"},
        {"/", "doc.oa2", "doc.oa2.txt"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.argument) + " + " + row.below);
        EXPECT_EQ(host::PlanOutputPath(row.argument, row.below, ".txt"), row.output);
    }
    EXPECT_EQ(host::PlanOutputPath("x.oa2", "", ".pandoc.json"), "x.oa2.pandoc.json");
    // "." and ".." go by the name of the folder they are.
    const std::string here = fs::current_path().filename().string();
    EXPECT_EQ(host::PlanOutputPath(".", "doc.oa2", ".txt"), here + "/doc.oa2.txt");
    EXPECT_EQ(host::PlanOutputPath("./", "doc.oa2", ".txt"), here + "/doc.oa2.txt");
    EXPECT_EQ(host::PlanOutputPath("..", "doc.oa2", ".txt"),
              fs::current_path().parent_path().filename().string() + "/doc.oa2.txt");
}

// A run of here/in into here/out.
host::BatchOptions InToOut(const TestFolder &here)
{
    // The thread count stays at the default of BatchOptions, whereas BatchTest::Options sets two.
    // Callers change inputs or skipExisting on the result before they run it.
    host::BatchOptions options;
    options.inputs = {here / "in"};
    options.outputDir = here / "out";
    options.readerPath = OA2_READER_PLUGIN;
    return options;
}

// GoogleTest builds a new fixture object for each test, so no test sees another's files in folder.
// A test that loops over cases in need of a fresh start makes its own TestFolder for each of them.
class BatchTest : public ::testing::Test {
protected:
    // Relative inputs are placed below the test's folder; empty and absolute ones pass unchanged.
    // Options({"in"}) thus reads folder/in and writes folder/out. The vector is taken by value, so
    // the loop works on a copy of the caller's names.
    host::BatchOptions Options(std::vector<std::string> inputs, const std::string &output = "out")
    {
        host::BatchOptions options;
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
        // The hyphen tells temporary files from ordinary names: .out.txt.oa2-Ab12Cd matches, while
        // doc.oa2.txt and .oa2.lock do not.
        std::vector<std::string> found;
        for (const std::string &file : folder.Files())
            if (file.find(".oa2-") != std::string::npos)
                found.push_back(file);
        return found;
    }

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
    const host::BatchReport report = host::RunBatch(Options({"in", "missing.oa2"}));
    ASSERT_FALSE(report.setupFailure) << report.setupFailure->detail;

    // failures.tsv is listed among the outputs, but manifest.tsv is not, though the run writes it:
    // OutputsIn has to leave it out.
    std::vector<std::string> expected = {"failures.tsv", "in/a.oa2.txt", "in/sub/b.oa2.txt"};
    if (HaveCompound())
        expected.insert(expected.begin() + 2, "in/c.oa2.txt");
    EXPECT_EQ(OutputsIn(folder, "out"), expected);
    EXPECT_EQ(folder.Read("out/in/a.oa2.txt"), "plain a\n");
    EXPECT_EQ(folder.Read("out/in/sub/b.oa2.txt"), "plain b\ntwo\n");
    if (HaveCompound()) {
        EXPECT_EQ(folder.Read("out/in/c.oa2.txt"), "compound c\n");
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});

    // In walk order: names sorted in each folder, then the next argument.
    std::vector<std::pair<std::string, FailureReason>> failures = {
        {"in/notes.txt", FailureReason::NotOasys},
        {"in/sub/deeper/cut.oa2", FailureReason::Damaged},
        {"in/sub/partway.oa2", FailureReason::Damaged},
        {"missing.oa2", FailureReason::IoError},
    };
    // Index 2 is the walk's place for it: within in/sub, deeper/cut.oa2 comes first, then
    // nolist.oa2, then partway.oa2.
    if (HaveCompound())
        failures.insert(failures.begin() + 2, {"in/sub/nolist.oa2", FailureReason::NoStreamList});
    ASSERT_EQ(report.failures.size(), failures.size());
    std::string tsv = "path\treason\tdetail\tsalvaged_characters\tsalvaged_text_bytes\n";
    for (std::size_t i = 0; i < failures.size(); ++i) {
        SCOPED_TRACE(failures[i].first);
        const host::FileOutcome &failure = report.failures[i];
        EXPECT_EQ(failure.input, folder / failures[i].first);
        EXPECT_EQ(failure.failure.reason, failures[i].second);
        // Both damaged documents fail for the same reason; partial sets apart the one that is
        // damaged part-way. Neither leaves an output, as the list above shows.
        EXPECT_EQ(failure.partial, failures[i].first == "in/sub/partway.oa2");
        // The two salvage columns are empty in this run, hence two tabs right before the line's
        // end.
        tsv +=
            failure.input + "\t" + host::FailureName(failure.failure.reason) + "\t" + failure.failure.detail + "\t\t\n";
    }
    EXPECT_EQ(folder.Read("out/failures.tsv"), tsv);
    EXPECT_EQ(report.failuresFile, folder / "out/failures.tsv");

    // One is taken off for failures.tsv, which is in expected but is no converted output. Without
    // compound documents that makes 2 converted and 4 failed of 6 inputs, with them 3 and 5 of 8.
    EXPECT_EQ(report.total, expected.size() - 1 + failures.size());
    EXPECT_EQ(report.converted, expected.size() - 1);
    EXPECT_EQ(report.failed, failures.size());
    EXPECT_EQ(report.FailedBy(FailureReason::Damaged), 2u);
    EXPECT_EQ(report.FailedBy(FailureReason::IoError), 1u);
    EXPECT_FALSE(report.interrupted);
}

TEST_F(BatchTest, NamesDependOnTheInputAlone)
{
    // x, x.A and x.OA2 each get their own output, whatever else is there.
    folder.Write("in/x", PlainDocumentOf({"x"}));
    folder.Write("in/x.A", PlainDocumentOf({"x.A"}));
    folder.Write("in/x.OA2", PlainDocumentOf({"x.OA2"}));
    folder.Write("in/sub/x.oa2", PlainDocumentOf({"sub x.oa2"}));
    // in/x.A is reached twice, through the folder and by its own argument. That is no clash,
    // because its outputs differ: in/x.A.txt and x.A.txt. Four files in the folder and one
    // argument make the 5 conversions.
    const host::BatchReport report = host::RunBatch(Options({"in", "in/x.A"}, "out"));
    EXPECT_EQ(report.converted, 5u);
    EXPECT_EQ(report.failed, 0u);
    EXPECT_EQ(OutputsIn(folder, "out"), (std::vector<std::string>{"failures.tsv", "in/sub/x.oa2.txt", "in/x.A.txt",
                                                                  "in/x.OA2.txt", "in/x.txt", "x.A.txt"}));
    EXPECT_EQ(folder.Read("out/x.A.txt"), "x.A\n") << "a file argument goes to the root";
    for (const char *name : {"x", "x.A", "x.OA2"})
        EXPECT_EQ(folder.Read("out/in/" + std::string(name) + ".txt"), std::string(name) + "\n") << name;
}

TEST_F(BatchTest, AClashIsAFailureNeverAnOverwrite)
{
    // In the first three cases two arguments of one run want the same output, and the earlier
    // argument wins. In the last two the output is there before the run, and the run's one input
    // fails.
    struct Case {
        const char *name;
        std::vector<std::string> inputs;
        std::function<void(const TestFolder &)> before; // run ahead of the conversion
        const char *output;                             // the contested output, under out/
        const char *holds;                              // what it holds afterwards
        const char *loser;                              // the input that fails
        const char *detail;                             // in the failure's detail
    };
    const Case cases[] = {
        {"two folders of one name",
         {"a/docs", "b/docs"},
         nullptr,
         "docs/x.oa2.txt",
         "a\n",
         "b/docs/x.oa2",
         "a/docs/x.oa2"},
        {"two files of one name",
         {"a/docs/x.oa2", "b/docs/x.oa2"},
         nullptr,
         "x.oa2.txt",
         "a\n",
         "b/docs/x.oa2",
         "a/docs/x.oa2"},
        {"one file twice",
         {"a/docs/x.oa2", "a/docs/x.oa2"},
         nullptr,
         "x.oa2.txt",
         "a\n",
         "a/docs/x.oa2",
         "is the output of"},
        {"a file already there",
         {"a/docs"},
         [](const TestFolder &f) { f.Write("out/docs/x.oa2.txt", "mine\n"); },
         "docs/x.oa2.txt",
         "mine\n",
         "a/docs/x.oa2",
         "manifest.tsv does not record it"},
        {"an earlier run's output of another input",
         {"b/docs"},
         [](const TestFolder &f) {
             // This run records docs/x.oa2.txt as the output of a/docs/x.oa2. The record does not
             // help b/docs/x.oa2, which plans the same name: an output may be replaced for the
             // input it is recorded with, not for another.
             host::BatchOptions first;
             first.inputs = {f / "a/docs"};
             first.outputDir = f / "out";
             first.readerPath = OA2_READER_PLUGIN;
             host::RunBatch(first);
         },
         "docs/x.oa2.txt",
         "a\n",
         "b/docs/x.oa2",
         "manifest.tsv does not record it"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder here;
        here.Write("a/docs/x.oa2", PlainDocumentOf({"a"}));
        here.Write("b/docs/x.oa2", PlainDocumentOf({"b"}));
        // Cases given nullptr hold an empty function, which would throw std::bad_function_call if
        // it were called.
        if (c.before)
            c.before(here);
        host::BatchOptions options;
        for (const std::string &input : c.inputs)
            options.inputs.push_back(here / input);
        options.outputDir = here / "out";
        options.readerPath = OA2_READER_PLUGIN;
        const host::BatchReport report = host::RunBatch(options);
        EXPECT_EQ(here.Read("out/" + std::string(c.output)), c.holds);
        ASSERT_EQ(report.failures.size(), 1u);
        EXPECT_EQ(report.failures[0].input, here / c.loser);
        EXPECT_EQ(report.failures[0].failure.reason, FailureReason::IoError);
        EXPECT_NE(report.failures[0].failure.detail.find(c.detail), std::string::npos)
            << report.failures[0].failure.detail;
    }
}

// The makers of an output's temporary file: under a hidden name, or none.
using MakeTemporary = std::unique_ptr<host::TemporaryFile> (*)(const std::string &, std::string &);
const std::pair<const char *, MakeTemporary> kTemporaryMakers[] = {{"hidden", &host::TemporaryFile::Beside},
                                                                   {"unnamed", &host::TemporaryFile::Unnamed}};

// A free name is committed; a taken one makes CommitNew return false and set exists, which lets a
// caller tell a taken name from another failure of the commit.
TEST(TemporaryFileTest, CommitNewNeverReplaces)
{
    for (const auto &[maker, make] : kTemporaryMakers) {
        TestFolder folder;
        folder.Write("taken", "kept\n");
        for (const char *name : {"free", "taken"}) {
            SCOPED_TRACE(std::string(maker) + " " + name);
            std::string error;
            std::unique_ptr<host::TemporaryFile> file = make(folder / name, error);
            ASSERT_TRUE(file) << error;
            ASSERT_EQ(::write(file->Fd(), "new\n", 4), 4);
            bool exists = false;
            const bool committed = file->CommitNew(folder / name, error, exists);
            EXPECT_EQ(committed, std::string(name) == "free");
            EXPECT_EQ(exists, !committed);
            // The temporary file is destroyed before the name is read, so the check sees what
            // remains once that is done: the new text under free, the earlier text under taken.
            file.reset();
            EXPECT_EQ(folder.Read(name), committed ? "new\n" : "kept\n");
            if (!committed) {
                EXPECT_EQ(error, "cannot write " + folder / name + ": it exists already");
            }
        }
        EXPECT_EQ(folder.Files(), (std::vector<std::string>{"free", "taken"})) << "no hidden file is left";
    }
}

// The temporary file has the output's mode from its creation, under
// whatever umask, and a name that leftover removal knows, or none; it
// replaces what is there when told to.
TEST(TemporaryFileTest, MadeWithTheModeTheOutputKeeps)
{
    for (const auto &[maker, make] : kTemporaryMakers) {
        TestFolder folder;
        folder.Write("out.txt", "earlier\n");
        for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077), mode_t(0)}) {
            SCOPED_TRACE(std::string(maker) + " " + std::to_string(mask));
            // The umask belongs to the whole process, so it is changed just for the call that
            // makes the file and put back before an assertion can leave the test. The file's mode
            // therefore has to be settled at creation.
            const mode_t previous = ::umask(mask);
            std::string error;
            std::unique_ptr<host::TemporaryFile> file = make(folder / "out.txt", error);
            ::umask(previous);
            ASSERT_TRUE(file) << error;
            const std::string hidden = fs::path(file->Path()).filename().string();
            // A hidden file must have a name; an unnamed one may have an empty Path(), and is
            // checked by the same pattern if it does have a name. The pattern is a dot, the
            // output's name, .oa2- and six more characters: 13 + 6 = 19 for out.txt.
            if (!hidden.empty() || std::string(maker) == "hidden") {
                EXPECT_EQ(hidden.rfind(".out.txt.oa2-", 0), 0u) << hidden;
                EXPECT_EQ(hidden.size(), std::string(".out.txt.oa2-").size() + 6) << hidden;
            }
            struct stat made;
            ASSERT_EQ(::fstat(file->Fd(), &made), 0);
            // For the masks in turn, 0666 & ~mask is 0644, 0640, 0600 and 0666. The mode is read
            // through the descriptor before the commit, and by the output's name after it.
            EXPECT_EQ(made.st_mode & 0777, 0666 & ~mask);
            ASSERT_EQ(::write(file->Fd(), "new\n", 4), 4);
            ASSERT_TRUE(file->Commit(folder / "out.txt", error)) << error;
            struct stat committed;
            ASSERT_EQ(::stat((folder / "out.txt").c_str(), &committed), 0);
            EXPECT_EQ(committed.st_mode & 0777, 0666 & ~mask);
            EXPECT_EQ(folder.Read("out.txt"), "new\n");
        }
        EXPECT_EQ(folder.Files(), (std::vector<std::string>{"out.txt"})) << "no hidden file is left";
    }
}

TEST_F(BatchTest, TheOutputFolderInsideAnInputIsNotWalked)
{
    folder.Write("in/doc.oa2", PlainDocumentOf({"one"}));
    // The second run starts with out/in/doc.oa2.txt and out/failures.tsv already inside the input
    // folder. A walk that went into the output folder would count them, and total would no longer
    // be 1. The output is converted again without a clash, as the manifest has it as this input's.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const host::BatchReport report = host::RunBatch(Options({"in"}, "in/out"));
        EXPECT_EQ(report.total, 1u);
        EXPECT_EQ(report.failed, 0u);
    }
    EXPECT_EQ(OutputsIn(folder, "in"), (std::vector<std::string>{"doc.oa2", "out/failures.tsv", "out/in/doc.oa2.txt"}));
}

TEST_F(BatchTest, NothingIsWrittenThroughALinkOutOfTheOutputFolder)
{
    folder.Write("in/sub/doc.oa2", PlainDocumentOf({"one"}));
    folder.Write("elsewhere/keep", "x");
    fs::create_directories(folder / "out/in");
    // The planned output out/in/sub/doc.oa2.txt would pass through this link and land in
    // elsewhere. The job has to fail instead, and elsewhere keeps its one file.
    fs::create_directory_symlink(folder / "elsewhere", folder / "out/in/sub");
    const host::BatchReport report = host::RunBatch(Options({"in"}));
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].failure.reason, FailureReason::IoError);
    EXPECT_NE(report.failures[0].failure.detail.find("symbolic link"), std::string::npos);
    EXPECT_EQ(folder.Files("elsewhere"), std::vector<std::string>{"keep"});
}

// However a planned job may commit (without replacing, replacing, or
// replacing a leftover of the same name) and whether or not its plan knew,
// an output name that holds an input fails the job and keeps the input.
TEST_F(BatchTest, APlannedJobNeverReplacesAnInput)
{
    // The job is handed straight to ConvertPlannedJob, without the plan that RunBatch would make.
    // replace and marked go into the job, replaceSameName into the conversion; marked stands for a
    // plan that already knew the output to be an input.
    struct Case {
        const char *name;
        bool replace;
        bool replaceSameName;
        bool marked;
    } cases[] = {
        {"fresh", false, false, false},
        {"fresh, marked", false, false, true},
        {"replacing", true, false, false},
        {"replacing a leftover of the name", false, true, false},
    };
    folder.Write("doc.oa2", PlainDocumentOf({"one"}));
    folder.Write("out/doc.oa2.txt", "an input\n");
    std::string error;
    // JobConversion takes plain pointers to this library and to the inputs set below, so both are
    // made outside the loop and outlive the jobs.
    const std::unique_ptr<host::ReaderLibrary> library = host::ReaderLibrary::Open(OA2_READER_PLUGIN, error);
    ASSERT_TRUE(library) << error;
    struct stat info;
    ASSERT_EQ(::stat((folder / "out/doc.oa2.txt").c_str(), &info), 0);
    // The input is known by an id made from its stat result, not by its path. The set holds the
    // file at the output's place, not doc.oa2 itself.
    const std::unordered_set<host::FileId, host::FileIdHash> inputs{host::IdOf(info)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host::PlannedJob job;
        job.input = folder / "doc.oa2";
        job.output = "doc.oa2.txt";
        job.replace = c.replace;
        job.outputIsInput = c.marked;
        host::JobConversion how;
        how.library = library.get();
        how.format = host::FindOutputFormat("text");
        how.inputs = &inputs;
        how.replaceSameName = c.replaceSameName;
        const host::FileOutcome outcome = host::ConvertPlannedJob(job, folder / "out", how);
        EXPECT_EQ(outcome.status, host::FileStatus::Failed);
        EXPECT_EQ(outcome.failure.detail,
                  "its output " + folder / "out/doc.oa2.txt" + " is an input, which is never replaced");
        EXPECT_EQ(folder.Read("out/doc.oa2.txt"), "an input\n");
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
}

// Output folders not made yet hold no clash; one that is there is looked
// into, whichever came before it.
TEST_F(BatchTest, AClashIsFoundBesideOutputFoldersNotYetMade)
{
    for (const char *name : {"in/a/doc.oa2", "in/b/doc.oa2", "in/c/doc.oa2", "in/doc.oa2"})
        folder.Write(name, PlainDocumentOf({"one"}));
    // out/in and out/in/b exist, while out/in/a and out/in/c do not. The documents in a and c are
    // converted; those in b and directly in the input folder clash, and are reported in walk
    // order.
    folder.Write("out/in/b/doc.oa2.txt", "not ours\n");
    folder.Write("out/in/doc.oa2.txt", "not ours either\n");
    const host::BatchReport report = host::RunBatch(Options({"in"}));
    EXPECT_EQ(report.converted, 2u);
    ASSERT_EQ(report.failures.size(), 2u);
    for (const host::FileOutcome &failure : report.failures)
        EXPECT_NE(failure.failure.detail.find("does not record it"), std::string::npos) << failure.failure.detail;
    EXPECT_EQ(report.failures[0].input, folder / "in/b/doc.oa2");
    EXPECT_EQ(report.failures[1].input, folder / "in/doc.oa2");
    EXPECT_EQ(folder.Read("out/in/b/doc.oa2.txt"), "not ours\n");
    EXPECT_EQ(folder.Read("out/in/doc.oa2.txt"), "not ours either\n");
}

TEST_F(BatchTest, AnInputIsNeverReplaced)
{
    // doc goes to OUTDIR/doc.txt, which is another input here.
    folder.Write("doc", PlainDocumentOf({"one"}));
    folder.Write("doc.txt", "an input, not a document\n");
    // Options supplies the reader and the thread count; the inputs are set afterwards as bare
    // relative names, because the helper would put them below the test's folder.
    host::BatchOptions options = Options({});
    options.inputs = {"doc", "doc.txt"};
    options.outputDir = ".";
    const std::string here = fs::current_path();
    // The working folder belongs to the whole process. It is put back right after the run, before
    // the first assertion, so a failed check here does not move the tests that follow.
    fs::current_path(folder.Path());
    const host::BatchReport report = host::RunBatch(options);
    fs::current_path(here);
    // Both arguments fail for reasons of their own: doc because its output is an input that comes
    // later in the list, doc.txt because it is not a document. The inputs thus have to be known
    // before doc is committed.
    ASSERT_EQ(report.failures.size(), 2u);
    EXPECT_EQ(report.failures[0].input, "doc");
    EXPECT_EQ(report.failures[0].failure.reason, FailureReason::IoError);
    EXPECT_NE(report.failures[0].failure.detail.find("is an input"), std::string::npos);
    EXPECT_EQ(report.failures[1].failure.reason, FailureReason::NotOasys);
    EXPECT_EQ(folder.Read("doc.txt"), "an input, not a document\n");
}

TEST_F(BatchTest, SkipExistingTrustsTheManifestOnly)
{
    // The first run converts and records, change alters one thing, and the second run has
    // skipExisting set. The manifest gone case leaves the loop before skipped and output are read.
    struct Case {
        const char *name;
        std::function<void(const TestFolder &)> change; // between the two runs
        bool skipped;
        const char *output; // out/in/doc.oa2.txt after the second run
    };
    const auto later = [](const TestFolder &f, const std::string &file) {
        fs::last_write_time(f / file, fs::last_write_time(f / file) + std::chrono::seconds(10));
    };
    const Case cases[] = {
        {"unchanged", [](const TestFolder &) {}, true, "one\n"},
        // Of the same size, and later: by the clock, which may not have
        // ticked since the first run, the rewrite could bear its time.
        {"input rewritten",
         [&](const TestFolder &f) {
             f.Write("in/doc.oa2", PlainDocumentOf({"two"}));
             later(f, "in/doc.oa2");
         },
         false, "two\n"},
        {"input touched", [&](const TestFolder &f) { later(f, "in/doc.oa2"); }, false, "one\n"},
        {"output shrunk", [](const TestFolder &f) { f.Write("out/in/doc.oa2.txt", ""); }, false, "one\n"},
        {"output newer but cut",
         [&](const TestFolder &f) {
             // Two bytes where the manifest recorded four. The later time does not save the
             // output, as a manifest row holds its size but no time for it.
             f.Write("out/in/doc.oa2.txt", "on");
             later(f, "out/in/doc.oa2.txt");
         },
         false, "one\n"},
        {"output gone", [](const TestFolder &f) { fs::remove(f / "out/in/doc.oa2.txt"); }, false, "one\n"},
        {"manifest gone", [](const TestFolder &f) { fs::remove(f / "out/manifest.tsv"); }, false, "one\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder here;
        here.Write("in/doc.oa2", PlainDocumentOf({"one"}));
        host::BatchOptions options = InToOut(here);
        ASSERT_EQ(host::RunBatch(options).converted, 1u);
        c.change(here);
        options.skipExisting = true;
        const host::BatchReport report = host::RunBatch(options);
        if (std::string(c.name) == "manifest gone") {
            // Without a record the output is no longer known as this input's.
            EXPECT_EQ(report.failed, 1u);
            EXPECT_EQ(here.Read("out/in/doc.oa2.txt"), "one\n");
            continue;
        }
        EXPECT_EQ(report.skipped, c.skipped ? 1u : 0u);
        EXPECT_EQ(report.converted, c.skipped ? 0u : 1u);
        EXPECT_EQ(report.failed, 0u);
        EXPECT_EQ(here.Read("out/in/doc.oa2.txt"), c.output);
    }
}

// A run killed after its claims or its records reached the journal, and
// before it merged them into manifest.tsv: the rerun knows the outputs as
// their inputs' all the same.
TEST_F(BatchTest, ARunKilledBeforeItsMergeIsResumed)
{
    struct Case {
        const char *name;
        bool claimsOnly; // killed before it recorded the conversions
        uint64_t skipped;
    };
    const Case cases[] = {{"records in the journal", false, 2}, {"claims in the journal", true, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder here;
        here.Write("in/a.oa2", PlainDocumentOf({"a"}));
        here.Write("in/b.oa2", PlainDocumentOf({"b"}));
        host::BatchOptions options = InToOut(here);
        ASSERT_EQ(host::RunBatch(options).converted, 2u);
        const std::string manifest = here.Read("out/manifest.tsv");
        // The rows go back to the journal, claims first, as the run wrote them.
        std::string journal;
        std::string rows = manifest.substr(manifest.find('\n') + 1);
        // at is the start of a row and end its newline, so substr(at, end - at) is the row without
        // it. find returns npos after the last row, which ends the loop.
        for (std::size_t at = 0, end; (end = rows.find('\n', at)) != std::string::npos; at = end + 1) {
            host::ManifestRow row;
            ASSERT_TRUE(host::ParseManifestLine(rows.substr(at, end - at), row));
            journal += host::ManifestLine(host::ClaimOf({0, row.input, row.output}));
        }
        if (!c.claimsOnly)
            journal += rows;
        here.Write(std::string("out/") + host::kManifestJournalName, journal);
        // The manifest goes back to its header alone, so what the rerun knows of the outputs can
        // come just from the journal.
        here.Write("out/manifest.tsv", host::kManifestHeader);

        options.skipExisting = true;
        const host::BatchReport report = host::RunBatch(options);
        EXPECT_EQ(report.failed, 0u) << (report.failures.empty() ? "" : report.failures[0].failure.detail);
        // With the records both outputs are up to date: 2 skipped, 0 converted. With claims alone
        // there is no proof of a finished conversion, so both are converted again over their own
        // outputs: 0 skipped, 2 converted.
        EXPECT_EQ(report.skipped, c.skipped);
        EXPECT_EQ(report.converted, 2u - c.skipped);
        // The manifest equals the first run's even when the outputs were written again, since a
        // row holds an output's size, not its time.
        EXPECT_EQ(here.Read("out/manifest.tsv"), manifest);
        EXPECT_FALSE(here.Exists(std::string("out/") + host::kManifestJournalName));
    }
}

// An earlier output that the walk reaches later, by a later argument in
// the output folder or by a link, is an input of the run from its start.
TEST_F(BatchTest, AnOutputThatTheWalkReachesLaterIsNeverReplaced)
{
    struct Case {
        const char *name;
        std::vector<std::string> inputs; // of the second run
    };
    const Case cases[] = {
        {"an argument in the output folder", {"docs", "out/docs"}},
        {"a link to it", {"docs", "links"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder here;
        here.Write("docs/x.oa2", PlainDocumentOf({"one"}));
        host::BatchOptions options = InToOut(here);
        options.inputs = {here / "docs"};
        ASSERT_EQ(host::RunBatch(options).converted, 1u);
        fs::create_directories(here / "links");
        // The link is made in both cases, but only the second names links as an argument. It
        // points at the output of the first run, so the two cases reach the same file by different
        // paths.
        fs::create_symlink(here / "out/docs/x.oa2.txt", here / "links/x.oa2.txt");
        options.inputs.clear();
        for (const std::string &input : c.inputs)
            options.inputs.push_back(here / input);
        const host::BatchReport report = host::RunBatch(options);
        // The earlier output, taken as an input, may add a failure of its own. The first failure
        // is that of docs/x.oa2, since its argument comes first.
        ASSERT_GE(report.failures.size(), 1u);
        EXPECT_EQ(report.failures[0].input, here / "docs/x.oa2");
        EXPECT_NE(report.failures[0].failure.detail.find("is an input"), std::string::npos)
            << report.failures[0].failure.detail;
        EXPECT_EQ(report.converted, 0u);
        EXPECT_EQ(here.Read("out/docs/x.oa2.txt"), "one\n");
    }
}

TEST_F(BatchTest, ARerunAfterANeighbourIsAdded)
{
    folder.Write("in/x.b", PlainDocumentOf({"x.b"}));
    folder.Write("in/x.c", PlainDocumentOf({"x.c"}));
    host::BatchOptions options = Options({"in"});
    ASSERT_EQ(host::RunBatch(options).converted, 2u);
    // An output is put in place as a new file, which has another inode number than the file it
    // replaces, because the two exist side by side until then. An unchanged number thus shows that
    // the output was left alone.
    struct stat before[2];
    ASSERT_EQ(::stat((folder / "out/in/x.b.txt").c_str(), &before[0]), 0);
    ASSERT_EQ(::stat((folder / "out/in/x.c.txt").c_str(), &before[1]), 0);

    // x.a sorts ahead of both earlier inputs. As names depend on the input alone, the outputs of
    // x.b and x.c keep theirs and their records still hold.
    folder.Write("in/x.a", PlainDocumentOf({"x.a"}));
    options.skipExisting = true;
    const host::BatchReport report = host::RunBatch(options);
    EXPECT_EQ(report.converted, 1u);
    EXPECT_EQ(report.skipped, 2u);
    EXPECT_EQ(report.failed, 0u);
    for (const char *name : {"x.a", "x.b", "x.c"})
        EXPECT_EQ(folder.Read("out/in/" + std::string(name) + ".txt"), std::string(name) + "\n") << name;
    // Neither neighbour was written again.
    struct stat after;
    ASSERT_EQ(::stat((folder / "out/in/x.b.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before[0].st_ino);
    ASSERT_EQ(::stat((folder / "out/in/x.c.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before[1].st_ino);
}

TEST_F(BatchTest, TheManifestRecordsEachOutputAndKeepsEarlierRuns)
{
    folder.Write("a/one.oa2", PlainDocumentOf({"one"}));
    folder.Write("a/bad.oa2", DamagedAtOnce());
    folder.Write("b/two\tname.oa2", PlainDocumentOf({"two"}));
    ASSERT_EQ(host::RunBatch(Options({"a"})).converted, 1u);
    ASSERT_EQ(host::RunBatch(Options({"b"})).converted, 1u);

    // Builds the expected row from the files as they are: input and output are the real names that
    // stat needs, escaped and escapedOutput the names as the manifest spells them. An empty
    // escapedOutput means that the output needs no escaping. A failed input still names its
    // planned output, with size 0.
    const auto row = [&](const std::string &input, const std::string &escaped, const std::string &output,
                         const char *status, bool written, const std::string &escapedOutput = "") {
        struct stat in;
        EXPECT_EQ(::stat((folder / input).c_str(), &in), 0);
        struct stat out = {};
        if (written) {
            EXPECT_EQ(::stat((folder / "out/" + output).c_str(), &out), 0);
        }
        return folder / escaped + "\t" + (escapedOutput.empty() ? output : escapedOutput) + "\t" + status + "\t" +
               std::to_string(in.st_size) + "\t" + host::Manifest::TimeOf(in) + "\t" +
               std::to_string(written ? out.st_size : 0) + "\n";
    };
    EXPECT_EQ(folder.Read("out/manifest.tsv"), "input\toutput\tstatus\tinput_size\tinput_mtime\toutput_size\n" +
                                                   row("a/bad.oa2", "a/bad.oa2", "a/bad.oa2.txt", "failed", false) +
                                                   row("a/one.oa2", "a/one.oa2", "a/one.oa2.txt", "converted", true) +
                                                   row("b/two\tname.oa2", "b/two\\tname.oa2", "b/two\tname.oa2.txt",
                                                       "converted", true, "b/two\\tname.oa2.txt"));
}

TEST_F(BatchTest, AnInputThatFailsAfterAConversionKeepsItsOutput)
{
    folder.Write("in/doc.oa2", PlainDocumentOf({"one"}));
    host::BatchOptions options = Options({"in"});
    ASSERT_EQ(host::RunBatch(options).converted, 1u);
    folder.Write("in/doc.oa2", DamagedAtOnce());
    options.skipExisting = true;
    EXPECT_EQ(host::RunBatch(options).FailedBy(FailureReason::Damaged), 1u);
    EXPECT_EQ(folder.Read("out/in/doc.oa2.txt"), "one\n");
    // The damaged input is neither skipped nor given a failed row: pending keeps the pair of input
    // and output on record. Without it the next run would meet a file that manifest.tsv does not
    // record, and fail instead of replacing it.
    EXPECT_NE(folder.Read("out/manifest.tsv").find("\tin/doc.oa2.txt\tpending\t"), std::string::npos)
        << "still this input's, no longer up to date";
    // Sound again, it replaces its own output.
    folder.Write("in/doc.oa2", PlainDocumentOf({"two"}));
    const host::BatchReport report = host::RunBatch(options);
    EXPECT_EQ(report.converted, 1u);
    EXPECT_EQ(report.failed, 0u);
    EXPECT_EQ(folder.Read("out/in/doc.oa2.txt"), "two\n");
}

TEST_F(BatchTest, AWalkAccountsForDanglingLinksAndLoops)
{
    folder.Write("in/good.oa2", PlainDocumentOf({"good"}));
    fs::create_directories(folder / "in/sub");
    fs::create_symlink(folder / "in/nowhere", folder / "in/dangling.oa2");
    // The targets are relative to the links' own folder, in/sub, so the two links point at each
    // other and opening either one fails with ELOOP.
    fs::create_symlink("loop2", folder / "in/sub/loop1");
    fs::create_symlink("loop1", folder / "in/sub/loop2");
    fs::create_symlink("good.oa2", folder / "in/link.oa2");
    const host::BatchReport report = host::RunBatch(Options({"in"}));
    // good.oa2, link.oa2, dangling.oa2, loop1 and loop2 make five. The first two are converted and
    // the other three fail, so a broken link does not drop out of the counts.
    EXPECT_EQ(report.total, 5u);
    EXPECT_EQ(report.converted, 2u) << "the link to a file is an input";
    EXPECT_EQ(report.FailedBy(FailureReason::IoError), 3u);
    const struct {
        const char *input;
        const char *detail;
    } expected[] = {
        {"in/dangling.oa2", "cannot open: No such file or directory"},
        {"in/sub/loop1", "cannot open: Too many levels of symbolic links"},
        {"in/sub/loop2", "cannot open: Too many levels of symbolic links"},
    };
    ASSERT_EQ(report.failures.size(), std::size(expected));
    const std::string tsv = folder.Read("out/failures.tsv");
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].input);
        EXPECT_EQ(report.failures[i].input, folder / expected[i].input);
        EXPECT_EQ(report.failures[i].failure.detail, expected[i].detail);
        EXPECT_NE(tsv.find(folder / expected[i].input + "\tio-error\t" + expected[i].detail + "\t\t\n"),
                  std::string::npos)
            << tsv;
    }
}

TEST_F(BatchTest, ASecondRunIntoTheSameFolderIsRefused)
{
    folder.Write("in/doc.oa2", PlainDocumentOf({"one"}));
    fs::create_directories(folder / "out");
    std::string error;
    // The test itself holds the lock, to the end of its scope, so the lock must also bind two
    // holders within one process.
    const host::FolderLock held(folder / "out", error);
    ASSERT_TRUE(held.Held()) << error;
    const host::BatchReport report = host::RunBatch(Options({"in"}));
    ASSERT_TRUE(report.setupFailure);
    EXPECT_EQ(report.setupFailure->reason, FailureReason::IoError);
    EXPECT_EQ(report.setupFailure->detail, "another run is writing into it (it holds " + folder / "out/.oa2.lock)");
    EXPECT_EQ(folder.Files("out"), std::vector<std::string>{".oa2.lock"});
}

TEST_F(BatchTest, LeftoversOfAKilledRunAreRemovedAndCounted)
{
    folder.Write("in/doc.oa2", PlainDocumentOf({"one"}));
    // The names follow the pattern of TemporaryFile, with six characters after .oa2-. They lie in
    // the root, in a folder that no input of this run maps to, and beside the manifest, so the
    // removal has to look below the root as well.
    const std::vector<std::string> leftovers = {"out/.doc.oa2.txt.oa2-Ab12Cd", "out/in/deep/.x.oa2.txt.oa2-000000",
                                                "out/.manifest.tsv.oa2-zzzzzz"};
    // Each of these misses one part of the pattern: the first has no output name before .oa2-, the
    // second has eight characters after it in place of six, and the third does not start with a
    // dot.
    const std::vector<std::string> kept = {"out/.oa2-kept12", "out/.notes.oa2-toolong1", "out/visible.oa2-abcdef"};
    for (const std::string &file : leftovers)
        folder.Write(file, "half");
    for (const std::string &file : kept)
        folder.Write(file, "mine");
    const host::BatchReport report = host::RunBatch(Options({"in"}));
    EXPECT_EQ(report.leftoversRemoved, leftovers.size());
    for (const std::string &file : leftovers)
        EXPECT_FALSE(folder.Exists(file)) << file;
    for (const std::string &file : kept)
        EXPECT_EQ(folder.Read(file), "mine") << file;
    EXPECT_EQ(report.converted, 1u);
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
    // lastDone and sawEnd are plain variables, so the callback relies on progress calls that do
    // not overlap. sawEnd is set anew by each call and in the end tells about the last one, not
    // about some call on the way.
    options.onProgress = [&](const host::BatchProgress &progress) {
        EXPECT_GE(progress.Done(), lastDone);
        lastDone = progress.Done();
        sawEnd = !progress.scanning && progress.Done() == kDocuments && progress.total == kDocuments;
    };
    const host::BatchReport report = host::RunBatch(options);
    EXPECT_EQ(report.converted, uint64_t(kDocuments));
    EXPECT_TRUE(sawEnd) << "the last progress report is the end";
    for (int i = 0; i < kDocuments; ++i)
        ASSERT_EQ(folder.Read("out/in/doc" + std::to_string(i) + ".oa2.txt"),
                  "document " + std::to_string(i) + "\nend\n");
}

// A thread the system refuses, the walk's or a worker's: the run goes on
// with the workers it has, on the calling thread when it has none, never
// asks again, says so once on the calling thread, and converts everything.
TEST_F(BatchTest, ARefusedThreadLeavesTheRunWithTheWorkersItHas)
{
    // Enough inputs that the run asks for all four workers.
    constexpr int kDocuments = 40;
    for (int i = 0; i < kDocuments; ++i)
        folder.Write("in/doc" + std::to_string(i) + ".oa2", PlainDocumentOf({"document " + std::to_string(i)}));
    const struct {
        const char *refused;
        int from; // the first start refused, counting the walk's
        // With from at 4, start 1 is the walk's, 2 and 3 are workers and 4 is refused, which
        // leaves 2 running. When the walk's or the first worker's start is refused, the calling
        // thread does the work and counts as 1.
        unsigned running;
    } rows[] = {
        {"the walk's", 1, 1},
        {"the first worker's", 2, 1},
        {"the third worker's", 4, 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.refused);
        host::BatchOptions options = Options({"in"}, std::string("out-") + std::to_string(row.from));
        options.threads = 4;
        std::atomic<int> starts{0};
        std::atomic<int> refusals{0};
        // Stands in for the start of a thread and throws what std::thread's constructor throws
        // when the system has none to give: a std::system_error for EAGAIN. As starts goes on
        // counting, every request from row.from on is refused.
        options.startThread = [&](std::function<void()> body) {
            if (++starts >= row.from) {
                ++refusals;
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            return std::thread(std::move(body));
        };
        std::vector<host::BatchWorkers> told;
        const std::thread::id caller = std::this_thread::get_id();
        options.onFewerWorkers = [&](const host::BatchWorkers &workers) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            told.push_back(workers);
        };
        const host::BatchReport report = host::RunBatch(options);
        EXPECT_EQ(report.converted, uint64_t(kDocuments));
        EXPECT_EQ(report.notStarted, 0u);
        // A second request would have been refused and counted as well, so 1 shows that none was
        // made.
        EXPECT_EQ(refusals, 1) << "a refused thread is not asked for again";
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].running, row.running);
        EXPECT_EQ(told[0].wanted, 4u);
        EXPECT_EQ(told[0].refused, std::strerror(EAGAIN));
        ASSERT_TRUE(report.fewerWorkers);
        EXPECT_EQ(report.fewerWorkers->running, row.running);
        for (int i = 0; i < kDocuments; ++i)
            ASSERT_EQ(folder.Read("out-" + std::to_string(row.from) + "/in/doc" + std::to_string(i) + ".oa2.txt"),
                      "document " + std::to_string(i) + "\n");
    }
}

// The bytes done are the measure of convert's progress bar and time left:
// every input counts its bytes once it is done, whether it was converted,
// failed while converted or failed as it was planned (a clash), so that the last
// report has them all. A large document among small ones sets the files'
// count apart from the bytes.
TEST_F(BatchTest, TheBytesDoneReachTheBytesFound)
{
    folder.Write("in/large.oa2", PlainDocumentOf(std::vector<std::string>(200, std::string(500, 'x'))));
    for (int i = 0; i < 20; ++i)
        folder.Write("in/small" + std::to_string(i) + ".oa2", PlainDocumentOf({"small"}));
    folder.Write("in/notes.txt", NotOasys());
    folder.Write("in/taken.oa2", PlainDocumentOf({"taken"}));
    // This file is there before the run and in no manifest, so in/taken.oa2 fails in the plan,
    // without being converted, and its bytes must still be counted.
    folder.Write("out/in/taken.oa2.txt", "not the output of in/taken.oa2\n");
    host::BatchOptions options = Options({"in"});
    std::vector<host::BatchProgress> seen;
    options.onProgress = [&](const host::BatchProgress &progress) { seen.push_back(progress); };
    const host::BatchReport report = host::RunBatch(options);
    ASSERT_EQ(report.failed, 2u) << "not OASYS, and the clash";
    uint64_t sizes = 0;
    for (const std::string &file : folder.Files("in"))
        sizes += uint64_t(fs::file_size(fs::path(folder / "in") / file));
    ASSERT_FALSE(seen.empty());
    // Holds during the walk as well, while bytesTotal may still be growing: a file's bytes have to
    // be in the total before they can be done.
    for (const host::BatchProgress &progress : seen)
        EXPECT_LE(progress.bytesDone, progress.bytesTotal);
    EXPECT_EQ(seen.back().Done(), seen.back().total);
    EXPECT_EQ(seen.back().bytesTotal, sizes);
    EXPECT_EQ(seen.back().bytesDone, sizes);
}

// More outputs than one flush takes, so that records of finished outputs
// and claims of the walk reach the manifest side by side: each row names
// its own input, and a rerun finds every output up to date.
TEST_F(BatchTest, EveryOutputOfALongRunIsRecordedAsItsInputs)
{
    constexpr int kDocuments = 1500;
    // The files are spread over seven folders by number, doc10 in in/d3 for example. Their
    // contents are the same, so what tells a mixed-up record is the rerun: an output recorded with
    // another input would not be skipped.
    for (int i = 0; i < kDocuments; ++i)
        folder.Write("in/d" + std::to_string(i % 7) + "/doc" + std::to_string(i), PlainDocumentOf({"x"}));
    host::BatchOptions options = Options({"in"});
    options.threads = 8;
    ASSERT_EQ(host::RunBatch(options).converted, uint64_t(kDocuments));
    options.skipExisting = true;
    const host::BatchReport rerun = host::RunBatch(options);
    EXPECT_EQ(rerun.skipped, uint64_t(kDocuments));
    EXPECT_EQ(rerun.failed, 0u) << (rerun.failures.empty() ? "" : rerun.failures[0].failure.detail);
}

TEST_F(BatchTest, FailuresReachTheCallerAsTheyHappen)
{
    folder.Write("in/a.oa2", DamagedAtOnce());
    folder.Write("in/b.oa2", NotOasys());
    host::BatchOptions options = Options({"in"});
    std::vector<std::string> seen;
    options.onFailure = [&](const host::FileOutcome &outcome) { seen.push_back(outcome.input); };
    host::RunBatch(options);
    // Two threads may finish the files in either order, so the names are sorted before they are
    // compared.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{folder / "in/a.oa2", folder / "in/b.oa2"}));
}

// The gate of the gated reader (tests/host/GatedReader.cpp), set while it
// lives: pass is called on the converting thread as each document begins,
// with its number from 1, and may block it.
class ReaderGate {
public:
    // dlopen of a library that is loaded already gives the same instance. The gate set through
    // this handle is therefore the one that a run meets when it opens OA2_GATED_READER as its
    // reader.
    explicit ReaderGate(std::function<void(unsigned document)> pass) : pass_(std::move(pass))
    {
        handle_ = ::dlopen(OA2_GATED_READER, RTLD_NOW | RTLD_LOCAL);
        if (handle_)
            set_ = reinterpret_cast<SetGate>(::dlsym(handle_, "oa2SetReaderGate"));
        // set_ is null when the library does not load and when it lacks the function; dlerror
        // tells which. The test fails but goes on, without a gate.
        if (set_)
            set_(&ReaderGate::Pass, this);
        else
            ADD_FAILURE() << "the gated reader does not load: " << ::dlerror();
    }
    ~ReaderGate()
    {
        // The gate is taken out before the handle is closed and before pass_ goes: the library may
        // stay loaded through another handle, and would then call into an object that no longer
        // exists.
        if (set_)
            set_(nullptr, nullptr);
        if (handle_)
            ::dlclose(handle_);
    }
    // The library holds the address of this object, and the destructor closes the handle, so a
    // copy would close it twice.
    ReaderGate(const ReaderGate &) = delete;
    ReaderGate &operator=(const ReaderGate &) = delete;

private:
    using SetGate = void (*)(void (*)(void *, unsigned), void *);
    // A plain function pointer cannot carry a capture, so the object travels as the void pointer
    // and is cast back here.
    static void Pass(void *gate, unsigned document) { static_cast<ReaderGate *>(gate)->pass_(document); }

    std::function<void(unsigned)> pass_;
    void *handle_ = nullptr;
    SetGate set_ = nullptr;
};

TEST_F(BatchTest, AnInterruptedRunLeavesOnlyWholeOutputs)
{
    constexpr int kDocuments = 40;
    // The name sorts ahead of the others, so with one converting thread this document is begun
    // first and its failure sets off the cancel.
    folder.Write("in/000-first.oa2", DamagedAtOnce());
    for (int i = 0; i < kDocuments; ++i)
        folder.Write("in/doc" + std::to_string(100 + i) + ".oa2", DamagedPartWay());
    for (int i = 0; i < kDocuments; ++i)
        folder.Write("in/whole" + std::to_string(100 + i) + ".oa2", PlainDocumentOf({"whole"}));
    // cancel, mutex and cancelled are declared ahead of gate, whose callback uses them, and so are
    // destroyed after it.
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable cancelled;
    host::BatchOptions options = Options({"in"});
    options.readerPath = OA2_GATED_READER;
    options.threads = 1;
    options.cancel = &cancel;
    options.onFailure = [&](const host::FileOutcome &) {
        {
            // The flag is set under the mutex that the waiting thread holds while it checks the
            // flag. Otherwise the cancel could fall between its check and its sleep, and the
            // notice would be lost.
            const std::lock_guard<std::mutex> lock(mutex);
            cancel = true;
        }
        cancelled.notify_all();
    };
    // The second document the reader begins waits for the cancel of the
    // first failure, which reaches onFailure on another thread: the run is
    // cancelled part-way however its threads are timed.
    const ReaderGate gate([&](unsigned document) {
        // The first document must pass, since its failure is what the later ones wait for.
        if (document < 2)
            return;
        // Once cancel is set, the predicate holds at once and later documents do not wait. The
        // limit turns a notice that does not come into a failed test rather than a hang.
        std::unique_lock<std::mutex> lock(mutex);
        if (!cancelled.wait_for(lock, std::chrono::minutes(5), [&] { return cancel.load(); }))
            ADD_FAILURE() << "hung: no failure reached onFailure in 5 minutes";
    });
    const host::BatchReport report = host::RunBatch(options);
    EXPECT_TRUE(report.interrupted);
    // The walk stops at the cancel too, so how many it found before then
    // depends on the threads' timing; the run never reaches them all.
    EXPECT_LT(report.converted + report.failed, uint64_t(2 * kDocuments + 1));
    EXPECT_EQ(report.converted + report.failed + report.notStarted, report.total);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    for (const std::string &file : OutputsIn(folder, "out"))
        if (file != "failures.tsv") {
            EXPECT_EQ(folder.Read("out/" + file), "whole\n") << file;
        }
    EXPECT_TRUE(folder.Exists("out/failures.tsv"));
    // The manifest lists no input that was never begun.
    const std::string manifest = folder.Read("out/manifest.tsv");
    // One line is the header. No name here holds a newline, so each further line is one input that
    // was converted or failed.
    EXPECT_EQ(uint64_t(std::count(manifest.begin(), manifest.end(), '\n')), 1 + report.converted + report.failed)
        << manifest;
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
    EXPECT_FALSE(folder.Exists("out/in/doc.oa2.txt"));
}

TEST_F(BatchTest, ARunThatCannotBeginSaysWhy)
{
    folder.Write("in/doc.oa2", PlainDocumentOf({"one"}));
    // file is a regular file, so no folder can be made below it and the output folder file/out
    // fails. The other run has a usable output folder but no reader to load.
    folder.Write("file", "not a folder");
    host::BatchOptions noFolder = Options({"in"}, "file/out");
    host::BatchOptions noReader = Options({"in"});
    noReader.readerPath = folder / "no-such-plugin.so";
    for (const host::BatchOptions *options : {&noFolder, &noReader}) {
        const host::BatchReport report = host::RunBatch(*options);
        ASSERT_TRUE(report.setupFailure);
        EXPECT_EQ(report.setupFailure->reason, FailureReason::IoError);
        EXPECT_EQ(report.converted, 0u);
    }
    EXPECT_FALSE(folder.Exists("out/in/doc.oa2.txt"));
}

TEST_F(BatchTest, FailuresTsvEscapesItsFields)
{
    folder.Write("in/tab\there.oa2", NotOasys());
    folder.Write("in/new\nline.oa2", NotOasys());
    folder.Write("in/back\\slash.oa2", NotOasys());
    host::RunBatch(Options({"in"}));
    const std::string tsv = folder.Read("out/failures.tsv");
    const std::string in = folder / "in/";
    EXPECT_NE(tsv.find(in + "back\\\\slash.oa2\tnot-oasys\t"), std::string::npos) << tsv;
    EXPECT_NE(tsv.find(in + "new\\nline.oa2\tnot-oasys\t"), std::string::npos) << tsv;
    EXPECT_NE(tsv.find(in + "tab\\there.oa2\tnot-oasys\t"), std::string::npos) << tsv;
    EXPECT_EQ(std::count(tsv.begin(), tsv.end(), '\n'), 4);
}

TEST_F(BatchTest, AFolderThatCannotBeReadIsReported)
{
    // Root may read a folder whatever its mode, so the chmod below would lock nothing and no
    // failure would come.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    folder.Write("in/locked/doc.oa2", PlainDocumentOf({"one"}));
    folder.Write("in/open.oa2", PlainDocumentOf({"two"}));
    ::chmod((folder / "in/locked").c_str(), 0);
    const host::BatchReport report = host::RunBatch(Options({"in"}));
    ASSERT_EQ(report.failures.size(), 1u);
    // The folder itself is reported, as the names in it cannot be listed, and the walk goes on to
    // in/open.oa2.
    EXPECT_EQ(report.failures[0].input, folder / "in/locked");
    EXPECT_EQ(report.failures[0].failure.reason, FailureReason::IoError);
    EXPECT_EQ(report.converted, 1u);
}

} // namespace
} // namespace oa2::clitest
