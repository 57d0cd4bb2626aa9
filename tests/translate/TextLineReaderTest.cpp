// SPDX-License-Identifier: Apache-2.0
// Line reading over a byte range: line ends, chunk headers, the 512-byte
// limit, the last byte of a stream, and block reads that give what one
// two-byte read per position gives.
#include "translate/TextLineReader.h"

#include "host/MemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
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

// A stream over bytes that can misbehave the way a damaged medium or a
// broken stream does. Reads of more than two bytes are the reader's block
// reads; pair reads are never disturbed by the block faults.
class FaultyStream {
public:
    enum Fault {
        None,
        StopsAt,        // reads deliver nothing from offset at on
        FailsAt,        // a read that would reach offset at fails, and scribbles
        SeekFailsAt,    // as StopsAt, and seeks to offset at or past it fail
        BlocksFailOnce, // every other block read fails
        BlocksFail,     // every block read fails
        BlocksHalf,     // a block read delivers half of what it asks
    };

    FaultyStream(Bytes content, Fault kind = None, uint32_t faultAt = 0)
        : bytes(std::move(content)), fault(kind), at(faultAt)
    {
        record.ownerSlots0[0] = this;
        record.read = [](InputStream *r, void *buffer, int32_t count) { return Self(r)->Read(buffer, count); };
        record.seek = [](InputStream *r, uint32_t offset, int32_t) { return Self(r)->Seek(offset); };
        record.tell = [](InputStream *r) { return Self(r)->position; };
    }
    FaultyStream(const FaultyStream &) = delete;
    FaultyStream &operator=(const FaultyStream &) = delete;

    InputStream *Stream() { return &record; }

    Bytes bytes;
    uint64_t reads = 0;

private:
    static FaultyStream *Self(InputStream *r) { return static_cast<FaultyStream *>(r->ownerSlots0[0]); }

    int32_t Seek(uint32_t offset)
    {
        if (fault == SeekFailsAt && offset >= at)
            return 0;
        position = offset;
        return 1;
    }

    int32_t Read(void *buffer, int32_t count)
    {
        ++reads;
        auto *out = static_cast<uint8_t *>(buffer);
        const bool block = count > 2;
        if ((fault == BlocksFail || (fault == BlocksFailOnce && (blockReads++ % 2 == 0))) && block) {
            std::memset(out, 0xEE, static_cast<size_t>(count));
            return -1;
        }
        uint64_t stop = std::min<uint64_t>(bytes.size(), uint64_t(position) + uint32_t(count));
        if (fault == FailsAt && stop > at) {
            std::memset(out, 0xEE, static_cast<size_t>(count));
            return -1;
        }
        if (fault == StopsAt || fault == SeekFailsAt)
            stop = std::min<uint64_t>(stop, at);
        if (fault == BlocksHalf && block)
            stop = std::min<uint64_t>(stop, uint64_t(position) + uint32_t(count) / 2);
        if (stop <= position)
            return 0;
        const uint32_t delivered = static_cast<uint32_t>(stop - position);
        std::memcpy(out, bytes.data() + position, delivered);
        position += delivered;
        return static_cast<int32_t>(delivered);
    }

    InputStream record{};
    Fault fault;
    uint32_t at;
    uint32_t position = 0;
    uint64_t blockReads = 0;
};

struct Step {
    bool result;
    Bytes line;
    int32_t position;
};

// The reference: one positioned two-byte read per position, a lone last
// byte paired with 0.
Step PairWalkLine(InputStream *stream, int32_t end, int32_t position)
{
    Bytes line;
    while (position < end) {
        uint8_t pair[2] = {0, 0};
        if (stream->seek(stream, static_cast<uint32_t>(position), OA2_SEEK_START) != 1 ||
            stream->read(stream, pair, 2) < 1)
            return {false, line, position};
        if (pair[0] == 0x0D && pair[1] == 0x0A)
            return {true, line, position + 2};
        if (pair[0] == 0xF0 && pair[1] == 0x04) {
            position += 4;
            continue;
        }
        position += 1;
        if (pair[0] == 0x1A)
            return {true, line, position};
        if (line.size() == TextLineReader::LineCapacity)
            return {false, line, position};
        line.push_back(pair[0]);
    }
    return {true, line, position};
}

