// SPDX-License-Identifier: Apache-2.0
// The structure pass over a plain file.
//
//   file mark        F1 10 80 00
//   per group        descriptor  F7 7E 80 00 | F1 11 | D (BE16) | D bytes
//                    body        F1 04 80 00 | F0 04 | L (BE16) | L bytes
//                                then any number of F0 04 | N (BE16) | N bytes
//                    group end   F0 00 00 00 F0 00 00 00
//   groups           FMT, GRP (when the FMT descriptor announces it), DOC
#include "decode/StructureReader.h"

#include "reader/HostServices.h"
#include "support/Endian.h"

#include <cstring>

namespace oa2 {

namespace {
// Walks a plain file front to back by its marker bytes and fills a StructureMap with the offset
// and length of each group's descriptor and body. ReadStructure drives the pass: CheckFileMark
// resets currentOffset, then each ReadGroup call moves it over one group, so the calls must follow
// the file's order. The steps share recordBuffer and scratch, which Probe overwrites, so a length
// is taken from the buffer before the next probe. After FMT, MarkGroups decides whether a GRP
// group is expected before DOC.
const uint8_t kFileMark[] = {0xF1, 0x10, 0x80, 0x00};
const uint8_t kDescriptorMark[] = {0xF7, 0x7E, 0x80, 0x00};
const uint8_t kDescriptorTag[] = {0xF1, 0x11};
const uint8_t kBodyMark[] = {0xF1, 0x04, 0x80, 0x00};
const uint8_t kChunkTag[] = {0xF0, 0x04};
const uint8_t kGroupEndMark[] = {0xF0, 0x00, 0x00, 0x00};
const uint8_t kGroupEntryMark[] = {0xF4, 0x00};

// Offsets are kept below 2 GiB, where the text positions end.
constexpr uint32_t kMaxOffset = 0x7FFFFFFF;

// Adds step to offset; false when the sum would pass the largest offset.
bool Advance(uint32_t &offset, uint32_t step)
{
    // Comparing with the room left avoids a wrapping sum, and relies on offset never exceeding
    // kMaxOffset: at 0x7FFFFFFB a step of 8 is refused, as only 4 remain.
    if (step > kMaxOffset - offset)
        return false;
    offset += step;
    return true;
}
} // namespace

StructureReader::StructureReader(ReaderContext *readerContext)
    : StreamBase(readerContext), fileMark(kFileMark, sizeof kFileMark),
      descriptorMark(kDescriptorMark, sizeof kDescriptorMark), descriptorTag(kDescriptorTag, sizeof kDescriptorTag),
      bodyMark(kBodyMark, sizeof kBodyMark), chunkTag(kChunkTag, sizeof kChunkTag),
      groupEndMark(kGroupEndMark, sizeof kGroupEndMark), groupEntryMark(kGroupEntryMark, sizeof kGroupEntryMark),
      currentOffset(0)
{
    std::memset(recordBuffer, 0, sizeof recordBuffer);
}

bool StructureReader::ReadAt(void *destination, uint32_t count, uint32_t offset)
{
    // A failed seek gives -1 and a short read a smaller number, so neither matches count.
    return ReadUpTo(destination, count, offset) == static_cast<int32_t>(count);
}

int32_t StructureReader::CountOccurrences(ByteString &text, const ByteString &pattern)
{
    int32_t count = 0;
    int32_t start = 0;
    for (;;) {
        const int32_t found = text.Find(pattern, start);
        if (found == text.notFound)
            return count;
        ++count;
        start += found + pattern.Length();
    }
}

// Leaves currentOffset where it is, so a later step can probe the same 8 bytes again.
bool StructureReader::Probe()
{
    if (!ReadAt(recordBuffer, HeaderSize, currentOffset))
        return false;
    scratch.Assign(recordBuffer, HeaderSize);
    return scratch.Length() == static_cast<int32_t>(HeaderSize);
}

// Looks at the first occurrence only: a marker that also appears before position gives false.
bool StructureReader::MarkerAt(const ByteString &marker, int32_t position)
{
    return scratch.Find(marker, 0) == position;
}

bool StructureReader::CheckFileMark()
{
    currentOffset = 0;
    if (!ReadAt(recordBuffer, sizeof kFileMark, currentOffset))
        return false;
    scratch.Assign(recordBuffer, sizeof kFileMark);
    if (scratch.Length() != static_cast<int32_t>(sizeof kFileMark) || scratch.Compare(fileMark) != 0)
        return false;
    currentOffset += sizeof kFileMark;
    return true;
}

bool StructureReader::ReadDescriptor(RecordGroup &group)
{
    if (!Probe() || !MarkerAt(descriptorMark, 0) || !MarkerAt(descriptorTag, 4))
        return false;
    group.descriptorLength = ReadBe16(recordBuffer + 6);
    if (!Advance(currentOffset, HeaderSize))
        return false;
    // The first descriptor header starts at 4, right after the file mark, so its bytes start at
    // 12; with D = 0x0020 currentOffset then moves to 44, where the body header is expected.
    group.descriptorOffset = currentOffset;
    return Advance(currentOffset, group.descriptorLength);
}

bool StructureReader::ReadBody(RecordGroup &group)
{
    if (!Probe())
        return false;
    if (!Advance(currentOffset, HeaderSize))
        return false;
    group.bodyOffset = currentOffset;
    if (!MarkerAt(bodyMark, 0) || !MarkerAt(chunkTag, 4))
        return false;
    group.bodyLength = ReadBe16(recordBuffer + 6);
    if (!Advance(currentOffset, group.bodyLength))
        return false;
    // Continuation chunks follow until the 8 bytes after a chunk's data do
    // not begin with the chunk tag; those 8 bytes must be readable.
    for (;;) {
        if (!Probe())
            return false;
        // currentOffset still points at these 8 bytes, which CheckGroupEnd probes again as the
        // group end.
        if (!MarkerAt(chunkTag, 0))
            return true;
        // N counts the data alone, so tag and length field add 4 bytes. They stay in bodyLength
        // because the body is kept as one contiguous range: L = 0x0100 and one chunk with N =
        // 0x0010 give 256 + 20 = 276.
        const uint32_t chunk = ReadBe16(recordBuffer + 2) + sizeof kChunkTag * 2;
        if (!Advance(currentOffset, chunk))
            return false;
        group.bodyLength += chunk;
    }
}

bool StructureReader::CheckGroupEnd(int32_t expected)
{
    // Two 4-byte marks fill the 8-byte header exactly, leaving no room for other bytes.
    if (!Probe() || CountOccurrences(scratch, groupEndMark) != expected)
        return false;
    return Advance(currentOffset, HeaderSize);
}

bool StructureReader::ReadGroup(RecordGroup &group)
{
    return ReadDescriptor(group) && ReadBody(group) && CheckGroupEnd(GroupEndCount);
}

bool StructureReader::MarkGroups(StructureMap &map)
{
    const uint32_t length = map.fmt.descriptorLength;
    int32_t entries = 0;
    if (length > 0) {
        void *buffer = HostAllocate(context, length);
        if (!buffer)
            return false;
        // Reads at the descriptor's own offset and leaves currentOffset after the FMT group, where
        // the next group starts.
        if (!ReadAt(buffer, length, map.fmt.descriptorOffset)) {
            HostFree(context, buffer);
            return false;
        }
        scratch.Assign(buffer, static_cast<int32_t>(length));
        HostFree(context, buffer);
        // Without the descriptor's bytes the GRP announcement is unknown.
        if (scratch.Length() != static_cast<int32_t>(length))
            return false;
        entries = CountOccurrences(scratch, groupEntryMark);
    }
    map.fmt.present = true;
    map.doc.present = true;
    // The threshold itself is not enough: 2 entries leave GRP absent, 3 announce it. An empty
    // descriptor keeps entries at 0.
    map.grp.present = entries > static_cast<int32_t>(GroupEntryThreshold);
    return true;
}

bool StructureReader::ReadStructurePass(StructureMap &map)
{
    if (!CheckFileMark() || !ReadGroup(map.fmt) || !MarkGroups(map))
        return false;
    if (!map.fmt.present)
        return false;
    if (map.grp.present && !ReadGroup(map.grp))
        return false;
    if (!map.doc.present)
        return false;
    return ReadGroup(map.doc);
}

bool StructureReader::ReadStructure(StructureMap &map)
{
    std::memset(&map, 0, sizeof map);
    if (ReadStructurePass(map))
        return true;
    std::memset(&map, 0, sizeof map);
    return false;
}

} // namespace oa2
