// SPDX-License-Identifier: Apache-2.0
// The one sector buffer of a storage: it holds the sector read last, so
// that reads inside that sector are copies, with no base-stream call and
// no allocation. While the tables load it is scratch space.
#ifndef OA2_CFB_SECTORCACHE_H
#define OA2_CFB_SECTORCACHE_H

#include "cfb/HostMemory.h"
#include "cfb/SectorFile.h"

#include <cstdint>

namespace oa2::cfb {

class SectorCache {
public:
    explicit SectorCache(const HostMemory &memory) : bytes_(memory) {}

    bool Allocate(uint32_t sectorSize)
    {
        cached_ = kNone;
        return bytes_.Allocate(sectorSize);
    }

    // The buffer for other uses; whatever it cached is forgotten.
    uint8_t *Scratch()
    {
        cached_ = kNone;
        return bytes_.Data();
    }

    // The bytes of sector, read through file unless cached. valid is the
    // count present: the sector size, or less for a last sector that the
    // file cuts short. Null when the sector cannot be read.
    const uint8_t *Sector(const SectorFile &file, uint32_t sector, uint32_t &valid)
    {
        if (sector != cached_) {
            cached_ = kNone;
            valid_ = file.ReadSector(sector, bytes_.Data());
            if (valid_ == 0)
                return nullptr;
            cached_ = sector;
        }
        valid = valid_;
        return bytes_.Data();
    }

    // True while sector's bytes are the ones Sector gave last.
    bool Holds(uint32_t sector) const { return cached_ == sector && sector != kNone; }

private:
    static constexpr uint32_t kNone = 0xFFFFFFFF; // never a sector: sector numbers stay below the markers

    HostArray<uint8_t> bytes_;
    uint32_t cached_ = kNone; // the sector in bytes_, or kNone
    uint32_t valid_ = 0;      // bytes of it that the file holds
};

} // namespace oa2::cfb

#endif
