// SPDX-License-Identifier: Apache-2.0
// `oa2 convert` when the machine fails it: threads refused, a disk full at
// the journal or at failures.tsv, an output folder that cannot be written.
// The faults come from a module preloaded into the tool (RefusingSystem.cpp),
// so that they bind when the tests run as root. Whatever fails, the run
// ends, says why, and every input is in exactly one count of its summary.
#include "tests/builders/OutputFolder.h"
#include "tests/cli/ToolTest.h"

#include <cerrno>
#include <cstring>
#include <regex>

namespace oa2::clitest {
namespace {

// Enough that the fourth batch of claims (the batches grow 1, 2, 4, 8...)
// has work for every one of four workers, whatever the workers have done.
constexpr int kDocuments = 40;
// And a file that is not OASYS, last in walk order, for failures.tsv.
constexpr int kInputs = kDocuments + 1;

void WriteInputs(const TestFolder &folder)
{
    for (int i = 0; i < kDocuments; ++i)
        folder.Write("in/doc" + std::to_string(10 + i) + ".oa2", PlainDocumentOf({"document " + std::to_string(i)}));
    folder.Write("in/zz-notes.txt", NotOasys());
}

struct Counts {
    long total = -1;
    long converted = -1;
    long skipped = -1;
    long failed = -1;
    long notStarted = 0;
};

// The counts of the summary line.
Counts SummaryCounts(const std::string &out)
{
    Counts counts;
    std::smatch found;
    if (std::regex_search(out, found,
                          std::regex("^oa2 convert: (\\d+) files?: (\\d+) converted, (\\d+) skipped, (\\d+) failed"))) {
        counts.total = std::stol(found[1]);
        counts.converted = std::stol(found[2]);
        counts.skipped = std::stol(found[3]);
        counts.failed = std::stol(found[4]);
    }
    if (std::regex_search(out, found, std::regex(", (\\d+) not started\n")))
        counts.notStarted = std::stol(found[1]);
    return counts;
}

const char *const kFailuresHeader = "path\treason\tdetail\tsalvaged_characters\tsalvaged_text_bytes\n";

// What OUTDIR/failures.tsv holds after the run.
enum class List {
    ThisRuns, // the failures of this run
    Absent,   // the earlier run's was removed
    Empty,    // the earlier run's was emptied, which no list ever is
};

TEST(ResourceFaultTest, EveryInputIsCountedAndTheRunSaysWhy)
{
    const std::string enospc = std::strerror(ENOSPC);
    const std::string eacces = std::strerror(EACCES);
    const std::string eagain = std::strerror(EAGAIN);
    const std::string stopped = "; the run stopped, ";
    const struct {
        const char *fault;
        std::vector<std::pair<std::string, std::string>> environment; // "out" is the output folder
        bool earlierRun; // out holds the outputs and failures.tsv of a run without faults first
        int status;
        std::string says; // on standard error
        long converted;   // or at most, when not exact
        bool exact;
        long notStarted; // or at least, when not exact
        List list;
    } rows[] = {
        {"threads refused from the walk's on",
         {{"OA2_REFUSE_THREADS", "1"}},
         false,
         1,
         "oa2: convert: running with 1 of 4 workers: " + eagain + "\n",
         kDocuments,
         true,
         0,
         List::ThisRuns},
        {"threads refused from the first worker's on",
         {{"OA2_REFUSE_THREADS", "2"}},
         false,
         1,
         "oa2: convert: running with 1 of 4 workers: " + eagain + "\n",
         kDocuments,
         true,
         0,
         List::ThisRuns},
        {"threads refused from the third worker's on",
         {{"OA2_REFUSE_THREADS", "4"}},
         false,
         1,
         "oa2: convert: running with 2 of 4 workers: " + eagain + "\n",
         kDocuments,
         true,
         0,
         List::ThisRuns},
        {"the journal on a full disk at its first claim",
         {{"OA2_FULL_FILES", ".oa2.journal"}},
         false,
         3,
         "oa2: out: io-error: cannot write out/.oa2.journal: " + enospc + stopped + std::to_string(kInputs) +
             " not started\n",
         0,
         true,
         kInputs,
         List::ThisRuns},
        // The first three batches, 7 documents, were claimed; some of them
        // may not have begun when the fourth claim failed.
        {"the journal on a full disk part-way",
         {{"OA2_FULL_FILES", ".oa2.journal:3"}},
         false,
         3,
         "oa2: out: io-error: cannot write out/.oa2.journal: " + enospc + stopped,
         7,
         false,
         kInputs - 7,
         List::ThisRuns},
        {"failures.tsv on a full disk",
         {{"OA2_FULL_FILES", "failures.tsv"}},
         true,
         3,
         "oa2: out/failures.tsv: io-error: cannot write out/failures.tsv: " + enospc +
             "; the list that was there was removed\n",
         kDocuments,
         true,
         0,
         List::Absent},
        // Its files can be written: failures.tsv is written over in place.
        {"an output folder that cannot be written",
         {{"OA2_READ_ONLY_FOLDER", "out"}},
         true,
         3,
         "oa2: out: io-error: cannot write out/.oa2.journal: " + eacces + stopped + std::to_string(kInputs) +
             " not started\n",
         0,
         true,
         kInputs,
         List::ThisRuns},
        {"an output folder that cannot be written, failures.tsv on a full disk",
         {{"OA2_READ_ONLY_FOLDER", "out"}, {"OA2_FULL_FILES", "failures.tsv"}},
         true,
         3,
         "; the list that was there was emptied\n",
         0,
         true,
         kInputs,
         List::Empty},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.fault);
        TestFolder folder;
        WriteInputs(folder);
        const std::vector<std::string> command = {"convert", "-j", "4", "-o", "out", "in"};
        if (row.earlierRun) {
            ASSERT_EQ(RunTool(command, "", folder.Path()).status, 1);
            ASSERT_TRUE(Holds(folder.Read("out/failures.tsv"), "\tnot-oasys\t"));
        }
        ToolSetup setup;
        setup.environment = {{"LD_PRELOAD", OA2_REFUSING_SYSTEM}};
        for (const auto &[name, value] : row.environment)
            setup.environment.push_back({name, value == "out" ? folder / "out" : value});
        const ToolResult result = RunToolWith(setup, command, "", folder.Path());

        EXPECT_STATUS(result, row.status);
        EXPECT_TRUE(Holds(result.err, row.says)) << result.err;
        const Counts counts = SummaryCounts(result.out);
        EXPECT_EQ(counts.total, kInputs) << result.out;
        EXPECT_EQ(counts.converted + counts.skipped + counts.failed + counts.notStarted, kInputs) << result.out;
        if (row.exact) {
            EXPECT_EQ(counts.converted, row.converted) << result.out;
            EXPECT_EQ(counts.notStarted, row.notStarted) << result.out;
        } else {
            EXPECT_LE(counts.converted, row.converted) << result.out;
            EXPECT_GE(counts.notStarted, row.notStarted) << result.out;
        }
        if (counts.notStarted > 0) {
            EXPECT_TRUE(Holds(result.out, "; stopped (")) << result.out;
        }
        switch (row.list) {
        case List::ThisRuns: {
            const std::string list = folder.Read("out/failures.tsv");
            EXPECT_EQ(list.rfind(kFailuresHeader, 0), 0u) << list;
            EXPECT_EQ(Holds(list, "in/zz-notes.txt\tnot-oasys\t"), counts.failed == 1) << list;
            break;
        }
        case List::Absent: EXPECT_FALSE(folder.Exists("out/failures.tsv")); break;
        case List::Empty: EXPECT_EQ(folder.Read("out/failures.tsv"), ""); break;
        }
        for (const std::string &file : folder.Files("out"))
            EXPECT_EQ(file.find(".oa2-"), std::string::npos) << file << " is left";
    }
}

} // namespace
} // namespace oa2::clitest
