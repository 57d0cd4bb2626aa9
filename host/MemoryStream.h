// SPDX-License-Identifier: Apache-2.0
// An InputStream over bytes in memory, either owned or borrowed.
//
// Semantics shared with FileStream: read delivers exactly the count asked
// for, or what remains at the end; seek with origin 0 counts from the start,
// origin 2 from the end (the offset is unsigned, so only forward); a seek
// beyond the end succeeds, as lseek does, and reads there deliver 0; a seek
// whose target does not fit in 32 bits, or any other origin, fails with 0
// and leaves the position alone.
#ifndef OA2_HOST_MEMORYSTREAM_H
#define OA2_HOST_MEMORYSTREAM_H

#include <oa2/records.h>

#include "host/StreamCounts.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oa2::host {

class MemoryStream {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes);
    // Borrows data, which must outlive the stream.
    MemoryStream(const uint8_t *data, std::size_t size);
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;

    // The record the reader calls through.
    InputStream *Stream() { return &record_; }

    uint32_t Size() const { return size_; }
    uint32_t Position() const { return position_; }
    const StreamCounts &Counts() const { return counts_; }

    // The same operations the record offers, for host-side use.
    int32_t Read(void *buffer, int32_t count);
    int32_t Seek(uint32_t offset, int32_t origin);
    uint32_t Tell() const { return position_; }

    static MemoryStream *FromStream(InputStream *stream);

private:
    void Bind();

    InputStream record_{}; // ownerSlots0[0] points back here
    std::vector<uint8_t> owned_;
    const uint8_t *data_;
    uint32_t size_; // bytes beyond 4 GiB cannot be addressed and are left out
    uint32_t position_ = 0;
    StreamCounts counts_;
};

// Where a seek lands, shared by both stream kinds: false when the origin is
// unknown or the target does not fit in 32 bits.
bool SeekTarget(uint32_t size, uint32_t offset, int32_t origin, uint32_t &target);

} // namespace oa2::host

#endif
