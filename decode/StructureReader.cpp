// The structure pass over a plain file.
//
//   file mark        F1 10 80 00
//   per group        descriptor  F7 7E 80 00 | F1 11 | D (BE16) | D bytes
//                    body        F1 04 80 00 | F0 04 | L (BE16) | L bytes
//                                then any number of F0 04 | N (BE16) | N bytes
//                    group end   F0 00 00 00 F0 00 00 00
//   groups           FMT, GRP (when the FMT descriptor announces it), DOC
#include "decode/StructureReader.h"

#include "decode/DocumentHeader.h"
#include "reader/HostServices.h"

#include <cstring>

namespace oa2 {

namespace {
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
    if (step > kMaxOffset - offset)
        return false;
    offset += step;
    return true;
}
} // namespace

StructureReader::StructureReader(ReaderContext *context)
    : StreamBase(context), fileMark(kFileMark, sizeof kFileMark),
      descriptorMark(kDescriptorMark, sizeof kDescriptorMark), descriptorTag(kDescriptorTag, sizeof kDescriptorTag),
      bodyMark(kBodyMark, sizeof kBodyMark), chunkTag(kChunkTag, sizeof kChunkTag),
      groupEndMark(kGroupEndMark, sizeof kGroupEndMark), groupEntryMark(kGroupEntryMark, sizeof kGroupEntryMark),
      currentOffset(0)
{
    std::memset(recordBuffer, 0, sizeof recordBuffer);
}

int32_t StructureReader::ReadAt(void *destination, uint32_t count, uint32_t offset)
{
    return ReadUpTo(destination, count, offset) == static_cast<int32_t>(count) ? 1 : 0;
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

int32_t StructureReader::Probe()
{
    if (!ReadAt(recordBuffer, HeaderSize, currentOffset))
        return 0;
    scratch.Assign(recordBuffer, HeaderSize);
    return scratch.Length() == static_cast<int32_t>(HeaderSize) ? 1 : 0;
}

bool StructureReader::MarkerAt(const ByteString &marker, int32_t position)
{
    return scratch.Find(marker, 0) == position;
}

int32_t StructureReader::CheckFileMark()
{
    currentOffset = 0;
    if (!ReadAt(recordBuffer, sizeof kFileMark, currentOffset))
        return 0;
    scratch.Assign(recordBuffer, sizeof kFileMark);
    if (scratch.Length() != static_cast<int32_t>(sizeof kFileMark) || scratch.Compare(fileMark) != 0)
        return 0;
    currentOffset += sizeof kFileMark;
    return 1;
}

int32_t StructureReader::ReadDescriptor(RecordGroup &group)
{
    if (!Probe() || !MarkerAt(descriptorMark, 0) || !MarkerAt(descriptorTag, 4))
        return 0;
    group.descriptorLength = ReadBe16(recordBuffer + 6);
    if (!Advance(currentOffset, HeaderSize))
        return 0;
    group.descriptorOffset = currentOffset;
    return Advance(currentOffset, group.descriptorLength) ? 1 : 0;
}

int32_t StructureReader::ReadBody(RecordGroup &group)
{
    if (!Probe())
        return 0;
    if (!Advance(currentOffset, HeaderSize))
        return 0;
    group.bodyOffset = currentOffset;
    if (!MarkerAt(bodyMark, 0) || !MarkerAt(chunkTag, 4))
        return 0;
    group.bodyLength = ReadBe16(recordBuffer + 6);
    if (!Advance(currentOffset, group.bodyLength))
        return 0;
    // Continuation chunks follow until the 8 bytes after a chunk's data do
    // not begin with the chunk tag; those 8 bytes must be readable.
    for (;;) {
        if (!Probe())
            return 0;
        if (!MarkerAt(chunkTag, 0))
            return 1;
        const uint32_t chunk = ReadBe16(recordBuffer + 2) + sizeof kChunkTag * 2;
        if (!Advance(currentOffset, chunk))
            return 0;
        group.bodyLength += chunk;
    }
}

int32_t StructureReader::CheckGroupEnd(int32_t expected)
{
    if (!Probe() || CountOccurrences(scratch, groupEndMark) != expected)
        return 0;
    return Advance(currentOffset, HeaderSize) ? 1 : 0;
}

int32_t StructureReader::ReadGroup(RecordGroup &group)
{
    return ReadDescriptor(group) && ReadBody(group) && CheckGroupEnd(GroupEndCount) ? 1 : 0;
}

int32_t StructureReader::MarkGroups(StructureMap &map)
{
    const uint32_t length = map.fmt.descriptorLength;
    int32_t entries = 0;
    if (length > 0) {
        void *buffer = HostAllocate(context, length);
        if (!buffer)
            return 0;
        if (!ReadAt(buffer, length, map.fmt.descriptorOffset)) {
            HostFree(context, buffer);
            return 0;
        }
        scratch.Assign(buffer, static_cast<int32_t>(length));
        HostFree(context, buffer);
        // Without the descriptor's bytes the GRP announcement is unknown.
        if (scratch.Length() != static_cast<int32_t>(length))
            return 0;
        entries = CountOccurrences(scratch, groupEntryMark);
    }
    map.fmt.present = 1;
    map.doc.present = 1;
    map.grp.present = entries > static_cast<int32_t>(GroupEntryThreshold) ? 1 : 0;
    return 1;
}

int32_t StructureReader::ReadStructurePass(StructureMap &map)
{
    if (!CheckFileMark() || !ReadGroup(map.fmt) || !MarkGroups(map))
        return 0;
    if (!map.fmt.present)
        return 0;
    if (map.grp.present && !ReadGroup(map.grp))
        return 0;
    if (!map.doc.present)
        return 0;
    return ReadGroup(map.doc);
}

int32_t StructureReader::ReadStructure(StructureMap &map)
{
    std::memset(&map, 0, sizeof map);
    if (ReadStructurePass(map))
        return 1;
    std::memset(&map, 0, sizeof map);
    return 0;
}

} // namespace oa2
