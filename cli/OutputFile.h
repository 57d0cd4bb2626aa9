// SPDX-License-Identifier: Apache-2.0
// Where a single-file command writes: standard output, or the -o file. A
// regular file is written under a hidden name beside it and renamed into
// place by Commit, so that it never shows half-written; a device, FIFO or
// symbolic link is written through directly. No output is ever one of the
// command's inputs.
#ifndef OA2_CLI_OUTPUTFILE_H
#define OA2_CLI_OUTPUTFILE_H

#include "convert/TemporaryFile.h"
#include "output/ByteSink.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace oa2::cli {

// Throws the UsageError "oa2 COMMAND: the output OUT is the input IN" when
// output (a path; standard output when empty or "-") is the same regular
// file as one of inputs (paths; "-" for standard input), by device and
// inode after following symbolic links. To be called before anything is
// opened, so that an input is never emptied before it is read.
void RefuseOutputOverInput(const std::string &command, const std::string &output,
                           const std::vector<std::string> &inputs);

// Writes text to standard output at once, for the help, the version and
// convert's summary. Throws ClosedPipe when the reader of a pipe there has
// gone, IoFailure when the write fails otherwise.
void WriteStandardOutput(const std::string &text);

class OutputFile {
public:
    // path empty or "-": standard output. Throws IoFailure when the file
    // cannot be begun.
    explicit OutputFile(const std::string &path);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    host::ByteSink &Sink() { return *sink_; }
    // The path as the user gave it, or "standard output".
    const std::string &Name() const { return name_; }
    // Whether bytes reach their destination as they are written (standard
    // output, a device, a FIFO, a link's target), so that Discard cannot
    // take back what already went.
    bool WritesThrough() const { return !file_; }

    // Whether a write failed because the output is a pipe whose reader
    // has gone; the command then throws ClosedPipe.
    bool ReaderGone() const { return sink_->ErrorNumber() == EPIPE; }
    // Flushes, and puts the file in place. Throws IoFailure, or ClosedPipe
    // when ReaderGone.
    void Commit();
    // Commit, and when that fails, the io-error line that says so and what
    // became of the output, noun naming it ("the text"); false then. A
    // closed pipe is thrown on as ClosedPipe, with no line.
    bool CommitOrReport(const std::string &noun);
    // What a failure leaves of the output, for the end of its line: "NOUN
    // written to NAME is incomplete" when bytes may have gone through,
    // else "NAME is left as it was".
    std::string Remains(const std::string &noun) const;
    // Drops the file. What was written through stays: a file reached
    // through a link then ends where the writing stopped, and keeps its old
    // content when nothing was written at all.
    void Discard();

private:
    // Cuts a regular file written through where the writing ended; when
    // nothing was written, only if evenWhenEmpty. False on failure.
    bool CutDirectFile(bool evenWhenEmpty);

    std::string path_;
    std::string name_;
    std::unique_ptr<host::TemporaryFile> file_; // for a regular file
    int direct_ = -1;                           // for anything else
    bool directIsRegular_ = false;              // a link's regular target
    std::unique_ptr<host::FdSink> sink_;
};

} // namespace oa2::cli

#endif
