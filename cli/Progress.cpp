// Drawing the progress bar and the plain progress lines.
#include "cli/Progress.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace oa2::cli {

namespace {

constexpr auto kLineInterval = std::chrono::seconds(5);
constexpr std::size_t kMinBarWidth = 10;
constexpr std::size_t kMaxBarWidth = 40;

std::size_t TerminalColumns()
{
    struct winsize size = {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

std::string Fixed(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Duration(double seconds)
{
    const long total = long(std::lround(seconds));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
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
    std::string text = std::to_string(p.Done()) + "/" + std::to_string(p.total) + " files";
    const double seconds = std::max(p.seconds, 1e-3);
    text += "  " + Fixed(double(p.Done()) / seconds, 1) + " files/s";
    text += "  " + Fixed(double(p.bytesDone) / 1e6 / seconds, 1) + " MB/s";
    if (p.failed > 0)
        text += "  " + std::to_string(p.failed) + " failed";
    if (p.Done() > 0 && p.Done() < p.total) {
        // By bytes when there are any, since documents differ in size.
        const double left = p.bytesDone > 0 && p.bytesTotal > p.bytesDone
                                ? p.seconds * double(p.bytesTotal - p.bytesDone) / double(p.bytesDone)
                                : p.seconds * double(p.total - p.Done()) / double(p.Done());
        text += "  " + Duration(left) + " left";
    }
    return text;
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
            std::cerr << "oa2 convert: " << Describe(progress) << "\n";
        }
    }
}

void ProgressDisplay::Line(const std::string &line)
{
    Clear();
    std::cerr << line << "\n";
    if (style_ == Style::Bar && haveLast_)
        Draw();
}

void ProgressDisplay::Finish()
{
    Clear();
    haveLast_ = false;
}

void ProgressDisplay::Clear()
{
    if (!bar_.empty()) {
        std::cerr << "\r\033[K";
        bar_.clear();
    }
}

void ProgressDisplay::Draw()
{
    const std::string text = Describe(last_);
    const std::size_t columns = TerminalColumns();
    std::string line;
    if (!last_.scanning && last_.total > 0 && columns > text.size() + kMinBarWidth + 4) {
        const std::size_t width = std::min(kMaxBarWidth, columns - text.size() - 4);
        const std::size_t filled = std::size_t(double(width) * double(last_.Done()) / double(last_.total));
        line = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] ";
    }
    line += text;
    if (line.size() >= columns)
        line.resize(columns - 1);
    if (line != bar_) {
        std::cerr << "\r\033[K" << line;
        std::cerr.flush();
        bar_ = line;
    }
}

} // namespace oa2::cli
