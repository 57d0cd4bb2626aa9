// SPDX-License-Identifier: Apache-2.0
// The most one fill call can write: the setup bytes and one text step, with
// a page that cannot be touched right after the bound. Worst-case documents
// fill the buffer exactly to it.
#include "tests/reader/ReaderSession.h"

#include "tests/builders/PlainDocument.h"

#include <sys/mman.h>
#include <unistd.h>

namespace oa2::readertest {
namespace {

using namespace testdoc;

// A buffer whose last usable byte sits right before a PROT_NONE page.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t bytes) : usable(bytes)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t pages = (usable + page - 1) / page;
        mappedBytes = (pages + 1) * page;
        mapped = static_cast<uint8_t *>(
            mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(mapped, MAP_FAILED);
        guard = mapped + pages * page;
        EXPECT_EQ(mprotect(guard, page, PROT_NONE), 0);
    }
    ~GuardedBuffer() { munmap(mapped, mappedBytes); }
    uint8_t *Start() const { return guard - usable; }

private:
    size_t usable;
    size_t mappedBytes = 0;
    uint8_t *mapped = nullptr;
    uint8_t *guard = nullptr;
};

// A line of paragraph ends: each EF A0 writes 23 bytes, the most per byte.
std::vector<uint8_t> ParagraphEnds(size_t count)
{
    std::vector<uint8_t> line;
    for (size_t i = 0; i < count; ++i)
        line.insert(line.end(), {0xEF, 0xA0});
    return line;
}

// One text step of the most: a paragraph start, a line that leaves 2,047
// bytes written and 254 pending, and a line of 256 paragraph ends, whose
// first flushes the pending run just before it.
std::vector<TextPiece> WorstStep()
{
    // 18 + 88 * 23 + 5 = 2,047 bytes, then 127 characters pending.
    std::vector<uint8_t> first = ParagraphEnds(88);
    first.insert(first.end(), {0xEF, 0xA1});
    first.insert(first.end(), 127, 'x');
    return {first, LineEnd(), ParagraphEnds(256), LineEnd()};
}

int32_t FillInto(ReaderSession &session, uint8_t *buffer, int32_t &status)
{
    int32_t count = -1;
    EXPECT_EQ(Entries().fillBuffer(session.context, buffer, &count, &status, nullptr), 0);
    return count;
}

TEST(OutputBoundTest, FirstCallFillsSetupAndOneStepExactly)
{
    std::vector<TextPiece> text = WorstStep();
    text.push_back("tail");
    ReaderSession session(PlainDocument().Text(text).Bytes());
    ASSERT_TRUE(session.Open());
    GuardedBuffer buffer(OA2_MIN_FILL_BUFFER);
    int32_t status = 0;
    EXPECT_EQ(FillInto(session, buffer.Start(), status), OA2_MIN_FILL_BUFFER);
    EXPECT_EQ(status, 1);
}

TEST(OutputBoundTest, LaterCallsFillOneStepExactly)
{
    // A first share that ends with nothing pending, then the worst step.
    std::vector<TextPiece> text = {ParagraphEnds(100), LineEnd()};
    for (const TextPiece &piece : WorstStep())
        text.push_back(piece);
    text.push_back("tail");
    ReaderSession session(PlainDocument().Text(text).Bytes());
    ASSERT_TRUE(session.Open());
    int32_t status = 0;
    {
        GuardedBuffer first(OA2_MIN_FILL_BUFFER);
        EXPECT_EQ(FillInto(session, first.Start(), status), OA2_SETUP_BYTES + 18 + 100 * 23);
        ASSERT_EQ(status, 1);
    }
    GuardedBuffer later(OA2_TEXT_STEP_MAX_BYTES);
    EXPECT_EQ(FillInto(session, later.Start(), status), OA2_TEXT_STEP_MAX_BYTES);
    EXPECT_EQ(status, 1);
}

} // namespace
} // namespace oa2::readertest