// Lines from start until the range ends or a line fails, the way the text
// walk takes them; one reader for all of them when lines is given.
std::vector<Step> Walk(InputStream *stream, int32_t start, int32_t end, TextLineReader *lines)
{
    std::vector<Step> steps;
    int32_t position = start;
    do {
        Step step;
        if (lines) {
            step.result = lines->ReadTextLine(end, position);
            uint32_t length = 0;
            const uint8_t *line = lines->CurrentLine(length);
            step.line = Bytes(line, line + length);
            step.position = position;
        } else {
            step = PairWalkLine(stream, end, position);
            position = step.position;
        }
        steps.push_back(step);
        if (!step.result)
            break;
    } while (position < end);
    return steps;
}

struct Case {
    const char *name;
    Bytes stream;
    int32_t start, end;
    uint32_t block;
    FaultyStream::Fault fault;
    uint32_t faultAt;
};

// Both walks over the same stream bytes and faults, each on a stream of its
// own; the block walk with one reader throughout, so blocks carry over from
// line to line.
void ExpectSameWalk(const Case &c)
{
    FaultyStream reference(c.stream, c.fault, c.faultAt);
    FaultyStream blocks(c.stream, c.fault, c.faultAt);
    ReaderContext context;
    std::memset(&context, 0, sizeof context);
    context.inputStream = blocks.Stream();
    TextLineReader reader(&context);
    reader.LimitBlock(c.block);
    const std::vector<Step> expected = Walk(reference.Stream(), c.start, c.end, nullptr);
    const std::vector<Step> seen = Walk(blocks.Stream(), c.start, c.end, &reader);
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].result, expected[i].result);
        EXPECT_EQ(seen[i].line, expected[i].line);
        EXPECT_EQ(seen[i].position, expected[i].position);
    }
}

// Text with '#' '$' for F0 04 and '^' for 1A.
Bytes Text(const std::string &text)
{
    Bytes bytes;
    for (const char c : text)
        bytes.push_back(c == '^' ? 0x1A : c == '#' ? 0xF0 : c == '$' ? 0x04 : static_cast<uint8_t>(c));
    return bytes;
}

