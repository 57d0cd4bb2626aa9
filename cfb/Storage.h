// SPDX-License-Identifier: Apache-2.0
// The root storage handle: the base stream it reads, the tables read once
// at open (FAT, mini FAT, the mini stream's sector list, the directory),
// the sector cache, and the one named stream that may be open, with the
// InputStream record handed out for it. Nothing of the file is kept but
// these tables and one sector; every block comes from the host.
//
// Limits: the file is addressed with 32-bit offsets (at most 4 GiB). Each
// table is sized from the sectors the file really holds, never from a count
// in the header alone: the FAT keeps 4 bytes per sector of the file, the
// mini FAT 4 bytes per mini sector of the mini stream, the directory one
// entry per 128 bytes of its sector chain, an open stream 4 bytes per
// sector of it. Requested names are at most 1,024 bytes.
#ifndef OA2_CFB_STORAGE_H
#define OA2_CFB_STORAGE_H

#include <oa2/records.h>

#include "cfb/AllocationTable.h"
#include "cfb/Directory.h"
#include "cfb/HostMemory.h"
#include "cfb/NamedStream.h"
#include "cfb/SectorCache.h"
#include "cfb/SectorFile.h"

#include <cstdint>

namespace oa2::cfb {

class Storage {
public:
    // Null when the file is not a sound compound file or the host refuses
    // memory; nothing is then left allocated.
    // With salvage, a stream whose sector chain is broken or runs past the
    // end of the file opens as what lies before the break (NamedStream),
    // and so does the mini stream; the header, the FAT and the directory
    // must be sound all the same.
    static Storage *Open(InputStream *base, AllocatorRecord *allocator, bool salvage = false);
    // Closes any open stream and gives every block back.
    static void Close(Storage *storage);

    // Opens the named stream, replacing the one open before (which is
    // closed even when this open fails). StreamName says how the bytes are
    // decoded, Directory which stream they name.
    bool OpenStream(const char *name);
    // Closes the open stream, if name stands for it (any name that leads to
    // the same stream will do).
    bool CloseStream(const char *name);

    InputStream *Stream() { return stream_.IsOpen() ? &record_ : nullptr; }

    // Where the named stream's chain breaks: the first unit (sector, or
    // mini sector) k that is not wholly in the file, and the file offset of
    // the fault: the table entry (FAT, mini FAT, directory start field)
    // whose link is wrong, or where the file ends inside or before unit k.
    // Closes the open stream.
    enum class Chain { Missing, Whole, Broken };
    Chain FindBreak(const char *name, uint32_t &unit, uint32_t &offset);
    // The same for the mini stream, whose chain the root entry starts.
    Chain FindMiniStreamBreak(uint32_t &unit, uint32_t &offset) const;
    InputStream *Base() { return file_.Base(); }

    // For Open, which builds the storage in a host block.
    Storage(InputStream *base, AllocatorRecord *allocator);
    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;

private:
    bool Load();
    bool CheckHeader(const uint8_t *header);
    bool LoadFat(const uint8_t *header);
    bool LoadMiniStream(const uint8_t *header);
    uint32_t Resolve(const char *name) const;
    uint32_t TableEntryOffset(const HostArray<uint32_t> &tableSectors, uint32_t index) const;
    uint32_t ChainFault(uint32_t count, uint32_t last, uint32_t start, uint32_t startField) const;

    static int32_t ReadThunk(InputStream *stream, void *buffer, int32_t count);
    static int32_t SeekThunk(InputStream *stream, uint32_t offset, int32_t origin);
    static uint32_t TellThunk(InputStream *stream);
    static Storage *FromRecord(InputStream *stream);

    HostMemory memory_; // first: every table below frees through it
    SectorFile file_;
    bool version4_ = false;
    bool salvage_ = false;
    uint64_t fatCovers_ = 0; // the sectors the FAT's sectors have room for
    SectorCache cache_;
    AllocationTable fat_;
    AllocationTable miniFat_;
    HostArray<uint32_t> miniStreamSectors_;
    HostArray<uint32_t> fatSectors_;     // where the FAT's sectors lie, in order
    HostArray<uint32_t> miniFatSectors_; // where the mini FAT's sectors lie
    Directory directory_;
    NamedStream stream_;
    InputStream record_{}; // what GetStream hands out; ownerSlots0[0] is this storage
};

} // namespace oa2::cfb

#endif
