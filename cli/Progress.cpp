// SPDX-License-Identifier: Apache-2.0
// Drawing the progress bar and the plain progress lines.
#include "cli/Progress.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace oa2::cli {

namespace {

// Turns batch snapshots into one line of text and keeps it on standard error, as a bar redrawn in
// place or as occasional plain lines. Update stores the snapshot and then draws or prints by
// style; Line erases the bar, writes its message and redraws from the stored snapshot; Finish
// erases the bar and forgets the snapshot. bar_ mirrors what is on the terminal, so Clear knows
// whether there is anything to erase and Draw skips an unchanged line. While a bar is up, other
// messages have to go through Line, or they land on its row.
constexpr auto kLineInterval = std::chrono::seconds(5);
constexpr std::size_t kMinBarWidth = 10;
constexpr std::size_t kMaxBarWidth = 40;

// Widths of the fields, so that the line keeps its shape as numbers grow.
constexpr int kRateWidth = 6;     // "9999.9"
constexpr int kDurationWidth = 8; // "99:59:59"
constexpr double kLongestEstimate = 100.0 * 3600 - 1;
constexpr double kAlmostDone = 0.999; // the most a run with a file left shows

std::string Fixed(double value, int width, int decimals)
{
    char text[48];
    // The width is a minimum: shorter numbers get blanks in front, longer ones push the later
    // fields along.
    std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
    return text;
}

std::string Padded(uint64_t value, int width)
{
    char text[48];
    std::snprintf(text, sizeof text, "%*llu", width, static_cast<unsigned long long>(value));
    return text;
}

// The share of the work done, 0 to 1, in the one measure that the bar, the
// percentage and the time left all go by: the bytes, since documents differ
// in size (files only when the inputs hold no bytes at all). Below 1 while
// a file is left, however small.
double DoneShare(const host::BatchProgress &p)
{
    if (p.Done() >= p.total)
        return 1;
    const double share = p.bytesTotal > 0 ? double(p.bytesDone) / double(p.bytesTotal)
                                          : double(p.Done()) / double(p.total);
    return std::min(share, kAlmostDone);
}

// "1:05", "2:03:04", "--:--" when unknown or beyond reason, right-aligned.
std::string Duration(double seconds)
{
    // Stays for a negative estimate, one that is too long, and NaN, which fails both comparisons
    // below.
    char clock[32] = "--:--";
    if (seconds >= 0 && seconds <= kLongestEstimate) {
        const long total = long(std::lround(seconds));
        // For 7384 seconds, 7384 / 3600 is 2, 7384 / 60 % 60 is 123 % 60 = 3 and 7384 % 60 is 4,
        // hence "2:03:04".
        if (total >= 3600)
            std::snprintf(clock, sizeof clock, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
        else
            std::snprintf(clock, sizeof clock, "%ld:%02ld", total / 60, total % 60);
    }
    char text[48];
    std::snprintf(text, sizeof text, "%*s", kDurationWidth, clock);
    return text;
}

} // namespace

ProgressDisplay::Style ProgressDisplay::StyleFor(bool quiet)
{
    if (quiet)
        return Style::None;
    return ::isatty(STDERR_FILENO) ? Style::Bar : Style::Lines;
}

std::string ProgressDisplay::Describe(const host::BatchProgress &p)
{
    if (p.scanning)
        return "looking for documents: " + std::to_string(p.total) + " found";
    const int countWidth = int(std::to_string(p.total).size());
    const double seconds = std::max(p.seconds, 1e-3);
    const double share = DoneShare(p);
    std::string text = Padded(p.Done(), countWidth) + "/" + std::to_string(p.total) + " files";
    text += " " + Padded(uint64_t(share * 100), 3) + "%";
    text += "  " + Fixed(double(p.Done()) / seconds, kRateWidth, 1) + " files/s";
    text += "  " + Fixed(double(p.bytesDone) / 1e6 / seconds, kRateWidth, 1) + " MB/s";
    text += "  " + Padded(p.failed, countWidth) + " failed";
    // What is left at the rate of what is done, in the same measure;
    // unknown until something is done.
    const double left = share > 0 ? p.seconds * (1 - share) / share : -1;
    text += "  " + Duration(left) + " left";
    return text;
}

std::string ProgressDisplay::BarLine(const host::BatchProgress &progress, std::size_t columns)
{
    const std::string text = Describe(progress);
    std::string line;
    if (!progress.scanning && progress.total > 0 && columns > text.size() + kMinBarWidth + 4) {
        const std::size_t width = std::min(kMaxBarWidth, columns - text.size() - 4);
        const std::size_t filled = std::min(width, std::size_t(double(width) * DoneShare(progress)));
        line = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] ";
    }
    line += text;
    if (columns > 0 && line.size() >= columns)
        line.resize(columns - 1);
    return line;
}

std::size_t ProgressDisplay::Columns()
{
    struct winsize size = {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    if (const char *columns = std::getenv("COLUMNS")) {
        char *end = nullptr;
        const unsigned long value = std::strtoul(columns, &end, 10);
        // The whole variable must be a number from 1 to 9999. A value such as "-5", which strtoul
        // wraps to a huge number, fails the upper limit.
        if (end != columns && *end == '\0' && value > 0 && value < 10000)
            return value;
    }
    return 80;
}

void ProgressDisplay::Update(const host::BatchProgress &progress)
{
    last_ = progress;
    haveLast_ = true;
    if (style_ == Style::Bar) {
        Draw();
    } else if (style_ == Style::Lines) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastLine_ >= kLineInterval && progress.seconds >= 1.0 && progress.Done() < progress.total) {
            lastLine_ = now;
            Write("oa2 convert: " + Describe(progress) + "\n");
        }
    }
}

void ProgressDisplay::Line(const std::string &line)
{
    Clear();
    Write(line + "\n");
    if (style_ == Style::Bar && haveLast_)
        Draw();
}

void ProgressDisplay::Finish()
{
    Clear();
    // Without a snapshot, a later Line no longer brings the bar back.
    haveLast_ = false;
}

void ProgressDisplay::Clear()
{
    if (!bar_.empty()) {
        Write("\r\033[K");
        bar_.clear();
    }
}

void ProgressDisplay::Draw()
{
    const std::string line = BarLine(last_, Columns());
    if (line != bar_) {
        Write("\r\033[K" + line);
        bar_ = line;
    }
}

void ProgressDisplay::Write(const std::string &text)
{
    for (std::size_t done = 0; done < text.size() && !readerGone_ && writeError_.empty();) {
        const ssize_t wrote = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && errno == EPIPE)
            readerGone_ = true;
        else if (wrote <= 0)
            writeError_ = wrote < 0 ? std::strerror(errno) : "nothing written";
        else
            done += std::size_t(wrote);
    }
}

} // namespace oa2::cli
