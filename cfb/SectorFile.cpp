// SPDX-License-Identifier: Apache-2.0
// Sector geometry and the seek-and-read calls on the base stream.
#include "cfb/SectorFile.h"

namespace oa2::cfb {

bool SectorFile::Measure()
{
    if (base_->seek(base_, 0, OA2_SEEK_END) != 1)
        return false;
    fileSize_ = base_->tell(base_);
    return true;
}

bool SectorFile::ReadAt(uint32_t offset, uint8_t *buffer, uint32_t count) const
{
    if (uint64_t(offset) + count > fileSize_ || count > uint32_t(INT32_MAX))
        return false;
    if (base_->seek(base_, offset, OA2_SEEK_START) != 1)
        return false;
    return base_->read(base_, buffer, int32_t(count)) == int32_t(count);
}

void SectorFile::SetSectorShift(uint32_t shift)
{
    shift_ = shift;
    const uint32_t size = SectorSize();
    // The header fills sector -1; a last sector may be cut short.
    sectorCount_ = fileSize_ > size ? uint32_t((uint64_t(fileSize_) - size + size - 1) >> shift) : 0;
}

uint32_t SectorFile::ReadSector(uint32_t index, uint8_t *buffer) const
{
    if (index >= sectorCount_)
        return 0;
    const uint64_t offset = (uint64_t(index) + 1) << shift_;
    const uint64_t remaining = fileSize_ - offset; // positive: the sector begins inside the file
    const uint32_t count = remaining < SectorSize() ? uint32_t(remaining) : SectorSize();
    if (base_->seek(base_, uint32_t(offset), OA2_SEEK_START) != 1)
        return 0;
    const int32_t delivered = base_->read(base_, buffer, int32_t(count));
    return delivered == int32_t(count) ? count : 0;
}

} // namespace oa2::cfb
