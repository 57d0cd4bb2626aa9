// SPDX-License-Identifier: Apache-2.0
// Reads a byte range a line at a time from the current input stream, with
// line ends and embedded chunk headers removed.
//
//   0D 0A               ends the line; both bytes consumed
//   F0 04 xx xx         chunk header; skipped, the line goes on
//   1A                  ends the line; consumed, not stored
//   any other byte      stored
//
// The bytes are read ahead in blocks, one read per block, and the lines are
// found in memory; what the reader gives is what one positioned two-byte
// read per position would give. A block is kept only while the current
// input stream stays the same and until the owner drops it (the text walk
// does at every step).
#pragma once

#include "decode/StructureReader.h"

#include <cstdint>

namespace oa2 {

class TextLineReader : public StructureReader {
public:
    // A block of 2 KiB is about what one text step takes (its 2,048 output
    // bytes come from some 1 to 2.5 KiB of text): a step costs one or two
    // block reads, and little is read past it that the next step, which
    // starts without the block, reads again.
    enum : uint32_t { LineCapacity = 512, BlockCapacity = 2048 };

    explicit TextLineReader(ReaderContext *readerContext);

    // True when a line was read (an empty one too); false when a read failed
    // or the line would pass 512 bytes. position moves past what was
    // consumed.
    bool ReadTextLine(int32_t end, int32_t &position);
    // The line, or null with length 0 when it is empty.
    const uint8_t *CurrentLine(uint32_t &length) const;

    // Forgets the bytes read ahead: the next line is read afresh.
    void DropBlock() { blockSpan = 0; }
    // Reads blocks of at most bytes, 2 to BlockCapacity (tests walk block
    // edges with it).
    void LimitBlock(uint32_t bytes);

private:
    // The pair at at through one positioned two-byte read of the current
    // stream; false when the seek fails or nothing arrives.
    bool ReadPair(int32_t at);
    // Reads the block for the positions from at on, up to the byte after
    // end; a read that falls short or fails is tried once more.
    void FillBlock(InputStream *stream, int32_t at, int32_t end);

    // The line's bytes, zeros after them; one byte more than a line holds,
    // so the byte after the line can always be read and is 0.
    uint8_t line[LineCapacity + 1];
    uint32_t lineLength;
    uint8_t pair[2]; // each two-byte read lands here

    // The block holds blockLength bytes of blockStream from offset
    // blockStart on, read for the positions up to blockStart + blockSpan.
    // Pairs wholly inside the bytes come from memory; where the read fell
    // short, the rest of the span is read a pair at a time. blockSpan 0: no
    // block.
    InputStream *blockStream;
    uint32_t blockChanges; // the context's stream change count at the read
    uint32_t blockStart;
    uint32_t blockLength;
    uint32_t blockSpan;
    uint32_t blockLimit; // bytes a block read asks for at most
    uint8_t block[BlockCapacity];
};

} // namespace oa2
