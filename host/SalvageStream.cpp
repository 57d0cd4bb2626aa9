// SPDX-License-Identifier: Apache-2.0
// The salvage view: reads below the plan's kept prefix come from the
// original, with the patched length laid over them; reads past it from the
// plan's tail.
#include "host/SalvageStream.h"

#include "host/MemoryStream.h"
#include "host/StreamRecord.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace oa2::host {

// Joins two sources into one stream: offsets below plan_.keep are read from the original, later
// ones from plan_.tail. Read splits a request at that border and leaves the first part to
// ReadKept, which also lays the patch over what it fetched. The position is kept here, not in the
// original, and the size is the sum of both parts, capped at 32 bits.
SalvageStream::SalvageStream(InputStream *original, SalvagePlan plan) : original_(original), plan_(std::move(plan))
{
    const uint64_t size = uint64_t(plan_.keep) + plan_.tail.size();
    size_ = uint32_t(std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max()));
    BindStreamRecord(record_, this);
}

uint32_t SalvageStream::ReadKept(uint8_t *out, uint32_t count)
{
    // The original has its own position, which other users may have moved, so it is set anew
    // before each read.
    if (!original_ || !original_->seek(original_, position_, OA2_SEEK_START))
        return 0;
    uint32_t got = 0;
    // The original may deliver less than asked, so reading goes on until the count is met or a
    // read gives nothing.
    while (got < count) {
        const int32_t n = original_->read(original_, out + got, int32_t(count - got));
        if (n <= 0)
            break;
        got += uint32_t(n);
    }
    if (plan_.patchOffset) {
        for (uint32_t i = 0; i < 2; ++i) {
            // Each patch byte is tested alone because a read can begin or end between the two:
            // with patchOffset 99 and position_ 100, only patch[1] lands, in out[0].
            const uint64_t at = uint64_t(*plan_.patchOffset) + i;
            if (at >= position_ && at < uint64_t(position_) + got)
                out[at - position_] = plan_.patch[i];
        }
    }
    return got;
}

int32_t SalvageStream::Read(void *buffer, int32_t count)
{
    if (!buffer || count <= 0 || position_ >= size_)
        return 0;
    auto *out = static_cast<uint8_t *>(buffer);
    uint32_t wanted = std::min<uint32_t>(uint32_t(count), size_ - position_);
    uint32_t delivered = 0;
    if (position_ < plan_.keep) {
        const uint32_t kept = std::min(wanted, plan_.keep - position_);
        delivered = ReadKept(out, kept);
        position_ += delivered;
        // The original ending early ends the view there too.
        if (delivered < kept)
            return int32_t(delivered);
        wanted -= kept;
    }
    if (wanted > 0) {
        // position_ has already passed the kept part, so this is the index into the tail. With
        // keep 100 and a tail of 6, reading 10 at 98 takes 2 bytes from the original, then 6 from
        // tail index 0, and returns 8.
        const std::size_t from = position_ - plan_.keep;
        std::memcpy(out + delivered, plan_.tail.data() + from, wanted);
        delivered += wanted;
        position_ += wanted;
    }
    return int32_t(delivered);
}

int32_t SalvageStream::Seek(uint32_t offset, int32_t origin)
{
    uint32_t target = offset;
    if (origin != OA2_SEEK_START && !SeekTarget(size_, offset, origin, target))
        return 0;
    position_ = target;
    return 1;
}

} // namespace oa2::host
