// SPDX-License-Identifier: Apache-2.0
// Finds the FMT, GRP and DOC record groups of a plain file and records where
// they lie. It recognises records by their marker bytes and interprets no
// contents, apart from counting the group-entry marks of the FMT descriptor.
#pragma once

#include "compound/StreamBase.h"
#include "decode/StructureMap.h"
#include "reader/HostServices.h"
#include "support/ByteString.h"

#include <cstdint>
#include <cstring>

namespace oa2 {

class StructureReader : public StreamBase {
public:
    explicit StructureReader(ReaderContext *readerContext);

    // One seek to offset on the current input stream, then one read of
    // count bytes into a zeroed destination; true only when all count
    // arrived.
    bool ReadAt(void *destination, uint32_t count, uint32_t offset);
    // As ReadAt, but gives the number of bytes delivered, or -1 when the
    // seek failed: for reads that may meet the end of the stream, as the
    // line reader's block reads and its two-byte reads where a block fell
    // short.
    int32_t ReadUpTo(void *destination, uint32_t count, uint32_t offset)
    {
        InputStream *stream = context->inputStream;
        if (!stream || !SeekStream(stream, offset, OA2_SEEK_START))
            return -1;
        std::memset(destination, 0, count);
        return stream->read(stream, destination, static_cast<int32_t>(count));
    }

    // The structure pass; true when all present groups were found. A failed
    // pass leaves the map zeroed, so no later step reads a partial range.
    bool ReadStructure(StructureMap &map);

    // Non-overlapping occurrences of pattern, scanning from the left.
    static int32_t CountOccurrences(ByteString &text, const ByteString &pattern);

private:
    enum : uint32_t { HeaderSize = 8, GroupEndCount = 2, GroupEntryThreshold = 2 };

    bool ReadStructurePass(StructureMap &map);
    bool CheckFileMark();
    bool ReadDescriptor(RecordGroup &group);
    bool ReadBody(RecordGroup &group);
    bool ReadGroup(RecordGroup &group);
    bool CheckGroupEnd(int32_t expected);
    bool MarkGroups(StructureMap &map);
    // Reads the 8-byte record header at the current offset into the scratch
    // string; true on success.
    bool Probe();
    bool MarkerAt(const ByteString &marker, int32_t position);

    uint8_t recordBuffer[HeaderSize];
    ByteString scratch;
    ByteString fileMark;
    ByteString descriptorMark;
    ByteString descriptorTag;
    ByteString bodyMark;
    ByteString chunkTag;
    ByteString groupEndMark;
    ByteString groupEntryMark;
    uint32_t currentOffset;
};

} // namespace oa2
