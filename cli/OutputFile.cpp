// Standard output or a file renamed into place.
#include "cli/OutputFile.h"

#include "cli/Command.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace oa2::cli {

OutputFile::OutputFile(const std::string &path) : path_(path == "-" ? std::string() : path)
{
    if (path_.empty()) {
        name_ = "standard output";
        sink_ = std::make_unique<host::FdSink>(STDOUT_FILENO, name_);
        return;
    }
    name_ = path_;
    // A device, a FIFO or a link is written through as it stands: renaming
    // over it would replace it, not write to it.
    struct stat info;
    if (::lstat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        direct_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (direct_ < 0)
            throw IoFailure{path_, std::string("cannot open: ") + std::strerror(errno)};
        sink_ = std::make_unique<host::FdSink>(direct_, path_);
        return;
    }
    std::string error;
    file_ = host::TemporaryFile::Beside(path_, error);
    if (!file_)
        throw IoFailure{path_, error};
    sink_ = std::make_unique<host::FdSink>(file_->Fd(), path_);
}

OutputFile::~OutputFile()
{
    sink_.reset();
    if (direct_ >= 0)
        ::close(direct_);
}

void OutputFile::Commit()
{
    if (!sink_->Flush())
        throw IoFailure{name_, sink_->Error()};
    if (direct_ >= 0 && ::close(std::exchange(direct_, -1)) != 0)
        throw IoFailure{name_, std::string("cannot close: ") + std::strerror(errno)};
    if (!file_)
        return;
    std::string error;
    if (!file_->Commit(path_, error))
        throw IoFailure{name_, error};
}

void OutputFile::Discard()
{
    if (!file_) {
        sink_->Flush();
        return;
    }
    sink_.reset(); // its last bytes go to the file before the file goes
    file_->Discard();
}

} // namespace oa2::cli
