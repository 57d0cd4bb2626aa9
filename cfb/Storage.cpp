// SPDX-License-Identifier: Apache-2.0
// Opening a compound file: header checks, the FAT through the DIFAT, the
// directory, the mini stream and mini FAT; then opening and closing named
// streams.
#include "cfb/Storage.h"

#include "cfb/Format.h"
#include "cfb/StreamName.h"

#include <cstring>

namespace oa2::cfb {

Storage::Storage(InputStream *base, AllocatorRecord *allocator)
    : memory_(allocator), file_(base), cache_(memory_), fat_(memory_), miniFat_(memory_), miniStreamSectors_(memory_),
      fatSectors_(memory_), miniFatSectors_(memory_), directory_(memory_),
      stream_(memory_, file_, cache_, miniStreamSectors_)
{
    record_.ownerSlots0[0] = this;
    record_.read = ReadThunk;
    record_.seek = SeekThunk;
    record_.tell = TellThunk;
}

Storage *Storage::Open(InputStream *base, AllocatorRecord *allocator, bool salvage)
{
    if (!base || !base->read || !base->seek || !base->tell || !allocator || !allocator->allocate || !allocator->free)
        return nullptr;
    const HostMemory memory(allocator);
    Storage *storage = memory.Create<Storage>(base, allocator);
    if (storage)
        storage->salvage_ = salvage;
    if (storage && !storage->Load())
        memory.Destroy(storage);
    return storage;
}

void Storage::Close(Storage *storage)
{
    if (!storage)
        return;
    const HostMemory memory = storage->memory_; // the storage's own goes with it
    memory.Destroy(storage);
}

bool Storage::Load()
{
    uint8_t header[HEADER_SIZE];
    if (!file_.Measure() || !file_.ReadAt(0, header, HEADER_SIZE) || !CheckHeader(header))
        return false;
    if (!cache_.Allocate(file_.SectorSize()) || !LoadFat(header))
        return false;
    if (!directory_.Load(file_, fat_, ReadLe32(header + HDR_U32_FIRST_DIRECTORY), version4_, cache_.Scratch()))
        return false;
    return LoadMiniStream(header);
}

bool Storage::CheckHeader(const uint8_t *header)
{
    if (std::memcmp(header + HDR_8_SIGNATURE, kSignature, sizeof kSignature) != 0 ||
        ReadLe16(header + HDR_U16_BYTE_ORDER) != kByteOrderMark ||
        ReadLe16(header + HDR_U16_MINI_SECTOR_SHIFT) != kMiniSectorShift ||
        ReadLe32(header + HDR_U32_MINI_CUTOFF) != kMiniStreamCutoff)
        return false;
    const uint16_t version = ReadLe16(header + HDR_U16_MAJOR_VERSION);
    const uint16_t shift = ReadLe16(header + HDR_U16_SECTOR_SHIFT);
    if (!(version == kVersion3 && shift == kVersion3SectorShift) &&
        !(version == kVersion4 && shift == kVersion4SectorShift))
        return false;
    version4_ = version == kVersion4;
    file_.SetSectorShift(shift);
    // No count can exceed the sectors the file holds.
    const uint32_t sectors = file_.SectorCount();
    const uint32_t fatSectors = ReadLe32(header + HDR_U32_FAT_SECTORS);
    return fatSectors > 0 && fatSectors <= sectors && ReadLe32(header + HDR_U32_DIFAT_SECTORS) <= sectors &&
           ReadLe32(header + HDR_U32_MINI_FAT_SECTORS) <= sectors &&
           ReadLe32(header + HDR_U32_DIRECTORY_SECTORS) <= sectors;
}

bool Storage::LoadFat(const uint8_t *header)
{
    const uint32_t sectors = file_.SectorCount();
    const uint32_t fatSectors = ReadLe32(header + HDR_U32_FAT_SECTORS);
    const uint32_t perSector = file_.SectorSize() / 4;

    // Where the FAT sectors are: the header's 109, then the DIFAT chain,
    // whose sectors each hold perSector - 1 more and the next DIFAT sector.
    HostArray<uint32_t> &where = fatSectors_;
    if (!where.Allocate(fatSectors))
        return false;
    uint32_t known = 0;
    for (; known < fatSectors && known < kHeaderDifatEntries; ++known)
        where[known] = ReadLe32(header + HDR_U32X109_DIFAT + 4 * known);
    if (known < fatSectors) {
        VisitMap seen(memory_);
        if (!seen.Allocate(sectors))
            return false;
        uint32_t difat = ReadLe32(header + HDR_U32_FIRST_DIFAT);
        while (known < fatSectors) {
            if (difat >= sectors || seen.Test(difat))
                return false;
            seen.Set(difat);
            uint8_t *bytes = cache_.Scratch();
            if (!file_.ReadWholeSector(difat, bytes))
                return false;
            for (uint32_t k = 0; k + 1 < perSector && known < fatSectors; ++k)
                where[known++] = ReadLe32(bytes + 4 * k);
            difat = ReadLe32(bytes + 4 * (perSector - 1)); // the last one's link is not looked at
        }
    }

    // Entries for sectors past the end of the file would name nothing, so
    // FAT sectors that hold only such entries are not read, nor need they
    // exist: libgsf's writer, with 4,096-byte sectors, counts FAT sectors as
    // if they were 512 bytes and leaves the last of them out of the file.
    const uint64_t covered = uint64_t(fatSectors) * perSector;
    fatCovers_ = covered;
    const uint32_t entries = covered < sectors ? uint32_t(covered) : sectors;
    if (!fat_.Allocate(entries))
        return false;
    for (uint32_t i = 0; i < fatSectors; ++i) {
        const uint64_t first = uint64_t(i) * perSector;
        if (first >= entries)
            break;
        if (where[i] >= sectors)
            return false;
        uint8_t *bytes = cache_.Scratch();
        if (!file_.ReadWholeSector(where[i], bytes))
            return false;
        for (uint32_t k = 0; k < perSector && first + k < entries; ++k)
            fat_.Set(uint32_t(first + k), ReadLe32(bytes + 4 * k));
    }
    return true;
}

bool Storage::LoadMiniStream(const uint8_t *header)
{
    const DirectoryEntry &root = directory_.Entry(Directory::kRoot);
    if (root.sizeTooLarge)
        return false;
    if (root.size == 0)
        return miniFat_.Allocate(0);
    const uint32_t shift = file_.SectorShift();
    const uint32_t sectorsNeeded = uint32_t((uint64_t(root.size) + file_.SectorSize() - 1) >> shift);
    if (!fat_.Follow(root.start, sectorsNeeded,
                     salvage_ ? AllocationTable::Length::Prefix : AllocationTable::Length::Exact, miniStreamSectors_))
        return false;

    // A mini FAT shorter than the mini stream leaves the mini sectors past
    // its end unreachable, which fails only the streams that use them.
    const uint32_t miniSectors = uint32_t((uint64_t(root.size) + kMiniSectorSize - 1) >> kMiniSectorShift);
    const uint32_t perSector = file_.SectorSize() / 4;
    HostArray<uint32_t> &chain = miniFatSectors_;
    if (!fat_.Follow(ReadLe32(header + HDR_U32_FIRST_MINI_FAT), (miniSectors + perSector - 1) / perSector,
                     salvage_ ? AllocationTable::Length::Prefix : AllocationTable::Length::UpTo, chain))
        return false;
    const uint64_t covered = uint64_t(chain.Count()) * perSector;
    const uint32_t entries = covered < miniSectors ? uint32_t(covered) : miniSectors;
    if (!miniFat_.Allocate(entries))
        return false;
    for (uint32_t s = 0; s < chain.Count(); ++s) {
        uint8_t *bytes = cache_.Scratch();
        if (!file_.ReadWholeSector(chain[s], bytes)) {
            // Salvage: the mini sectors the lost ones map stay free.
            if (salvage_)
                break;
            return false;
        }
        const uint32_t first = s * perSector;
        for (uint32_t k = 0; k < perSector && first + k < entries; ++k)
            miniFat_.Set(first + k, ReadLe32(bytes + 4 * k));
    }
    return true;
}

uint32_t Storage::Resolve(const char *name) const
{
    StreamName decoded;
    if (!decoded.Decode(name, StreamName::Encoding::Utf8OrCp932))
        return kNoEntry;
    const uint32_t found = directory_.FindStream(decoded);
    if (found != kNoEntry || !decoded.NonAsciiUtf8())
        return found;
    // Valid UTF-8 that names nothing may be CP932 text that looks like it.
    if (!decoded.Decode(name, StreamName::Encoding::Cp932))
        return kNoEntry;
    return directory_.FindStream(decoded);
}

bool Storage::OpenStream(const char *name)
{
    stream_.Close();
    const uint32_t index = Resolve(name);
    if (index == kNoEntry)
        return false;
    const DirectoryEntry &entry = directory_.Entry(index);
    if (entry.sizeTooLarge)
        return false;
    return stream_.Open(index, entry.start, entry.size, fat_, miniFat_, salvage_);
}

uint32_t Storage::TableEntryOffset(const HostArray<uint32_t> &tableSectors, uint32_t index) const
{
    const uint32_t perSector = file_.SectorSize() / 4;
    return uint32_t(((uint64_t(tableSectors[index / perSector]) + 1) << file_.SectorShift()) + 4 * (index % perSector));
}

Storage::Chain Storage::FindBreak(const char *name, uint32_t &unit, uint32_t &offset)
{
    stream_.Close();
    const uint32_t index = Resolve(name);
    if (index == kNoEntry || directory_.Entry(index).sizeTooLarge)
        return Chain::Missing;
    const DirectoryEntry &entry = directory_.Entry(index);
    if (!stream_.Open(index, entry.start, entry.size, fat_, miniFat_, true))
        return Chain::Missing; // no memory to follow it
    const bool mini = stream_.Mini();
    const uint32_t shift = mini ? kMiniSectorShift : file_.SectorShift();
    const uint32_t needed = uint32_t((uint64_t(entry.size) + (1u << shift) - 1) >> shift);
    const NamedStream::Reach reach = stream_.InFile(entry.size);
    const uint32_t chainUnits = stream_.ChainUnits();
    const uint32_t before = reach.units ? stream_.ChainUnit(reach.units - 1) : 0;
    stream_.Close();
    if (reach.units >= needed || reach.bytes >= entry.size)
        return Chain::Whole;
    unit = reach.units;
    if (reach.cut) {
        offset = file_.FileSize(); // the file ends inside or before unit k
    } else if (reach.units < chainUnits) {
        // A mini sector beyond the mini stream: the mini stream's own chain
        // broke.
        uint32_t miniUnit = 0;
        offset = file_.FileSize();
        FindMiniStreamBreak(miniUnit, offset);
    } else if (mini) {
        offset = reach.units ? TableEntryOffset(miniFatSectors_, before) : directory_.StartFieldOffset(file_, index);
    } else {
        offset = ChainFault(reach.units, before, entry.start, directory_.StartFieldOffset(file_, index));
    }
    return Chain::Broken;
}

Storage::Chain Storage::FindMiniStreamBreak(uint32_t &unit, uint32_t &offset) const
{
    const DirectoryEntry &root = directory_.Entry(Directory::kRoot);
    const uint32_t needed = uint32_t((uint64_t(root.size) + file_.SectorSize() - 1) >> file_.SectorShift());
    const uint32_t count = miniStreamSectors_.Count();
    if (count >= needed)
        return Chain::Whole;
    unit = count;
    offset = ChainFault(count, count ? miniStreamSectors_[count - 1] : 0, root.start,
                        directory_.StartFieldOffset(file_, Directory::kRoot));
    return Chain::Broken;
}

// A FAT chain that ends after count sectors, the last of them last: its
// next link names a sector the FAT has room for but the file does not
// hold when the file was cut (the sector's offset, past the end), else the
// link is wrong where it is written (the FAT entry or the start field).
uint32_t Storage::ChainFault(uint32_t count, uint32_t last, uint32_t start, uint32_t startField) const
{
    const uint32_t link = count ? fat_.Next(last) : start;
    if (link <= kMaxRegularSector && link >= file_.SectorCount() && link < fatCovers_) {
        const uint64_t at = (uint64_t(link) + 1) << file_.SectorShift();
        return at < UINT32_MAX ? uint32_t(at) : UINT32_MAX;
    }
    return count ? TableEntryOffset(fatSectors_, last) : startField;
}

bool Storage::CloseStream(const char *name)
{
    if (!stream_.IsOpen() || Resolve(name) != stream_.Entry())
        return false;
    stream_.Close();
    return true;
}

Storage *Storage::FromRecord(InputStream *stream)
{
    return stream ? static_cast<Storage *>(stream->ownerSlots0[0]) : nullptr;
}

int32_t Storage::ReadThunk(InputStream *stream, void *buffer, int32_t count)
{
    Storage *storage = FromRecord(stream);
    return storage ? storage->stream_.Read(buffer, count) : 0;
}

int32_t Storage::SeekThunk(InputStream *stream, uint32_t offset, int32_t origin)
{
    Storage *storage = FromRecord(stream);
    return storage ? storage->stream_.Seek(offset, origin) : 0;
}

uint32_t Storage::TellThunk(InputStream *stream)
{
    Storage *storage = FromRecord(stream);
    return storage ? storage->stream_.Tell() : 0;
}

} // namespace oa2::cfb
