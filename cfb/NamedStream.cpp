// SPDX-License-Identifier: Apache-2.0
// Reading a named stream sector by sector through the storage's cache.
#include "cfb/NamedStream.h"

#include <algorithm>
#include <cstring>

namespace oa2::cfb {

// Calling this again for the entry and salvage flag that chain_ was followed for skips Follow and
// only rewinds to position 0. After a failure the stream is left closed, since Close runs first
// and entry_ is set last.
bool NamedStream::Open(uint32_t entry, uint32_t start, uint32_t size, AllocationTable &fat, AllocationTable &miniFat,
                       bool salvage)
{
    Close();
    const bool mini = size < kMiniStreamCutoff;
    // The reader enters its text stream again for every share of text: the
    // chain of the stream opened last is kept for that.
    if (entry != chainEntry_ || salvage != chainSalvage_) {
        // Follow writes into chain_, so the key is dropped first; a failed walk then cannot be
        // taken for a kept chain by the next Open.
        chainEntry_ = kNoEntry;
        const uint32_t shift = mini ? kMiniSectorShift : file_.SectorShift();
        // Rounds up to whole units: 5000 bytes in 512-byte sectors give (5000 + 511) >> 9 = 10.
        // The sum is 64-bit so that a size near 4 GiB does not wrap.
        const uint32_t units = uint32_t((uint64_t(size) + (1u << shift) - 1) >> shift);
        const auto length = salvage ? AllocationTable::Length::Prefix : AllocationTable::Length::Exact;
        if (!(mini ? miniFat : fat).Follow(start, units, length, chain_))
            return false;
        // Must precede the InFile call below, which reads mini_ to choose the unit size and the
        // mapping.
        mini_ = mini;
        chainEntry_ = entry;
        chainSalvage_ = salvage;
        chainSize_ = salvage ? InFile(size).bytes : size;
    }
    entry_ = entry;
    size_ = chainSize_;
    position_ = 0;
    mini_ = mini;
    return true;
}

NamedStream::Reach NamedStream::InFile(uint32_t size) const
{
    Reach reach;
    const uint32_t shift = file_.SectorShift();
    const uint32_t unitSize = mini_ ? kMiniSectorSize : file_.SectorSize();
    for (uint32_t k = 0; k < chain_.Count(); ++k) {
        uint64_t offset;
        if (mini_) {
            const uint64_t inMiniStream = uint64_t(chain_[k]) << kMiniSectorShift;
            const uint64_t index = inMiniStream >> shift;
            // Stopping here leaves cut false, which is how Storage::FindBreak tells a gap in the
            // mini stream from the end of the file.
            if (index >= miniStreamSectors_.Count())
                break;
            // With 512-byte sectors, mini sector 10 starts at mini stream byte 640, so index is 1
            // and 128 bytes remain; if that entry is sector 7, offset is (8 << 9) + 128 = 4224.
            offset = ((uint64_t(miniStreamSectors_[uint32_t(index)]) + 1) << shift) +
                     (inMiniStream & (file_.SectorSize() - 1));
        } else {
            offset = (uint64_t(chain_[k]) + 1) << shift;
        }
        // A unit starting at or past the end counts as 0 bytes present; a plain subtraction would
        // wrap.
        const uint64_t present = offset < file_.FileSize() ? file_.FileSize() - offset : 0;
        if (present < unitSize) {
            reach.cut = true;
            reach.bytes += uint32_t(present);
            break;
        }
        reach.bytes += unitSize;
        ++reach.units;
    }
    if (reach.bytes > size)
        reach.bytes = size;
    return reach;
}

void NamedStream::Close()
{
    // chain_ and its key stay for a later Open, while a zero runLength_ shuts off the pair
    // shortcut in Read.
    entry_ = kNoEntry;
    runLength_ = 0;
    size_ = 0;
    position_ = 0;
}

// Needs position_ below size_, which Read checks, so that the chain_ index stays in range.
bool NamedStream::Locate(uint32_t &sector, uint32_t &offset, uint32_t &run) const
{
    if (!mini_) {
        const uint32_t shift = file_.SectorShift();
        sector = chain_[position_ >> shift];
        offset = position_ & (file_.SectorSize() - 1);
        run = file_.SectorSize() - offset;
        return true;
    }
    const uint32_t within = position_ & (kMiniSectorSize - 1);
    const uint64_t inMiniStream = (uint64_t(chain_[position_ >> kMiniSectorShift]) << kMiniSectorShift) + within;
    const uint64_t index = inMiniStream >> file_.SectorShift();
    if (index >= miniStreamSectors_.Count())
        return false;
    sector = miniStreamSectors_[uint32_t(index)];
    offset = uint32_t(inMiniStream & (file_.SectorSize() - 1));
    run = kMiniSectorSize - within;
    return true;
}

int32_t NamedStream::Read(void *buffer, int32_t count)
{
    // Seek may leave position_ past size_; returning here keeps size_ - position_ below from
    // wrapping.
    if (!IsOpen() || !buffer || count <= 0 || position_ >= size_)
        return 0;
    // The reader's pair reads mostly fall in the run of bytes the last read
    // took from the cached sector: those are a copy and nothing more.
    const uint32_t inRun = position_ - runStart_;
    // If position_ lies before runStart_, inRun wraps to a huge value and fails the test against
    // runLength_. Holds matters because loading another sector or taking the scratch buffer
    // invalidates runBytes_.
    if (count == 2 && inRun < runLength_ && runLength_ - inRun >= 2 && size_ - position_ >= 2 &&
        cache_.Holds(runSector_)) {
        auto *out = static_cast<uint8_t *>(buffer);
        out[0] = runBytes_[inRun];
        out[1] = runBytes_[inRun + 1];
        position_ += 2;
        return 2;
    }
    uint32_t wanted = size_ - position_;
    if (uint32_t(count) < wanted)
        wanted = uint32_t(count);
    uint8_t *out = static_cast<uint8_t *>(buffer);
    uint32_t done = 0;
    while (done < wanted) {
        uint32_t sector;
        uint32_t offset;
        uint32_t run;
        uint32_t valid;
        if (!Locate(sector, offset, run))
            break;
        const uint8_t *bytes = cache_.Sector(file_, sector, valid);
        if (!bytes || offset >= valid)
            break;
        runSector_ = sector;
        runStart_ = position_;
        // Recorded before run is trimmed to the request, so that later pair reads can use the rest
        // of the unit.
        runLength_ = std::min(run, valid - offset);
        runBytes_ = bytes + offset;
        if (run > wanted - done)
            run = wanted - done;
        // With valid 300, offset 256 and 100 bytes asked for, only 44 are copied and the loop
        // ends.
        const bool cutShort = run > valid - offset; // the file ends inside this run
        if (cutShort)
            run = valid - offset;

        std::memcpy(out + done, bytes + offset, run);
        done += run;
        position_ += run;
        if (cutShort)
            break;
    }
    return int32_t(done);
}

int32_t NamedStream::Seek(uint32_t offset, int32_t origin)
{
    if (!IsOpen())
        return 0;
    // The 64-bit sum lets an overflowing target be refused before position_ changes.
    uint64_t target;
    if (origin == OA2_SEEK_START)
        target = offset;
    else if (origin == OA2_SEEK_END)
        target = uint64_t(size_) + offset;
    else
        return 0;
    if (target > UINT32_MAX)
        return 0;
    position_ = uint32_t(target);
    return 1;
}

} // namespace oa2::cfb
