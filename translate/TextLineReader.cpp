// SPDX-License-Identifier: Apache-2.0
// Line reading: block reads, lines found in memory, and positioned two-byte
// reads where a block cannot serve.
#include "translate/TextLineReader.h"

#include "reader/HostServices.h"

#include <cstring>

namespace oa2 {

namespace {
// The bytes that may begin a line end (0D), a chunk header (F0) or a 1A:
// every other byte is stored as it is.
struct StructureLeads {
    constexpr StructureLeads() : lead()
    {
        lead[0x0D] = true;
        lead[0xF0] = true;
        lead[0x1A] = true;
    }
    bool Has(uint8_t byte) const { return lead[byte]; }
    bool lead[256];
};
constexpr StructureLeads kStructureLead;

// What the line rules make of the pair at a position, and how far the
// position moves: the same for a pair in the block and a pair read alone.
enum class PairRule { LineEnd, ChunkHeader, Byte1A, Store };

inline PairRule RuleOf(uint8_t first, uint8_t second, uint32_t &step)
{
    if (first == 0x0D && second == 0x0A) {
        step = 2;
        return PairRule::LineEnd;
    }
    if (first == 0xF0 && second == 0x04) {
        step = 4;
        return PairRule::ChunkHeader;
    }
    step = 1;
    return first == 0x1A ? PairRule::Byte1A : PairRule::Store;
}

// Whether any of the eight bytes at bytes is 0D, F0 or 1A: the scan for
// bytes to store goes eight at a time while none is.
inline bool HasStructureLead(const uint8_t *bytes)
{
    constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    const auto anyZero = [](uint64_t x) { return (x - ones) & ~x & highs; };
    return (anyZero(word ^ (ones * 0x0D)) | anyZero(word ^ (ones * 0xF0)) | anyZero(word ^ (ones * 0x1A))) != 0;
}
} // namespace

TextLineReader::TextLineReader(ReaderContext *readerContext)
    : StructureReader(readerContext), lineLength(0), blockStream(nullptr), blockChanges(0), blockStart(0),
      blockLength(0), blockSpan(0), blockLimit(BlockCapacity)
{
    // The block is written by every read before it is used.
    std::memset(line, 0, sizeof line);
    std::memset(pair, 0, sizeof pair);
}

void TextLineReader::LimitBlock(uint32_t bytes)
{
    blockLimit = bytes < 2 ? 2 : bytes > BlockCapacity ? BlockCapacity : bytes;
    DropBlock();
}

bool TextLineReader::ReadPair(int32_t at)
{
    // Where the stream ends right after the position only one byte arrives;
    // it pairs with 0, so a last line without a line end is still read.
    return ReadUpTo(pair, sizeof pair, static_cast<uint32_t>(at)) >= 1;
}

void TextLineReader::FillBlock(InputStream *stream, int32_t at, int32_t end)
{
    // Up to the byte after the range: the pair at its last position takes
    // it, and nothing past it is read.
    const int64_t rest = static_cast<int64_t>(end) + 1 - at;
    const uint32_t count = rest < blockLimit ? static_cast<uint32_t>(rest) : blockLimit;
    blockStream = stream;
    blockChanges = context->inputStreamChanges;
    blockStart = static_cast<uint32_t>(at);
    blockSpan = count;
    blockLength = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!SeekStream(stream, blockStart, OA2_SEEK_START))
            continue;
        const int32_t got = stream->read(stream, block, static_cast<int32_t>(count));
        if (got == static_cast<int32_t>(count)) {
            blockLength = count;
            return;
        }
        // What arrived is the stream's; a count past the request is not.
        blockLength = got > 0 && static_cast<uint32_t>(got) < count ? static_cast<uint32_t>(got) : 0;
    }
}

bool TextLineReader::ReadTextLine(int32_t end, int32_t &position)
{
    // Bytes past the last line's length are zero already.
    std::memset(line, 0, lineLength);
    // The walk keeps its state in locals: the stream's calls could otherwise
    // make the compiler reload every member after each of them.
    InputStream *stream = context->inputStream;
    int32_t at = position;
    uint32_t length = 0;
    bool result = true;
    while (at < end) {
        if (!stream) {
            result = false;
            break;
        }
        const bool current = at >= 0 && blockSpan && stream == blockStream &&
                             context->inputStreamChanges == blockChanges;
        const uint32_t offset = static_cast<uint32_t>(at) - blockStart;
        if (current && offset < blockLength && blockLength - offset >= 2) {
            // The positions whose pair lies wholly inside the block and
            // below the end, walked in memory.
            uint32_t stop = blockLength - 1;
            const int64_t endOffset = static_cast<int64_t>(end) - blockStart;
            if (endOffset < stop)
                stop = static_cast<uint32_t>(endOffset);
            uint32_t i = offset;
            bool lineEnded = false;
            while (i < stop) {
                // Bytes that can only be stored go over in one copy, as
                // many as the line has room for.
                uint32_t limit = stop;
                if (limit - i > LineCapacity - length)
                    limit = i + (LineCapacity - length);
                uint32_t run = i;
                while (limit - run >= 8 && !HasStructureLead(block + run))
                    run += 8;
                while (run < limit && !kStructureLead.Has(block[run]))
                    ++run;
                std::memcpy(line + length, block + i, run - i);
                length += run - i;
                i = run;
                if (i == stop)
                    break;
                // One position by the pair rules.
                uint32_t step;
                const PairRule rule = RuleOf(block[i], block[i + 1], step);
                const uint8_t first = block[i];
                i += step;
                if (rule == PairRule::ChunkHeader)
                    continue;
                if (rule != PairRule::Store) {
                    lineEnded = true;
                    break;
                }
                if (length == LineCapacity) {
                    result = false;
                    lineEnded = true;
                    break;
                }
                line[length++] = first;
            }
            at = static_cast<int32_t>(blockStart + i);
            if (lineEnded)
                break;
            continue;
        }
        if (at >= 0 && !(current && offset < blockSpan && blockLength < blockSpan)) {
            // Past the block, or its last pair straddles the block's edge:
            // the next block starts here.
            FillBlock(stream, at, end);
            if (blockLength >= 2)
                continue;
        }
        // One positioned two-byte read: before offset 0, and where a block
        // read fell short or failed.
        if (!ReadPair(at)) {
            result = false;
            break;
        }
        uint32_t step;
        const PairRule rule = RuleOf(pair[0], pair[1], step);
        at += static_cast<int32_t>(step);
        if (rule == PairRule::ChunkHeader)
            continue;
        if (rule != PairRule::Store)
            break;
        if (length == LineCapacity) {
            result = false;
            break;
        }
        line[length++] = pair[0];
    }
    position = at;
    lineLength = length;
    return result;
}

const uint8_t *TextLineReader::CurrentLine(uint32_t &length) const
{
    length = lineLength;
    return lineLength ? line : nullptr;
}

} // namespace oa2
