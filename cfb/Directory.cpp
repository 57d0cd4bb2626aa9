// SPDX-License-Identifier: Apache-2.0
// Reading directory sectors into entries, flattening the trees with an
// explicit stack (an unbalanced tree can be as deep as the directory is
// long), and name lookup over the flattened lists.
#include "cfb/Directory.h"

#include "cfb/AllocationTable.h"
#include "cfb/SectorFile.h"
#include "cfb/StreamName.h"

namespace oa2::cfb {

namespace {

void ParseEntry(const uint8_t *raw, bool version4, DirectoryEntry &entry)
{
    uint32_t units = ReadLe16(raw + DIR_U16_NAME_BYTES) / 2;
    if (units > kNameUnits)
        units = kNameUnits;
    uint32_t length = 0;
    while (length < units) {
        const uint16_t unit = ReadLe16(raw + DIR_U16X32_NAME + 2 * length);
        if (unit == 0)
            break;
        entry.name[length++] = unit;
    }
    for (uint32_t i = length; i < kNameUnits; ++i)
        entry.name[i] = 0;
    entry.nameLength = uint8_t(length);

    const uint8_t type = raw[DIR_U8_TYPE];
    entry.type = (type == EntryStorage || type == EntryStream || type == EntryRoot) ? type : uint8_t(EntryUnused);
    entry.left = ReadLe32(raw + DIR_U32_LEFT);
    entry.right = ReadLe32(raw + DIR_U32_RIGHT);
    entry.child = ReadLe32(raw + DIR_U32_CHILD);
    entry.start = ReadLe32(raw + DIR_U32_START);
    entry.size = ReadLe32(raw + DIR_U32_SIZE_LOW);
    // Version-3 writers leave junk in the high half; it means nothing there.
    entry.sizeTooLarge = version4 && ReadLe32(raw + DIR_U32_SIZE_HIGH) != 0;
    entry.firstChild = kNoEntry;
    entry.nextSibling = kNoEntry;
    entry.parent = kNoEntry;
}

} // namespace

uint32_t Directory::StartFieldOffset(const SectorFile &file, uint32_t index) const
{
    const uint32_t perSector = file.SectorSize() / DIRECTORY_ENTRY_SIZE;
    const uint64_t sector = sectors_[index / perSector];
    return uint32_t(((sector + 1) << file.SectorShift()) + (index % perSector) * DIRECTORY_ENTRY_SIZE + DIR_U32_START);
}

bool Directory::Load(const SectorFile &file, AllocationTable &fat, uint32_t first, bool version4, uint8_t *sectorBuffer)
{
    HostArray<uint32_t> &chain = sectors_;
    if (!fat.Follow(first, file.SectorCount(), AllocationTable::Length::UpTo, chain) || chain.Count() == 0)
        return false;
    const uint32_t perSector = file.SectorSize() / DIRECTORY_ENTRY_SIZE;
    if (!entries_.Allocate(chain.Count() * perSector)) // chain <= sectors in a 4 GiB file: no overflow
        return false;
    for (uint32_t s = 0; s < chain.Count(); ++s) {
        if (!file.ReadWholeSector(chain[s], sectorBuffer))
            return false;
        for (uint32_t k = 0; k < perSector; ++k)
            ParseEntry(sectorBuffer + k * DIRECTORY_ENTRY_SIZE, version4, entries_[s * perSector + k]);
    }
    return Link();
}

bool Directory::Link()
{
    const uint32_t count = entries_.Count();
    if (entries_[kRoot].type != EntryRoot)
        return false;
    VisitMap reached(memory_);
    HostArray<uint32_t> stack(memory_);   // the in-order walk of one tree
    HostArray<uint32_t> pending(memory_); // storages whose trees are still to walk
    if (!reached.Allocate(count) || !stack.Allocate(count) || !pending.Allocate(count))
        return false;
    // Every entry is marked on its first visit and refused on a second, so
    // neither list can hold more than count entries.
    reached.Set(kRoot);
    uint32_t pendingCount = 0;
    pending[pendingCount++] = kRoot;
    while (pendingCount > 0) {
        const uint32_t storage = pending[--pendingCount];
        uint32_t last = kNoEntry;
        uint32_t depth = 0;
        uint32_t node = entries_[storage].child;
        while (node != kNoEntry || depth > 0) {
            while (node != kNoEntry) {
                if (node >= count || reached.Test(node))
                    return false;
                const uint8_t type = entries_[node].type;
                if (type != EntryStorage && type != EntryStream)
                    return false;
                reached.Set(node);
                stack[depth++] = node;
                node = entries_[node].left;
            }
            node = stack[--depth];
            DirectoryEntry &entry = entries_[node];
            entry.parent = storage;
            if (last == kNoEntry)
                entries_[storage].firstChild = node;
            else
                entries_[last].nextSibling = node;
            last = node;
            if (entry.type == EntryStorage)
                pending[pendingCount++] = node;
            node = entry.right;
        }
    }
    return true;
}

uint32_t Directory::FindChild(uint32_t storage, const uint16_t *name, uint32_t length, uint8_t type) const
{
    for (uint32_t node = entries_[storage].firstChild; node != kNoEntry; node = entries_[node].nextSibling) {
        const DirectoryEntry &entry = entries_[node];
        if (entry.type == type && SameName(entry.name, entry.nameLength, name, length))
            return node;
    }
    return kNoEntry;
}

uint32_t Directory::SearchBelowRoot(const uint16_t *name, uint32_t length) const
{
    // Pre-order over the flattened lists; the root's own streams were
    // looked at already.
    uint32_t node = entries_[kRoot].firstChild;
    while (node != kNoEntry) {
        const DirectoryEntry &entry = entries_[node];
        if (entry.type == EntryStream && entry.parent != kRoot && SameName(entry.name, entry.nameLength, name, length))
            return node;
        if (entry.type == EntryStorage && entry.firstChild != kNoEntry) {
            node = entry.firstChild;
            continue;
        }
        // Climb to the next entry after this one's subtree.
        while (node != kRoot && entries_[node].nextSibling == kNoEntry)
            node = entries_[node].parent;
        node = node == kRoot ? kNoEntry : entries_[node].nextSibling;
    }
    return kNoEntry;
}

uint32_t Directory::FindStream(const StreamName &name) const
{
    const uint16_t *units = name.Units();
    const uint32_t length = name.Length();
    uint32_t slash = 0;
    while (slash < length && units[slash] != '/')
        ++slash;
    if (slash == length) {
        const uint32_t atRoot = FindChild(kRoot, units, length, EntryStream);
        return atRoot != kNoEntry ? atRoot : SearchBelowRoot(units, length);
    }
    // A path: every part but the last names a storage; no part is empty.
    uint32_t storage = kRoot;
    uint32_t begin = 0;
    for (;;) {
        uint32_t end = begin;
        while (end < length && units[end] != '/')
            ++end;
        if (end == begin)
            return kNoEntry;
        if (end == length)
            return FindChild(storage, units + begin, end - begin, EntryStream);
        storage = FindChild(storage, units + begin, end - begin, EntryStorage);
        if (storage == kNoEntry)
            return kNoEntry;
        begin = end + 1;
    }
}

} // namespace oa2::cfb
