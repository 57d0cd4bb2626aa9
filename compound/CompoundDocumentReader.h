// SPDX-License-Identifier: Apache-2.0
// The document reader of a compound file: the one object of a document that
// binds the compound-file library, holds the root storage and enters named
// streams. Its header step reads the header from the FMT stream.
#pragma once

#include "decode/DocumentReader.h"

#include <cstdint>

namespace oa2 {

class CompoundDocumentReader : public DocumentReader {
public:
    explicit CompoundDocumentReader(ReaderContext *readerContext) : DocumentReader(readerContext) {}

    // True when the FMT stream's header was read and the stream left again.
    bool ReadCompoundHeader();
};

// The group's stream name as a zero-terminated text.
inline const char *StreamNameOf(const RecordGroup &group)
{
    return reinterpret_cast<const char *>(group.streamName);
}

} // namespace oa2
