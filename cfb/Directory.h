// SPDX-License-Identifier: Apache-2.0
// The directory: its entries, each storage's red-black tree flattened into
// a list in the tree's own order, and the lookup of requested names.
//
// Trees are walked, never searched: a writer's tree may be unbalanced, all
// black or sorted by a comparison of its own, and a walk finds every entry
// all the same. An entry that a walk reaches twice (a cycle, or two links to
// one entry) makes the directory unusable.
//
// Lookup order. A name without '/' is first looked for among the root's own
// streams; failing that, depth-first below it: storages in pre-order, each
// storage's entries in its tree's in-order (the format's name order: length
// first, then the uppercase units), each storage's subtree before its later
// siblings. The first stream reached with the name wins. A name with '/' is
// a path from the root, storage by storage; it is not searched for.
#ifndef OA2_CFB_DIRECTORY_H
#define OA2_CFB_DIRECTORY_H

#include "cfb/Format.h"
#include "cfb/HostMemory.h"

#include <cstdint>

namespace oa2::cfb {

class AllocationTable;
class SectorFile;
class StreamName;

struct DirectoryEntry {
    uint16_t name[kNameUnits];
    uint8_t nameLength;   // units, terminator left out
    uint8_t type;         // EntryType; anything unknown is read as unused
    uint8_t sizeTooLarge; // a version-4 size of 4 GiB or more
    uint32_t left;        // the tree links as stored, kNoEntry or an index
    uint32_t right;
    uint32_t child;
    uint32_t start; // first sector (root: of the mini stream)
    uint32_t size;  // bytes (version 3: the low 32 bits alone)
    // Built by Link: each storage's entries as a list in tree order.
    uint32_t firstChild;  // storages: the first entry below, or kNoEntry
    uint32_t nextSibling; // the next entry of the same storage, or kNoEntry
    uint32_t parent;      // the storage holding the entry (root: kNoEntry)
};

class Directory {
public:
    static constexpr uint32_t kRoot = 0;

    explicit Directory(const HostMemory &memory) : memory_(memory), entries_(memory), sectors_(memory) {}

    // Reads the directory sector chain that starts at first, then links and
    // checks the trees. sectorBuffer holds one sector. False for a broken
    // chain, a root that is not one, a bad tree link, a cycle, or refused
    // memory.
    bool Load(const SectorFile &file, AllocationTable &fat, uint32_t first, bool version4, uint8_t *sectorBuffer);

    const DirectoryEntry &Entry(uint32_t index) const { return entries_[index]; }
    uint32_t Count() const { return entries_.Count(); }

    // Where entry index's start field lies in the file.
    uint32_t StartFieldOffset(const SectorFile &file, uint32_t index) const;

    // The stream that name stands for, or kNoEntry.
    uint32_t FindStream(const StreamName &name) const;

private:
    bool Link();
    uint32_t FindChild(uint32_t storage, const uint16_t *name, uint32_t length, uint8_t type) const;
    uint32_t SearchBelowRoot(const uint16_t *name, uint32_t length) const;

    const HostMemory &memory_;
    HostArray<DirectoryEntry> entries_;
    HostArray<uint32_t> sectors_; // the directory's sector chain
};

} // namespace oa2::cfb

#endif
