// SPDX-License-Identifier: Apache-2.0
// Standard output or a file renamed into place.
#include "cli/OutputFile.h"

#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/Messages.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace oa2::cli {

namespace {

std::string SystemMessage()
{
    return std::strerror(errno);
}

} // namespace

void RefuseOutputOverInput(const std::string &command, const std::string &output,
                           const std::vector<std::string> &inputs)
{
    const bool toStdout = output.empty() || output == "-";
    struct stat out;
    if ((toStdout ? ::fstat(STDOUT_FILENO, &out) : ::stat(output.c_str(), &out)) != 0 || !S_ISREG(out.st_mode))
        return; // nothing there yet, or nothing that writing could overwrite
    for (const std::string &input : inputs) {
        struct stat in;
        const bool fromStdin = input == "-";
        if ((fromStdin ? ::fstat(STDIN_FILENO, &in) : ::stat(input.c_str(), &in)) != 0)
            continue;
        if (in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            ThrowUsage(command, (toStdout ? std::string("standard output") : "the output " + Printable(output)) +
                                    " is " +
                                    (fromStdin ? std::string("standard input") : "the input " + Printable(input)));
    }
}

void WriteStandardOutput(const std::string &text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && errno == EPIPE)
            throw ClosedPipe{};
        if (wrote <= 0)
            throw IoFailure{"standard output", "cannot write: " + (wrote < 0 ? SystemMessage() : "nothing written")};
        done += std::size_t(wrote);
    }
}

OutputFile::OutputFile(const std::string &path) : path_(path == "-" ? std::string() : path)
{
    if (path_.empty()) {
        name_ = "standard output";
        sink_ = std::make_unique<host::FdSink>(STDOUT_FILENO, name_);
        return;
    }
    name_ = path_;
    // A device, a FIFO or a link is written through as it stands: renaming
    // over it would replace it, not write to it. A regular file behind a
    // link is cut to length at the end rather than at once, so that a
    // document that gives no output leaves it as it was.
    struct stat info;
    if (::lstat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        direct_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (direct_ < 0)
            throw IoFailure{path_, "cannot open: " + SystemMessage()};
        struct stat target;
        directIsRegular_ = ::fstat(direct_, &target) == 0 && S_ISREG(target.st_mode);
        sink_ = std::make_unique<host::FdSink>(direct_, path_);
        return;
    }
    std::string error;
    file_ = host::TemporaryFile::Beside(path_, error);
    if (!file_)
        throw IoFailure{path_, "cannot open: " + SystemReason(error)};
    sink_ = std::make_unique<host::FdSink>(file_->Fd(), path_);
}

OutputFile::~OutputFile()
{
    sink_.reset();
    if (direct_ >= 0)
        ::close(direct_);
}

bool OutputFile::CutDirectFile(bool evenWhenEmpty)
{
    const off_t end = ::lseek(direct_, 0, SEEK_CUR);
    if (end < 0)
        return false;
    return (end == 0 && !evenWhenEmpty) || ::ftruncate(direct_, end) == 0;
}

void OutputFile::Commit()
{
    if (!sink_->Flush()) {
        if (ReaderGone())
            throw ClosedPipe{};
        throw IoFailure{name_, "cannot write: " + SystemReason(sink_->Error())};
    }
    if (directIsRegular_ && !CutDirectFile(true))
        throw IoFailure{name_, "cannot write: " + SystemMessage()};
    if (direct_ >= 0 && ::close(std::exchange(direct_, -1)) != 0)
        throw IoFailure{name_, "cannot write: " + SystemMessage()};
    if (!file_)
        return;
    std::string error;
    if (!file_->Commit(path_, error))
        throw IoFailure{name_, "cannot write: " + SystemReason(error)};
}

bool OutputFile::CommitOrReport(const std::string &noun)
{
    try {
        Commit();
        return true;
    } catch (const IoFailure &failure) {
        Complain(FailureLine(failure.name, {host::FailureReason::IoError, failure.detail}, Remains(noun)));
        return false;
    }
}

std::string OutputFile::Remains(const std::string &noun) const
{
    return WritesThrough() ? noun + " written to " + name_ + " is incomplete" : name_ + " is left as it was";
}

void OutputFile::Discard()
{
    if (!file_) {
        sink_->Flush();
        if (directIsRegular_)
            CutDirectFile(false); // at worst the old content's tail stays after the new bytes
        return;
    }
    sink_.reset(); // its last bytes go to the file before the file goes
    file_->Discard();
}

} // namespace oa2::cli
