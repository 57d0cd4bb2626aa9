// SPDX-License-Identifier: Apache-2.0
// FdSink: buffered write(2) that remembers its first failure.
#include "output/ByteSink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace oa2::host {

// Sends bytes to a file descriptor through one growing block, and lends a string as room to sinks
// that have no block of their own. Writers pass finished bytes to Write, or fill the room from
// Reserve and hand it on with Commit, which measures from the start of that same buffer. The first
// failed write(2) leaves its reason in error_, which every entry point checks.
char *ByteSink::Reserve(std::size_t size)
{
    reserved_.resize(size);
    return reserved_.data();
}

bool ByteSink::Commit(const char *end)
{
    return Write(reserved_.data(), std::size_t(end - reserved_.data()));
}

FdSink::FdSink(int fd, std::string name) : fd_(fd), name_(std::move(name))
{
}

FdSink::~FdSink()
{
    Flush();
}

bool FdSink::MakeRoom(std::size_t size)
{
    // Callers pass at most kBufferBytes, so once a flush has emptied the block the new bytes fit.
    // With 262,000 bytes pending, 200 more would pass 262,144, so the block goes out first.
    if (used_ + size > kBufferBytes && !Flush())
        return false;
    const std::size_t needed = used_ + size;
    if (needed <= capacity_)
        return true;
    const std::size_t capacity = std::max(needed, std::min(2 * capacity_, kBufferBytes));
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (used_ > 0) // the first buffer has nothing to keep, and no address
        std::memcpy(grown.get(), buffer_.get(), used_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
    return true;
}

bool FdSink::Write(const char *data, std::size_t size)
{
    if (!error_.empty())
        return false;
    if (size == 0) // nothing to copy, perhaps into no buffer yet
        return true;
    // Pending bytes must go out before a large piece that bypasses the block, or the output would
    // change order.
    if (used_ + size > kBufferBytes && size >= kBufferBytes)
        return Flush() && WriteAll(data, size);
    if (!MakeRoom(size))
        return false;
    std::memcpy(buffer_.get() + used_, data, size);
    used_ += size;
    return true;
}

char *FdSink::Reserve(std::size_t size)
{
    if (!error_.empty())
        return nullptr;
    // Commit reads this to know which buffer its end pointer belongs to.
    reservedOutside_ = size > kBufferBytes;
    if (reservedOutside_)
        return ByteSink::Reserve(size);
    return MakeRoom(size) ? buffer_.get() + used_ : nullptr;
}

bool FdSink::Commit(const char *end)
{
    if (reservedOutside_)
        return ByteSink::Commit(end);
    // The difference counts the bytes pending before Reserve as well as the new ones.
    used_ = std::size_t(end - buffer_.get());
    return error_.empty();
}

bool FdSink::Flush()
{
    if (!error_.empty())
        return false;
    const bool ok = WriteAll(buffer_.get(), used_);
    used_ = 0;
    return ok;
}

bool FdSink::WriteAll(const char *data, std::size_t size)
{
    while (size > 0) {
        // write(2) may take only part of the data, so the loop goes on from where it stopped; zero
        // counts as failure, or the loop could spin.
        const ssize_t wrote = ::write(fd_, data, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            errorNumber_ = wrote < 0 ? errno : 0;
            error_ = "cannot write " + name_ + ": " + (wrote < 0 ? std::strerror(errno) : "nothing written");
            return false;
        }
        data += wrote;
        size -= std::size_t(wrote);
    }
    return true;
}

} // namespace oa2::host
