// Hidden temporary files, their commit by rename, and spooling.
#include "convert/TemporaryFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace oa2::host {

namespace {

// umask(2) can only be read by changing it, which would race with other
// threads creating files; the kernel also reports it in /proc.
mode_t ProcessUmask()
{
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Umask:", 0) == 0)
                return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
        return mode_t(022);
    }();
    return mask;
}

std::string SystemError(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

} // namespace

std::unique_ptr<TemporaryFile> TemporaryFile::Make(std::string pattern, const std::string &purpose, std::string &error)
{
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = SystemError(purpose);
        return nullptr;
    }
    return std::unique_ptr<TemporaryFile>(new TemporaryFile(fd, name.data()));
}

std::unique_ptr<TemporaryFile> TemporaryFile::Beside(const std::string &finalPath, std::string &error)
{
    const std::size_t slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    return Make(folder + "." + name + kInfix + "XXXXXX", "cannot write " + finalPath, error);
}

std::unique_ptr<TemporaryFile> TemporaryFile::InTemporaryFolder(std::string &error)
{
    const char *folder = std::getenv("TMPDIR");
    const std::string base = folder && *folder ? folder : "/tmp";
    return Make(base + "/.input" + kInfix + "XXXXXX", "cannot create a temporary file in " + base, error);
}

TemporaryFile::~TemporaryFile()
{
    if (!committed_)
        Discard();
}

// Sets the mode and closes; messages name finalPath, what the caller asked for.
bool TemporaryFile::Finish(const std::string &finalPath, std::string &error)
{
    if (fd_ >= 0) {
        const bool modeSet = ::fchmod(fd_, 0666 & ~ProcessUmask()) == 0;
        const int closed = ::close(fd_);
        fd_ = -1;
        if (!modeSet || closed != 0) {
            error = SystemError("cannot write " + finalPath);
            return false;
        }
    }
    return true;
}

bool TemporaryFile::Commit(const std::string &finalPath, std::string &error)
{
    if (!Finish(finalPath, error))
        return false;
    if (::rename(path_.c_str(), finalPath.c_str()) != 0) {
        error = SystemError("cannot write " + finalPath);
        return false;
    }
    committed_ = true;
    return true;
}

bool TemporaryFile::CommitNew(const std::string &finalPath, std::string &error, bool &exists)
{
    exists = false;
    if (!Finish(finalPath, error))
        return false;
    int renamed = ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, finalPath.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && errno == EINVAL) {
        // A file system without the flag: a hard link fails as well when
        // the name is taken.
        renamed = ::link(path_.c_str(), finalPath.c_str());
        if (renamed == 0)
            ::unlink(path_.c_str());
    }
    if (renamed != 0) {
        exists = errno == EEXIST;
        error = exists ? "cannot write " + finalPath + ": it exists already" : SystemError("cannot write " + finalPath);
        return false;
    }
    committed_ = true;
    return true;
}

bool TemporaryFile::Sync(const std::string &finalPath, std::string &error)
{
    if (fd_ >= 0 && ::fsync(fd_) != 0) {
        error = SystemError("cannot write " + finalPath);
        return false;
    }
    return true;
}

void TemporaryFile::Discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!path_.empty())
        ::unlink(path_.c_str());
    path_.clear();
}

std::unique_ptr<TemporaryFile> SpoolToTemporaryFile(int fd, const std::atomic<bool> *cancel, std::string &error,
                                                    bool &cancelled, uint64_t limit)
{
    cancelled = false;
    // Where InTemporaryFolder puts the copy, so that a failure can say
    // which folder would not take it.
    const char *tmpdir = std::getenv("TMPDIR");
    const std::string folder = tmpdir && *tmpdir ? tmpdir : "/tmp";
    std::unique_ptr<TemporaryFile> file = TemporaryFile::InTemporaryFolder(error);
    if (!file) {
        error = SystemError("cannot open a spool file in the temporary folder " + folder);
        return nullptr;
    }
    std::vector<char> buffer(64 * 1024);
    uint64_t total = 0;
    for (;;) {
        if (cancel && cancel->load()) {
            cancelled = true;
            return nullptr;
        }
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = SystemError("cannot read");
            return nullptr;
        }
        if (got == 0)
            break;
        total += uint64_t(got);
        if (total > limit) {
            error = "too large: more than the " + std::to_string(limit) + " bytes a stream can address";
            return nullptr;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t wrote = ::write(file->Fd(), buffer.data() + done, std::size_t(got - done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                if (wrote == 0)
                    errno = ENOSPC;
                error = SystemError("cannot write the spool file in the temporary folder " + folder);
                return nullptr;
            }
            done += wrote;
        }
    }
    return file;
}

} // namespace oa2::host
