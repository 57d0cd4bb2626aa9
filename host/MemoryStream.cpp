// SPDX-License-Identifier: Apache-2.0
// The memory stream's read, seek and tell.
#include "host/MemoryStream.h"

#include "host/StreamRecord.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace oa2::host {

namespace {

// Serves bytes in memory through a single 32-bit position, which Read advances and Seek replaces.
// Both constructors set the data pointer and the clamped size, then bind the record to the object
// so that FromStream can lead back to it. SeekTarget holds the seek arithmetic that SalvageStream
// uses as well.
uint32_t Clamp32(std::size_t size)
{
    return uint32_t(std::min<std::size_t>(size, std::numeric_limits<uint32_t>::max()));
}

} // namespace

bool SeekTarget(uint32_t size, uint32_t offset, int32_t origin, uint32_t &target)
{
    uint64_t base;
    if (origin == OA2_SEEK_START)
        base = 0;
    else if (origin == OA2_SEEK_END)
        base = size;
    else
        return false;
    // Summed in 64 bits so that overflow shows: size 0x10 with offset 0xFFFFFFF8 from the end
    // gives 0x100000008 and is refused, where 32 bits would wrap to 8.
    const uint64_t wanted = base + offset;
    if (wanted > std::numeric_limits<uint32_t>::max())
        return false;
    target = uint32_t(wanted);
    return true;
}

// data_ and size_ are taken from owned_ after the move, which relies on owned_ being declared
// before them.
MemoryStream::MemoryStream(std::vector<uint8_t> bytes)
    : owned_(std::move(bytes)), data_(owned_.data()), size_(Clamp32(owned_.size()))
{
    Bind();
}

MemoryStream::MemoryStream(const uint8_t *data, std::size_t size) : data_(data), size_(data ? Clamp32(size) : 0)
{
    Bind();
}

void MemoryStream::Bind()
{
    BindStreamRecord(record_, this);
}

MemoryStream *MemoryStream::FromStream(InputStream *stream)
{
    return StreamBehind<MemoryStream>(stream);
}

int32_t MemoryStream::Read(void *buffer, int32_t count)
{
    ++counts_.reads;
    // A seek may have left the position beyond the end; returning here keeps size_ - position_
    // below from wrapping.
    if (!buffer || count <= 0 || position_ >= size_)
        return 0;
    const uint8_t *from = data_ + position_;
    auto *out = static_cast<uint8_t *>(buffer);
    // The reader reads two bytes per text byte: those go without a call.
    uint32_t delivered = 2;
    if (count == 2 && size_ - position_ >= 2) {
        out[0] = from[0];
        out[1] = from[1];
    } else {
        delivered = std::min<uint32_t>(uint32_t(count), size_ - position_);
        std::memcpy(out, from, delivered);
    }
    position_ += delivered;
    counts_.bytesRead += delivered;
    return int32_t(delivered);
}

int32_t MemoryStream::Seek(uint32_t offset, int32_t origin)
{
    ++counts_.seeks;
    uint32_t target = offset; // from the start, every offset fits
    if (origin != OA2_SEEK_START && !SeekTarget(size_, offset, origin, target))
        return 0;
    position_ = target;
    return 1;
}

} // namespace oa2::host
