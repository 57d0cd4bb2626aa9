// SPDX-License-Identifier: Apache-2.0
// A sector allocation table (the FAT, or the mini FAT) and the following of
// chains through it. A chain is followed with a visit map and a length
// limit, so a cycle or a stray number ends the walk with a failure.
#ifndef OA2_CFB_ALLOCATIONTABLE_H
#define OA2_CFB_ALLOCATIONTABLE_H

#include "cfb/HostMemory.h"

#include <cstdint>

namespace oa2::cfb {

class AllocationTable {
public:
    explicit AllocationTable(const HostMemory &memory) : next_(memory), visited_(memory) {}

    // Makes room for entryCount entries, all free; the caller fills them
    // with Set. Entries cover the sectors 0 .. entryCount - 1; a chain that
    // names any other sector is broken.
    bool Allocate(uint32_t entryCount);
    void Set(uint32_t index, uint32_t next) { next_[index] = next; }
    uint32_t Next(uint32_t index) const { return next_[index]; }
    uint32_t EntryCount() const { return next_.Count(); }

    // How a chain's length is judged.
    enum class Length {
        Exact, // the chain must hold at least limit sectors; later ones are ignored
        UpTo,  // the chain ends at end-of-chain or after limit sectors
        Prefix // as UpTo, and a repeat or a number outside the table ends it too
    };

    // Follows the chain that starts at start into chain, one sector number
    // per element. False when it meets a sector twice, a number that is not
    // an entry of this table or (Exact) ends too soon, or when the host
    // refuses the memory. Prefix fails only for want of memory: the chain
    // is then the sectors before the break.
    bool Follow(uint32_t start, uint32_t limit, Length length, HostArray<uint32_t> &chain);

private:
    // Counts the chain's sectors, leaving the visit map clear; false when
    // the chain is broken.
    bool Measure(uint32_t start, uint32_t limit, Length length, uint32_t &count);

    HostArray<uint32_t> next_; // next_[s]: the sector after s, or a marker
    VisitMap visited_;         // all clear between walks
};

} // namespace oa2::cfb

#endif
