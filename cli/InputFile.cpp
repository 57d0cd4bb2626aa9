// SPDX-License-Identifier: Apache-2.0
// Spooling the inputs the reader cannot seek in.
#include "cli/InputFile.h"

#include "cli/Command.h"
#include "cli/Interrupt.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oa2::cli {

namespace {

// Opening a FIFO waits for its writer; Ctrl-C ends the wait.
int OpenForReading(const std::string &path)
{
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR)
            return fd;
        if (WasInterrupted())
            throw Interrupted{};
    }
}

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

} // namespace

InputFile::InputFile(const std::string &operand)
{
    if (operand == "-") {
        name_ = "standard input";
        Spool(STDIN_FILENO);
        return;
    }
    path_ = name_ = operand;
    // A regular file is read in place; a folder or a path that cannot be
    // looked at is left for the reader's open to report.
    struct stat info;
    if (::stat(operand.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
        return;
    const int fd = OpenForReading(operand);
    if (fd < 0)
        throw IoFailure{name_, std::string("cannot open: ") + std::strerror(errno)};
    const FdCloser closer{fd};
    Spool(fd);
}

void InputFile::Spool(int fd)
{
    std::string error;
    bool cancelled = false;
    spool_ = host::SpoolToTemporaryFile(fd, &InterruptFlag(), error, cancelled);
    if (cancelled)
        throw Interrupted{};
    if (!spool_)
        throw IoFailure{name_, error};
    path_ = spool_->Path();
}

} // namespace oa2::cli
