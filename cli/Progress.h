// SPDX-License-Identifier: Apache-2.0
// How `oa2 convert` shows its progress on standard error: on a terminal, a
// bar redrawn in place (files done of total, the share of the bytes done,
// files/s, MB/s, failures, the time left), its fields of fixed width so
// that it does not jitter, cut to the terminal's width; otherwise a plain
// line every few seconds; with --quiet, nothing. Failure lines go above the
// bar, so the two never mix. Written with write(2), so that a pipe whose
// reader has gone is seen (EPIPE) and the run can stop. While the inputs
// are walked it shows how many were found; after, the bar, the share and
// the time left all go by the bytes done of the bytes found, so that one
// large document among many small ones moves them together.
#ifndef OA2_CLI_PROGRESS_H
#define OA2_CLI_PROGRESS_H

#include "convert/Batch.h"

#include <chrono>
#include <string>

namespace oa2::cli {

class ProgressDisplay {
public:
    enum class Style { Bar, Lines, None };
    // Bar when standard error is a terminal, else Lines; None when quiet.
    static Style StyleFor(bool quiet);

    explicit ProgressDisplay(Style style) : style_(style) {}

    void Update(const host::BatchProgress &progress);
    // Writes a line to standard error without breaking the bar.
    void Line(const std::string &line);
    // Takes the bar away for good.
    void Finish();
    // Standard error is a pipe whose reader has gone; nothing more is
    // written.
    bool ReaderGone() const { return readerGone_; }
    // Why standard error could not be written otherwise; empty while it
    // could. Nothing more is written after.
    const std::string &WriteError() const { return writeError_; }

    // "1234/5000 files  25%    57.3 files/s    12.4 MB/s     3 failed      1:05 left";
    // the same width for every count up to the total.
    static std::string Describe(const host::BatchProgress &progress);
    // What the terminal shows: a bar when there is room, then Describe, no
    // wider than columns - 1 (a full line would wrap on some terminals).
    static std::string BarLine(const host::BatchProgress &progress, std::size_t columns);
    // The terminal's width: standard error's, else $COLUMNS, else 80.
    static std::size_t Columns();

private:
    void Clear();
    void Draw();
    void Write(const std::string &text);

    Style style_;
    std::string bar_; // what the terminal shows; empty when nothing
    host::BatchProgress last_;
    bool haveLast_ = false;
    std::chrono::steady_clock::time_point lastLine_{};
    bool readerGone_ = false;
    std::string writeError_;
};

} // namespace oa2::cli

#endif
