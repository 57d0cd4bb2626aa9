// Reads a byte range a line at a time from the current input stream, with
// line ends and embedded chunk headers removed.
//
//   0D 0A               ends the line; both bytes consumed
//   F0 04 xx xx         chunk header; skipped, the line goes on
//   1A                  ends the line; consumed, not stored
//   any other byte      stored
#pragma once

#include "decode/StructureReader.h"

#include <cstdint>

namespace oa2 {

class TextLineReader : public StructureReader {
public:
    enum : uint32_t { LineCapacity = 512 };

    explicit TextLineReader(ReaderContext *readerContext);

    // True when a line was read (an empty one too); false when a read failed
    // or the line would pass 512 bytes. position moves past what was
    // consumed.
    bool ReadTextLine(int32_t end, int32_t &position);
    // The line, or null with length 0 when it is empty.
    const uint8_t *CurrentLine(uint32_t &length) const;

private:
    // The line's bytes, zeros after them; one byte more than a line holds,
    // so the byte after the line can always be read and is 0.
    uint8_t line[LineCapacity + 1];
    uint32_t lineLength;
    uint8_t pair[2]; // each two-byte read lands here
};

} // namespace oa2
