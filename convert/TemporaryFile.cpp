// SPDX-License-Identifier: Apache-2.0
// Hidden temporary files, their commit by rename, and spooling.
#include "convert/TemporaryFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace oa2::host {

namespace {

// The six characters that make a hidden name unique; a
// generator per thread, so that workers share nothing.
std::string UniqueChars()
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Seeded from the clock, the process and the thread: O_EXCL makes the
    // name unique in any case, the seed only makes a collision rare.
    thread_local std::mt19937_64 generator{uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                           (uint64_t(::getpid()) << 32) ^
                                           uint64_t(std::hash<std::thread::id>()(std::this_thread::get_id()))};
    std::string chars(6, 'X');
    for (char &c : chars)
        c = kAlphabet[generator() % (sizeof kAlphabet - 1)];
    return chars;
}

std::string SystemError(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

// The hidden name's start beside finalPath: ".NAME.oa2-".
std::string HiddenPrefix(const std::string &finalPath)
{
    const std::size_t slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    return folder + "." + name + TemporaryFile::kInfix;
}

// Whether linkat takes a descriptor itself (AT_EMPTY_PATH), which needs a
// privilege on older kernels; else it goes through /proc.
std::atomic<bool> linkByDescriptor{true};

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
    const std::string prefix = HiddenPrefix(finalPath);
    // Made with the mode the output keeps, 0666 under the umask as open(2)
    // gives it, so that the commit is a rename alone.
    constexpr int kTries = 100;
    for (int tried = 0; tried < kTries; ++tried) {
        std::string path = prefix + UniqueChars();
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return std::unique_ptr<TemporaryFile>(new TemporaryFile(fd, std::move(path)));
        if (errno != EEXIST)
            break;
    }
    error = SystemError("cannot write " + finalPath);
    return nullptr;
}

std::unique_ptr<TemporaryFile> TemporaryFile::Unnamed(const std::string &finalPath, std::string &error)
{
    const std::size_t slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : finalPath.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0)
        return Beside(finalPath, error);
    return std::unique_ptr<TemporaryFile>(new TemporaryFile(fd, std::string()));
}

bool TemporaryFile::LinkTo(const std::string &path) const
{
    if (linkByDescriptor.load(std::memory_order_relaxed)) {
        if (::linkat(fd_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        // ENOENT (or EPERM): no privilege for it, or a missing folder,
        // which /proc tells apart.
        if (errno != ENOENT && errno != EPERM)
            return false;
    }
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        linkByDescriptor = false;
        return true;
    }
    return false;
}

bool TemporaryFile::Name(const std::string &finalPath, std::string &error)
{
    const std::string prefix = HiddenPrefix(finalPath);
    constexpr int kTries = 100;
    for (int tried = 0; tried < kTries; ++tried) {
        std::string path = prefix + UniqueChars();
        if (LinkTo(path)) {
            path_ = std::move(path);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    error = SystemError("cannot write " + finalPath);
    return false;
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

// Closes; messages name finalPath, what the caller asked for.
bool TemporaryFile::Finish(const std::string &finalPath, std::string &error)
{
    if (fd_ >= 0) {
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0) {
            error = SystemError("cannot write " + finalPath);
            return false;
        }
    }
    return true;
}

bool TemporaryFile::Commit(const std::string &finalPath, std::string &error)
{
    // Replacing takes a name of its own first: a link cannot replace.
    if (path_.empty() && fd_ >= 0 && !Name(finalPath, error))
        return false;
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
    if (path_.empty() && fd_ >= 0) {
        // A link never replaces; the file stays open for another try.
        if (!LinkTo(finalPath)) {
            exists = errno == EEXIST;
            error = exists ? "cannot write " + finalPath + ": it exists already"
                           : SystemError("cannot write " + finalPath);
            return false;
        }
        if (!Finish(finalPath, error)) {
            ::unlink(finalPath.c_str());
            return false;
        }
        committed_ = true;
        return true;
    }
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
