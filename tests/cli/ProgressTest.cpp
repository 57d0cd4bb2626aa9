// SPDX-License-Identifier: Apache-2.0
// The progress line of `oa2 convert` as text, from fixed progress and a
// fixed width: its estimate, the one measure of its bar, share and estimate,
// its steady shape and its fit to the terminal.
#include "cli/Progress.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace oa2::clitest {
namespace {

// done counts the failed documents too: Progress(10, 1000, ..., 3) has 7 converted and 3 failed.
// failed must not exceed done, or the unsigned difference wraps round.
host::BatchProgress Progress(uint64_t done, uint64_t total, uint64_t bytesDone, uint64_t bytesTotal, double seconds,
                             uint64_t failed = 0)
{
    host::BatchProgress progress;
    // The totals count as final, so the line can show them and estimate from them.
    progress.scanning = false;
    progress.total = total;
    progress.converted = done - failed;
    progress.failed = failed;
    progress.bytesDone = bytesDone;
    progress.bytesTotal = bytesTotal;
    progress.seconds = seconds;
    return progress;
}

TEST(ProgressTest, TheLineUnderAFixedClock)
{
    const struct {
        host::BatchProgress progress;
        const char *line;
    } rows[] = {
        // Time left from the bytes: a quarter done in 10 s leaves 30 s,
        // whatever the count of files says.
        {Progress(10, 1000, 25'000'000, 100'000'000, 10.0, 3),
         "  10/1000 files  25%     1.0 files/s     2.5 MB/s     3 failed      0:30 left"},
        {Progress(0, 1000, 0, 100'000'000, 2.0),
         "   0/1000 files   0%     0.0 files/s     0.0 MB/s     0 failed     --:-- left"},
        {Progress(500, 1000, 50'000'000, 100'000'000, 3700.0),
         " 500/1000 files  50%     0.1 files/s     0.0 MB/s     0 failed   1:01:40 left"},
        {Progress(1000, 1000, 100'000'000, 100'000'000, 20.0),
         "1000/1000 files 100%    50.0 files/s     5.0 MB/s     0 failed      0:00 left"},
        // Beyond a hundred hours there is no telling.
        {Progress(1, 1000, 1, 100'000'000, 100.0),
         "   1/1000 files   0%     0.0 files/s     0.0 MB/s     0 failed     --:-- left"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(cli::ProgressDisplay::Describe(row.progress), row.line);
    }
}

// One measure for the bar, the share and the time left: the bytes. A large
// document among many small ones sets the files' count apart from it, and
// neither the bar nor the share may follow the count while the time left
// follows the bytes.
TEST(ProgressTest, TheBarTheShareAndTheTimeLeftGoByTheBytes)
{
    const struct {
        const char *name;
        host::BatchProgress progress;
        const char *bar; // 40 wide
        const char *share;
        const char *left;
    } rows[] = {
        {"the large document done first, 3002 small ones left", Progress(58, 3060, 75'000'000, 100'000'000, 30.0),
         "[##############################..........] ", "files  75%", "    0:10 left"},
        {"every small document done, the large one left", Progress(3059, 3060, 25'000'000, 100'000'000, 10.0),
         "[##########..............................] ", "files  25%", "    0:30 left"},
        {"every byte done, empty files left", Progress(3000, 3060, 100'000'000, 100'000'000, 10.0),
         "[#######################################.] ", "files  99%", "    0:00 left"},
        {"inputs of no bytes go by the files", Progress(250, 1000, 0, 0, 10.0),
         "[##########..............................] ", "files  25%", "    0:30 left"},
        {"all done", Progress(3060, 3060, 100'000'000, 100'000'000, 40.0),
         "[########################################] ", "files 100%", "    0:00 left"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string line = cli::ProgressDisplay::BarLine(row.progress, 300);
        EXPECT_EQ(line.substr(0, 43), row.bar) << line;
        EXPECT_NE(line.find(row.share), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 13), row.left) << line;
    }
}

TEST(ProgressTest, TheLineKeepsItsWidthAsItAdvances)
{
    // 200 columns leave room for the bar beside the text, so the bar's width is part of what is
    // compared.
    const std::size_t width = cli::ProgressDisplay::BarLine(Progress(0, 5000, 0, 1'000'000, 1.0), 200).size();
    // Steps of 7 from 0 to 4998 take the count through one to four digits, and the failures, a
    // ninth of it, up to 555.
    for (uint64_t done = 0; done <= 5000; done += 7) {
        const host::BatchProgress progress =
            Progress(done, 5000, done * 200, 1'000'000, 1.0 + double(done) / 10, done / 9);
        // An assertion, so that a line that jumps is reported once and not for each of the
        // hundreds of steps after it.
        ASSERT_EQ(cli::ProgressDisplay::BarLine(progress, 200).size(), width) << done;
    }
}

TEST(ProgressTest, TheLineFitsTheTerminal)
{
    const host::BatchProgress progress = Progress(250, 1000, 25'000'000, 100'000'000, 10.0);
    const std::string text = cli::ProgressDisplay::Describe(progress);
    // The text here is 72 characters long, so the bar begins at 87 columns: 120 and 300 show it,
    // 80 shows the whole text alone, 60 cuts it to 59 characters, and 1 leaves nothing.
    for (std::size_t columns : {1u, 20u, 60u, 80u, 120u, 300u}) {
        SCOPED_TRACE(columns);
        const std::string line = cli::ProgressDisplay::BarLine(progress, columns);
        // Strictly less: the last column stays free, since a terminal may wrap once it is filled.
        EXPECT_LT(line.size(), columns);
        // The bar only when the whole text fits beside it.
        if (columns >= text.size() + 15) {
            EXPECT_EQ(line.front(), '[');
            // The text stands at the very end, uncut; the bar takes what is left in front of it.
            EXPECT_EQ(line.substr(line.size() - text.size()), text);
        } else {
            EXPECT_EQ(line, text.substr(0, columns - 1));
        }
    }
    // 42 characters are two brackets and 40 cells, of which a quarter, 10, are filled; the other
    // 258 columns do not stretch the bar.
    EXPECT_EQ(cli::ProgressDisplay::BarLine(progress, 300).substr(0, 42), "[##########..............................]")
        << "40 wide at most, a quarter filled";
}

TEST(ProgressTest, TheWidthComesFromColumnsWithoutATerminal)
{
    if (::isatty(STDERR_FILENO))
        GTEST_SKIP() << "standard error is a terminal, whose width wins";
    const char *saved = std::getenv("COLUMNS");
    // Copied before the first setenv, which may invalidate the pointer that getenv gave.
    const std::string before = saved ? saved : "";
    ::setenv("COLUMNS", "123", 1);
    EXPECT_EQ(cli::ProgressDisplay::Columns(), 123u);
    ::setenv("COLUMNS", "wide", 1);
    // A value that is no number counts like none at all: both fall back to 80.
    EXPECT_EQ(cli::ProgressDisplay::Columns(), 80u);
    ::unsetenv("COLUMNS");
    EXPECT_EQ(cli::ProgressDisplay::Columns(), 80u);
    // saved is only compared with null here, to tell a variable that was unset from one that was
    // empty. The environment belongs to the whole process, so the other tests would see a value
    // left behind.
    if (saved)
        ::setenv("COLUMNS", before.c_str(), 1);
}

} // namespace
} // namespace oa2::clitest
