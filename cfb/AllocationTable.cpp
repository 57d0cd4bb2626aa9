// SPDX-License-Identifier: Apache-2.0
// Chain walking: a first pass measures the chain and proves it acyclic, a
// second copies it into a table of exactly that length.
#include "cfb/AllocationTable.h"

#include "cfb/Format.h"

namespace oa2::cfb {

bool AllocationTable::Allocate(uint32_t entryCount)
{
    if (!next_.Allocate(entryCount) || !visited_.Allocate(entryCount))
        return false;
    for (uint32_t i = 0; i < entryCount; ++i)
        next_[i] = kFreeSector;
    return true;
}

bool AllocationTable::Measure(uint32_t start, uint32_t limit, Length length, uint32_t &count)
{
    const uint32_t entries = next_.Count();
    uint32_t sector = start;
    uint32_t steps = 0;
    bool sound = true;
    while (steps < limit && sector != kEndOfChain) {
        if (sector >= entries || visited_.Test(sector)) {
            sound = length == Length::Prefix;
            break;
        }
        visited_.Set(sector);
        sector = next_[sector];
        ++steps;
    }
    if (sound && length == Length::Exact && steps < limit)
        sound = false;
    // The steps taken are a path without repeats: walk it again to clear.
    sector = start;
    for (uint32_t i = 0; i < steps; ++i) {
        visited_.Clear(sector);
        sector = next_[sector];
    }
    count = steps;
    return sound;
}

bool AllocationTable::Follow(uint32_t start, uint32_t limit, Length length, HostArray<uint32_t> &chain)
{
    uint32_t count = 0;
    if (!Measure(start, limit, length, count) || !chain.Allocate(count))
        return false;
    uint32_t sector = start;
    for (uint32_t i = 0; i < count; ++i) {
        chain[i] = sector;
        sector = next_[sector];
    }
    return true;
}

} // namespace oa2::cfb
