// SPDX-License-Identifier: Apache-2.0
// Where the FMT, GRP and DOC record groups of a document lie.
#pragma once

#include <cstdint>

namespace oa2 {

// One record group: a plain value, filled by the structure pass of a plain
// file or by the stream selection of a compound file.
struct RecordGroup {
    enum : uint32_t { StreamNameSize = 64 };
    bool present;                       // the group exists
    uint8_t streamName[StreamNameSize]; // compound files only; always zero-terminated
    uint32_t descriptorOffset;          // absolute offset of the descriptor data
    uint16_t descriptorLength;
    uint32_t bodyOffset; // absolute offset of the first chunk's data
    uint32_t bodyLength; // the whole body range, chunk headers included;
                         // 32 bits wide so bodies past 64 KiB keep their text
};

struct StructureMap {
    RecordGroup fmt;
    RecordGroup grp;
    RecordGroup doc;
};

} // namespace oa2
