// SPDX-License-Identifier: Apache-2.0
// The named stream open in a storage: its sector list (regular sectors, or
// mini sectors of the mini stream), its size and reading position, and the
// read, seek and tell that its InputStream offers.
//
// Seeking past the end succeeds, as it does on the host's own streams and
// on lseek; reads there deliver 0 bytes. A seek whose target does not fit
// in 32 bits, or with an origin other than 0 (start) or 2 (end), fails and
// leaves the position alone.
#ifndef OA2_CFB_NAMEDSTREAM_H
#define OA2_CFB_NAMEDSTREAM_H

#include "cfb/AllocationTable.h"
#include "cfb/Format.h"
#include "cfb/HostMemory.h"
#include "cfb/SectorCache.h"
#include "cfb/SectorFile.h"

#include <cstdint>

namespace oa2::cfb {

class NamedStream {
public:
    NamedStream(const HostMemory &memory, const SectorFile &file, SectorCache &cache,
                const HostArray<uint32_t> &miniStreamSectors)
        : file_(file), cache_(cache), miniStreamSectors_(miniStreamSectors), chain_(memory)
    {
    }

    // Opens directory entry entry, of size bytes starting at start: in the
    // mini stream (through miniFat) below the cutoff, else in regular
    // sectors (through fat). False when its chain is too short or broken;
    // with salvage, such a stream opens as the units of its chain before
    // the break that lie wholly in the file (and what the file holds of the
    // next one), its size cut to them.
    bool Open(uint32_t entry, uint32_t start, uint32_t size, AllocationTable &fat, AllocationTable &miniFat,
              bool salvage = false);
    void Close();

    bool IsOpen() const { return entry_ != kNoEntry; }
    uint32_t Entry() const { return entry_; }
    uint32_t Size() const { return size_; }
    bool Mini() const { return mini_; }

    // Of the open stream's chain (as salvage follows it): its units, and
    // the unit number of the k-th one.
    uint32_t ChainUnits() const { return chain_.Count(); }
    uint32_t ChainUnit(uint32_t k) const { return chain_[k]; }

    // How far the chain's units lie in the file: units wholly there before
    // the first that is not, and the bytes the stream can deliver. A unit
    // is cut when the file ends inside it (cut), else it lies outside the
    // mini stream.
    struct Reach {
        uint32_t units = 0;
        uint32_t bytes = 0;
        bool cut = false;
    };
    Reach InFile(uint32_t size) const;

    // Delivers count bytes, or what remains before the end; fewer only when
    // the file ends before the stream does.
    int32_t Read(void *buffer, int32_t count);
    int32_t Seek(uint32_t offset, int32_t origin);
    uint32_t Tell() const { return position_; }

private:
    // Where the stream's byte at position_ lies: the regular sector and the
    // offset in it, and how many bytes from there belong to the same unit.
    bool Locate(uint32_t &sector, uint32_t &offset, uint32_t &run) const;

    const SectorFile &file_;
    SectorCache &cache_;
    const HostArray<uint32_t> &miniStreamSectors_; // the mini stream's regular sectors
    HostArray<uint32_t> chain_;                    // the stream's sectors (mini sectors when mini_)
    uint32_t entry_ = kNoEntry;                    // the open stream's directory entry
    uint32_t chainEntry_ = kNoEntry;               // whose sectors chain_ holds, open or not
    bool chainSalvage_ = false;                    // chain_ was followed for salvage
    uint32_t chainSize_ = 0;                       // the size the stream opens with
    // The bytes the last read found in the cached sector, from stream
    // position runStart_ on; valid while the cache holds runSector_.
    uint32_t runSector_ = 0;
    uint32_t runStart_ = 0;
    uint32_t runLength_ = 0;
    const uint8_t *runBytes_ = nullptr;
    uint32_t size_ = 0;
    uint32_t position_ = 0;
    bool mini_ = false;
};

} // namespace oa2::cfb

#endif
