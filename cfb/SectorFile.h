// SPDX-License-Identifier: Apache-2.0
// The compound file seen as numbered sectors, read through the host's base
// stream: its size, its geometry, and positioned sector reads.
#ifndef OA2_CFB_SECTORFILE_H
#define OA2_CFB_SECTORFILE_H

#include <oa2/records.h>

#include <cstdint>

namespace oa2::cfb {

class SectorFile {
public:
    explicit SectorFile(InputStream *base) : base_(base) {}

    InputStream *Base() const { return base_; }

    // Takes the file size from the base stream (seek to the end, tell).
    bool Measure();

    // Reads count bytes at offset; false unless all of them arrive.
    bool ReadAt(uint32_t offset, uint8_t *buffer, uint32_t count) const;

    // Fixes the sector size; sector n then lies at (n + 1) << shift, and
    // SectorCount() counts the sectors that begin inside the file.
    void SetSectorShift(uint32_t shift);

    uint32_t FileSize() const { return fileSize_; }
    uint32_t SectorShift() const { return shift_; }
    uint32_t SectorSize() const { return 1u << shift_; }
    uint32_t SectorCount() const { return sectorCount_; }

    // Reads sector index into buffer (SectorSize() bytes). Returns the bytes
    // delivered: SectorSize(), fewer for a last sector that the file cuts
    // short, 0 for a sector outside the file or a failed read.
    uint32_t ReadSector(uint32_t index, uint8_t *buffer) const;

    // A sector that must be present in full (tables).
    bool ReadWholeSector(uint32_t index, uint8_t *buffer) const { return ReadSector(index, buffer) == SectorSize(); }

private:
    InputStream *base_;
    uint32_t fileSize_ = 0;
    uint32_t shift_ = 9;
    uint32_t sectorCount_ = 0;
};

} // namespace oa2::cfb

#endif
