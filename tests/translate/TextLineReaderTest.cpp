// Line reading over a byte range: line ends, chunk headers, the 512-byte
// limit, and the last byte of a stream.
#include "translate/TextLineReader.h"

#include "host/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace oa2 {
namespace {

using Bytes = std::vector<uint8_t>;

struct Row {
    const char *name;
    Bytes stream;
    int32_t start, end;
    int32_t result;
    Bytes line;
    int32_t positionAfter;
};

Bytes Repeated(size_t count, uint8_t byte, Bytes tail = {})
{
    Bytes bytes(count, byte);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

TEST(TextLineReaderTest, SplitsLinesAndDropsChunkHeaders)
{
    const Row rows[] = {
        {"line end consumed", {0x41, 0x42, 0x0D, 0x0A, 0x43}, 0, 5, 1, {0x41, 0x42}, 4},
        {"chunk header vanishes", {0x41, 0xF0, 0x04, 0x00, 0x10, 0x42, 0x0D, 0x0A}, 0, 8, 1, {0x41, 0x42}, 8},
        {"1A at the start is an empty line", {0x1A, 0x41}, 0, 2, 1, {}, 1},
        {"1A ends a line", {0x41, 0x1A, 0x42}, 0, 3, 1, {0x41}, 2},
        {"lone 0D stays", {0x0D, 0x41, 0x0D, 0x0A}, 0, 4, 1, {0x0D, 0x41}, 4},
        {"lone 0A stays", {0x0A, 0x41, 0x0D, 0x0A}, 0, 4, 1, {0x0A, 0x41}, 4},
        {"position at the end", {0x41, 0x42}, 2, 2, 1, {}, 2},
        {"range ends mid-line", {0x41, 0x42, 0x43, 0x0D, 0x0A}, 0, 2, 1, {0x41, 0x42}, 2},
        {"line end straddles the range end", {0x41, 0x0D, 0x0A, 0x43}, 0, 2, 1, {0x41}, 3},
        {"starts inside", {0x41, 0x0D, 0x0A, 0x43, 0x44, 0x0D, 0x0A}, 3, 7, 1, {0x43, 0x44}, 7},
        // A last line without a line end, where the stream ends right after
        // the range: the last byte arrives alone and pairs with 0.
        {"last byte of the stream", {0x41, 0x42}, 0, 2, 1, {0x41, 0x42}, 2},
        {"last byte 0D of the stream", {0x41, 0x0D}, 0, 2, 1, {0x41, 0x0D}, 2},
        {"range past the stream's end", {0x41}, 0, 3, 0, {0x41}, 1},
        {"512 bytes fit", Repeated(512, 0x41, {0x0D, 0x0A}), 0, 514, 1, Repeated(512, 0x41), 514},
        {"513 bytes do not", Repeated(513, 0x41, {0x0D, 0x0A}), 0, 515, 0, Repeated(512, 0x41), 513},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        host::MemoryStream stream(row.stream);
        ReaderContext context;
        std::memset(&context, 0, sizeof context);
        context.inputStream = stream.Stream();
        TextLineReader reader(&context);
        int32_t position = row.start;
        EXPECT_EQ(reader.ReadTextLine(row.end, position), row.result);
        uint32_t length = 99;
        const uint8_t *line = reader.CurrentLine(length);
        EXPECT_EQ(Bytes(line, line + length), row.line);
        EXPECT_EQ(line == nullptr, row.line.empty());
        EXPECT_EQ(position, row.positionAfter);
    }
}

TEST(TextLineReaderTest, OnePositionedTwoByteReadPerPosition)
{
    host::MemoryStream stream(Bytes{0x41, 0x42, 0x43, 0x0D, 0x0A});
    ReaderContext context;
    std::memset(&context, 0, sizeof context);
    context.inputStream = stream.Stream();
    TextLineReader reader(&context);
    int32_t position = 0;
    ASSERT_EQ(reader.ReadTextLine(5, position), 1);
    EXPECT_EQ(stream.Counts().reads, 4u);
    EXPECT_EQ(stream.Counts().seeks, 4u);

    // An empty range reads nothing.
    ASSERT_EQ(reader.ReadTextLine(5, position), 1);
    EXPECT_EQ(stream.Counts().reads, 4u);
}

} // namespace
} // namespace oa2