TEST(TextLineReaderTest, BlockReadsGiveThePairWalksLines)
{
    using F = FaultyStream;
    const Bytes lines = Text("abc\r\ndefg\r\nhi#$xyjk\r\nlmnop^qr\r\n");
    const Case cases[] = {
        {"whole blocks", lines, 0, 31, 64, F::None, 0},
        {"line end split across a block edge", Text("abc\r\nde"), 0, 7, 4, F::None, 0},
        {"chunk header split across a block edge", Text("abc#$xyde\r\n"), 0, 11, 4, F::None, 0},
        {"chunk header's length past the block", Text("ab#$xyde\r\n"), 0, 10, 4, F::None, 0},
        {"chunk header straddles the range end", Text("ab#$xyde\r\n"), 0, 3, 4, F::None, 0},
        {"line end straddles the range end", Text("a\r\nbc"), 0, 2, 16, F::None, 0},
        {"range ends before the stream", lines, 0, 8, 16, F::None, 0},
        {"range ends mid-line", lines, 3, 14, 16, F::None, 0},
        {"stream ends inside the last pair", Text("abc\r\nde"), 0, 7, 16, F::None, 0},
        {"stream ends after a lone 0D", Text("ab\r"), 0, 3, 16, F::None, 0},
        {"stream ends inside the last pair, small blocks", Text("abc\r\nde"), 0, 7, 2, F::None, 0},
        {"range past the stream's end", Text("ab"), 0, 5, 16, F::None, 0},
        {"range wholly past the stream's end", Text("ab"), 4, 9, 16, F::None, 0},
        {"position at the end", lines, 31, 31, 16, F::None, 0},
        {"position past the end", lines, 32, 31, 16, F::None, 0},
        {"position before offset 0", lines, -3, 8, 16, F::None, 0},
        {"line of 512 fits", Repeated(512, 'a', Text("\r\nb")), 0, 515, 64, F::None, 0},
        {"line of 513 fails", Repeated(513, 'a', Text("\r\nb")), 0, 516, 64, F::None, 0},
        {"line past 512 bytes across a chunk header",
         Text(std::string(300, 'a') + "#$xy" + std::string(215, 'b') + "\r\n"), 0, 521, 2048, F::None, 0},
        {"stream stops mid-range", lines, 0, 31, 8, F::StopsAt, 13},
        {"stream stops at a pair's second byte", lines, 0, 31, 64, F::StopsAt, 4},
        {"reads fail mid-range", lines, 0, 31, 8, F::FailsAt, 13},
        {"reads fail past the range", lines, 0, 8, 64, F::FailsAt, 9},
        {"reads fail right after the range", lines, 0, 8, 64, F::FailsAt, 8},
        {"seeks fail mid-range", lines, 0, 31, 8, F::SeekFailsAt, 13},
        {"every other block read fails", lines, 0, 31, 8, F::BlocksFailOnce, 0},
        {"block reads fail", lines, 0, 31, 8, F::BlocksFail, 0},
        {"block reads fail, range ends at the stream's end", lines, 0, 31, 64, F::BlocksFail, 0},
        {"block reads fall short", lines, 0, 31, 8, F::BlocksHalf, 0},
        {"block reads fall short at the stream's end", lines, 0, 31, 64, F::BlocksHalf, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameWalk(c);
    }
}

TEST(TextLineReaderTest, BlockReadsGiveThePairWalksLinesOnRandomStreams)
{
    // Bytes drawn mostly from those that build line ends, chunk headers and
    // 1A, with now and then a run long enough to pass a line's capacity.
    const uint8_t alphabet[] = {0x0D, 0x0A, 0xF0, 0x04, 0x1A, 0x41, 0x42, 0x82, 0xA0, 0x00, 0x0D, 0xF0};
    std::mt19937 random(20261224);
    auto below = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    for (int round = 0; round < 400; ++round) {
        Bytes bytes;
        const uint32_t size = below(3) == 0 ? below(2000) : below(120);
        while (bytes.size() < size) {
            if (below(40) == 0)
                bytes.insert(bytes.end(), 200 + below(400), 0x41);
            else
                bytes.push_back(alphabet[below(sizeof alphabet)]);
        }
        Case c{"random", bytes, 0, 0, 0, FaultyStream::None, 0};
        c.start = static_cast<int32_t>(below(size + 1)) - (below(20) == 0 ? 2 : 0);
        c.end = c.start + static_cast<int32_t>(below(size + 6));
        c.block = below(4) == 0 ? 2 + below(TextLineReader::BlockCapacity) : 2 + below(24);
        c.fault = static_cast<FaultyStream::Fault>(below(7));
        c.faultAt = below(size + 4);
        SCOPED_TRACE(testing::Message() << "round " << round << " size " << size << " range " << c.start << ".."
                                        << c.end << " block " << c.block << " fault " << c.fault << " at "
                                        << c.faultAt);
        ExpectSameWalk(c);
        if (HasFatalFailure())
            return;
    }
}

TEST(TextLineReaderTest, ReadsTheRangeInBlocks)
{
    // A range that ends where the stream does costs the block read and its
    // retry, and a pair read for the lone last byte, whatever its length.
    struct ReadsRow {
        const char *name;
        Bytes stream;
        int32_t end;
        uint64_t reads;
    } rows[] = {
        {"range ends before the stream", Repeated(500, 'a', Text("\r\nbc")), 502, 1},
        {"stream ends after the line end", Repeated(500, 'a', Text("\r\n")), 502, 2},
        {"stream ends after a lone last byte", Repeated(500, 'a'), 500, 3},
    };
    for (const ReadsRow &row : rows) {
        SCOPED_TRACE(row.name);
        FaultyStream stream(row.stream);
        ReaderContext context;
        std::memset(&context, 0, sizeof context);
        context.inputStream = stream.Stream();
        TextLineReader reader(&context);
        int32_t position = 0;
        reader.ReadTextLine(row.end, position);
        EXPECT_EQ(stream.reads, row.reads);
    }
}

TEST(TextLineReaderTest, NeverServesBytesReadBeforeTheStreamChanged)
{
    // The second line is read where the first block held other bytes: after
    // another stream became current, after the same stream record was made
    // current again (as a stream closed and another opened in its place
    // would be), and after the block was dropped.
    enum Change { OtherStream, SameRecordAgain, Dropped };
    for (const Change change : {OtherStream, SameRecordAgain, Dropped}) {
        SCOPED_TRACE(change);
        FaultyStream first(Text("ab\r\ncd\r\n"));
        FaultyStream second(Text("xy\r\nzw\r\n"));
        ReaderContext context;
        std::memset(&context, 0, sizeof context);
        SetInputStream(&context, first.Stream());
        TextLineReader reader(&context);
        int32_t position = 0;
        ASSERT_TRUE(reader.ReadTextLine(8, position));
        if (change == OtherStream) {
            SetInputStream(&context, second.Stream());
        } else {
            first.bytes = second.bytes;
            if (change == SameRecordAgain)
                SetInputStream(&context, first.Stream());
            else
                reader.DropBlock();
        }
        ASSERT_TRUE(reader.ReadTextLine(8, position));
        uint32_t length = 0;
        const uint8_t *line = reader.CurrentLine(length);
        EXPECT_EQ(Bytes(line, line + length), Text("zw"));
    }
}

} // namespace
} // namespace oa2
