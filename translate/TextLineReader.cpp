// Line reading: one positioned two-byte read per position.
#include "translate/TextLineReader.h"

#include "reader/HostServices.h"

#include <cstring>

namespace oa2 {

TextLineReader::TextLineReader(ReaderContext *readerContext) : StructureReader(readerContext), lineLength(0)
{
    std::memset(line, 0, sizeof line);
    std::memset(pair, 0, sizeof pair);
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
        // One positioned two-byte read per position. Where the stream ends
        // right after the position only one byte arrives; it pairs with 0,
        // so a last line without a line end is still read.
        if (!stream || !SeekStream(stream, static_cast<uint32_t>(at), OA2_SEEK_START)) {
            result = false;
            break;
        }
        pair[0] = 0;
        pair[1] = 0;
        if (stream->read(stream, pair, sizeof pair) < 1) {
            result = false;
            break;
        }
        const uint8_t first = pair[0], second = pair[1];
        if (first == 0x0D && second == 0x0A) {
            at += 2;
            break;
        }
        if (first == 0xF0 && second == 0x04) {
            at += 4;
            continue;
        }
        at += 1;
        if (first == 0x1A)
            break;
        if (length == LineCapacity) {
            result = false;
            break;
        }
        line[length++] = first;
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
