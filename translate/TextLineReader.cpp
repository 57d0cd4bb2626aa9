// Line reading: one positioned two-byte read per position.
#include "translate/TextLineReader.h"

#include <cstring>

namespace oa2 {

TextLineReader::TextLineReader(ReaderContext *context) : StructureReader(context), lineLength(0)
{
    std::memset(line, 0, sizeof line);
    std::memset(pair, 0, sizeof pair);
}

int32_t TextLineReader::ReadTextLine(int32_t end, int32_t &position)
{
    // Bytes past the last line's length are zero already.
    std::memset(line, 0, lineLength);
    lineLength = 0;
    while (position < end) {
        // Where the stream ends right after the position only one byte
        // arrives; it pairs with 0, so a last line without a line end is
        // still read.
        if (ReadUpTo(pair, sizeof pair, static_cast<uint32_t>(position)) < 1)
            return 0;
        if (pair[0] == 0x0D && pair[1] == 0x0A) {
            position += 2;
            return 1;
        }
        if (pair[0] == 0xF0 && pair[1] == 0x04) {
            position += 4;
            continue;
        }
        position += 1;
        if (pair[0] == 0x1A)
            return 1;
        if (lineLength == LineCapacity)
            return 0;
        line[lineLength++] = pair[0];
    }
    return 1;
}

const uint8_t *TextLineReader::CurrentLine(uint32_t &length) const
{
    length = lineLength;
    return lineLength ? line : nullptr;
}

} // namespace oa2
