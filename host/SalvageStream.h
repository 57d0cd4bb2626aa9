// SPDX-License-Identifier: Apache-2.0
// An InputStream that presents a damaged plain document repaired, over the
// original stream and without a copy of it: the intact prefix the salvage
// plan keeps (host/DamageCheck.h), the cut chunk's length field shortened,
// then the plan's few closing bytes, which the stream holds itself. The
// unmodified reader reads it as a whole document, so the text before the
// damage comes out with its formatting. Read, seek and tell behave as
// MemoryStream's do; the original's position is moved by every read.
#ifndef OA2_HOST_SALVAGESTREAM_H
#define OA2_HOST_SALVAGESTREAM_H

#include <oa2/records.h>

#include "host/DamageCheck.h"

#include <cstdint>

namespace oa2::host {

class SalvageStream {
public:
    // original must outlive the stream.
    SalvageStream(InputStream *original, SalvagePlan plan);
    SalvageStream(const SalvageStream &) = delete;
    SalvageStream &operator=(const SalvageStream &) = delete;

    InputStream *Stream() { return &record_; }
    uint32_t Size() const { return size_; }

    int32_t Read(void *buffer, int32_t count);
    int32_t Seek(uint32_t offset, int32_t origin);
    uint32_t Tell() const { return position_; }

private:
    // Copies from the original's kept prefix; the bytes delivered.
    uint32_t ReadKept(uint8_t *out, uint32_t count);

    InputStream record_{}; // ownerSlots0[0] points back here
    InputStream *original_;
    SalvagePlan plan_;
    uint32_t size_;
    uint32_t position_ = 0;
};

} // namespace oa2::host

#endif
