// SPDX-License-Identifier: Apache-2.0
// The file stream's window cache and its pread calls.
#include "host/FileStream.h"

#include "host/StreamRecord.h"

#include "host/MemoryStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace oa2::host {

namespace {

int OpenForReading(const std::string &path, int flags, std::string &error)
{
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        error = std::strerror(errno);
    return fd;
}

bool Addressable(uint64_t size, std::string &error)
{
    if (size <= std::numeric_limits<uint32_t>::max())
        return true;
    error = "too large: stream positions are 32-bit";
    return false;
}

} // namespace

std::unique_ptr<FileStream> FileStream::Open(const std::string &path, std::string &error, std::size_t window)
{
    const int fd = OpenForReading(path, 0, error);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode) || !S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file";
        ::close(fd);
        return nullptr;
    }
    if (!Addressable(uint64_t(info.st_size), error)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileStream>(new FileStream(fd, uint32_t(info.st_size), std::max<std::size_t>(window, 1)));
}

std::unique_ptr<FileStream> FileStream::OpenWithSize(const std::string &path, uint64_t size, std::string &error,
                                                     std::size_t window)
{
    if (!Addressable(size, error))
        return nullptr;
    // Not blocking, should the file have turned into a FIFO since its
    // stat: its reads then fail instead of waiting for a writer.
    const int fd = OpenForReading(path, O_NONBLOCK, error);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<FileStream>(new FileStream(fd, uint32_t(size), std::max<std::size_t>(window, 1)));
}

FileStream::FileStream(int fd, uint32_t size, std::size_t window) : fd_(fd), size_(size), windowSize_(window)
{
    BindStreamRecord(record_, this);
}

FileStream::~FileStream()
{
    ::close(fd_);
}

FileStream *FileStream::FromStream(InputStream *stream)
{
    return StreamBehind<FileStream>(stream);
}

int32_t FileStream::Read(void *buffer, int32_t count)
{
    ++counts_.reads;
    if (!buffer || count <= 0)
        return 0;
    // The reader's pair reads mostly fall inside the window: copy those
    // without further checks.
    // Below the window the difference wraps and fails the comparisons.
    const uint64_t inside = uint64_t(position_) - windowStart_;
    if (count == 2 && inside < windowLength_ && windowLength_ - inside >= 2) {
        const uint8_t *from = windowData_ + inside;
        auto *out = static_cast<uint8_t *>(buffer);
        out[0] = from[0];
        out[1] = from[1];
        position_ += 2;
        counts_.bytesRead += 2;
        return 2;
    }
    const std::size_t delivered = CopyAt(position_, static_cast<uint8_t *>(buffer), std::size_t(count));
    position_ += uint32_t(delivered);
    counts_.bytesRead += delivered;
    return int32_t(delivered);
}

int32_t FileStream::Seek(uint32_t offset, int32_t origin)
{
    ++counts_.seeks;
    uint32_t target = offset; // from the start, every offset fits
    if (origin != OA2_SEEK_START && !SeekTarget(size_, offset, origin, target))
        return 0;
    position_ = target;
    return 1;
}

std::size_t FileStream::CopyAt(uint32_t offset, uint8_t *out, std::size_t count)
{
    if (offset >= size_)
        return 0;
    const std::size_t wanted = std::min<std::size_t>(count, size_ - offset);
    std::size_t done = 0;
    while (done < wanted) {
        const uint64_t at = uint64_t(offset) + done;
        const bool inWindow = at >= windowStart_ && at < windowStart_ + windowLength_;
        if (!inWindow) {
            const std::size_t remaining = wanted - done;
            if (remaining >= windowSize_) {
                // Too big to gain from the cache: straight into the caller's buffer.
                const std::size_t got = PreadFully(at, out + done, remaining);
                done += got;
                if (got < remaining)
                    break;
                continue;
            }
            // Reading on from the window's end (past a skipped chunk header
            // at most) is a sequential walk and gets a whole window; a jump
            // elsewhere, such as from one chunk header to the next, only a
            // block.
            const uint64_t end = windowStart_ + windowLength_;
            const bool sparse = windowLength_ > 0 && !(at >= end && at - end <= kReadOnSlack);
            // A read that runs on past the window's end gets a window that
            // also holds its start: the reader's next read may begin there
            // again (a block it did not use up), and must not jump back.
            const uint64_t from = !sparse && at - offset < windowSize_ / 2 ? offset : at;
            if (!FillWindow(uint32_t(from), sparse))
                break;
            const bool reached = at >= windowStart_ && at < windowStart_ + windowLength_;
            if (!reached && !FillWindow(uint32_t(at), sparse))
                break;
        }
        const std::size_t inside = std::size_t(windowStart_ + windowLength_ - at);
        const std::size_t part = std::min(inside, wanted - done);
        std::memcpy(out + done, window_.get() + (at - windowStart_), part);
        done += part;
    }
    return done;
}

bool FileStream::FillWindow(uint32_t offset, bool sparse)
{
    if (!window_) {
        // Never more than the file: a small document gets a small window.
        window_.reset(new uint8_t[std::min<std::size_t>(windowSize_, size_)]);
        windowData_ = window_.get();
    }
    const std::size_t block = std::min(kSparseBlock, windowSize_);
    const uint64_t start = offset - offset % block;
    const std::size_t wanted = sparse ? block : windowSize_;
    const std::size_t length = std::size_t(std::min<uint64_t>(wanted, size_ - start));
    windowStart_ = start;
    windowLength_ = PreadFully(start, window_.get(), length);
    return offset < windowStart_ + windowLength_;
}

std::size_t FileStream::PreadFully(uint64_t offset, uint8_t *out, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        ++counts_.systemReads;
        const ssize_t got = ::pread(fd_, out + done, count - done, off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ++counts_.readErrors;
            break;
        }
        if (got == 0)
            break; // the file shrank since it was opened
        done += std::size_t(got);
    }
    return done;
}

} // namespace oa2::host
