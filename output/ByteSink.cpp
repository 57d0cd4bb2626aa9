// FdSink: buffered write(2) that remembers its first failure.
#include "output/ByteSink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace oa2::host {

FdSink::FdSink(int fd, std::string name) : fd_(fd), name_(std::move(name))
{
}

FdSink::~FdSink()
{
    Flush();
}

bool FdSink::Write(const char *data, std::size_t size)
{
    if (!error_.empty())
        return false;
    if (buffer_.size() + size > kBufferBytes) {
        if (!Flush())
            return false;
        if (size >= kBufferBytes)
            return WriteAll(data, size);
    }
    const std::size_t needed = buffer_.size() + size;
    if (needed > buffer_.capacity())
        buffer_.reserve(std::min(std::max(needed, 2 * buffer_.capacity()), kBufferBytes));
    buffer_.insert(buffer_.end(), data, data + size);
    return true;
}

bool FdSink::Flush()
{
    if (!error_.empty())
        return false;
    const bool ok = WriteAll(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
}

bool FdSink::WriteAll(const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t wrote = ::write(fd_, data, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            error_ = "cannot write " + name_ + ": " + (wrote < 0 ? std::strerror(errno) : "nothing written");
            return false;
        }
        data += wrote;
        size -= std::size_t(wrote);
    }
    return true;
}

} // namespace oa2::host
