// SPDX-License-Identifier: Apache-2.0
// The table GetOLEInterface fills, one named stream at a time per root, and
// the read, seek and tell of the streams handed out.
#include "CompoundLibrary.h"
#include "GsfFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace oa2::test {
namespace {

// Drives the library's function table and the stream records it hands out, from loading the
// library to reading at the edges of a stream. Nearly every test writes this small set of streams
// with libgsf; "Small" and "A/one" lie below the 4,096-byte cutoff and "Large" above it, so both
// kinds of storage are read. Expected bytes come from calling Pattern again with the same count
// and seed, or from a whole read of the stream. Session supplies the host and base stream, whose
// block counts show what an open or close leaves behind.
std::vector<StreamContent> Streams()
{
    return {
        {"Small", Pattern(100, 1)},
        {"A/one", Pattern(300, 2)},
        {"Large", Pattern(9000, 3)},
        {"Empty", {}},
    };
}

TEST(StreamTest, OnlyTheSixOperationsAreFilled)
{
    void *library = dlopen(OA2_CFB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<GetOLEInterfaceFn>(dlsym(library, OA2_CFB_ENTRY_NAME));
    ASSERT_NE(entry, nullptr);
    // Plain pointers stand in for the table so that each slot can be examined by its index,
    // whatever its function type.
    void *slots[sizeof(OLEInterface) / sizeof(void *)];
    static_assert(sizeof slots == 22 * sizeof(void *));
    // A non-null fill makes an untouched slot visible: the entry has to write null into the
    // sixteen slots it does not offer, not just skip them.
    std::memset(slots, 0x5A, sizeof slots); // whatever the reader's table held before
    entry(reinterpret_cast<OLEInterface *>(slots));
    for (std::size_t slot = 0; slot < 22; ++slot) {
        SCOPED_TRACE(slot);
        const bool filled = slot == 0 || slot == 2 || slot == 8 || slot == 10 || slot == 11 || slot == 12;
        EXPECT_EQ(slots[slot] != nullptr, filled);
    }
    dlclose(library);
}

TEST(StreamTest, NullHandlesAndStreamsAreRefused)
{
    const OLEInterface &ole = Ole();
    host::Host host;
    EXPECT_EQ(ole.OpenStorage(nullptr, host.Allocator()), nullptr);
    host::MemoryStream base(GsfWrite(Streams(), 512));
    EXPECT_EQ(ole.OpenStorage(base.Stream(), nullptr), nullptr);
    // Only this copy of the record loses its read function; the base stream's own record stays
    // whole.
    InputStream noRead = *base.Stream();
    noRead.read = nullptr;
    EXPECT_EQ(ole.OpenStorage(&noRead, host.Allocator()), nullptr);
    EXPECT_EQ(ole.OpenStream(nullptr, "Small"), 0);
    EXPECT_EQ(ole.CloseStream(nullptr, "Small"), 0);
    EXPECT_EQ(ole.GetStream(nullptr), nullptr);
    EXPECT_EQ(ole.GetBaseStream(nullptr), nullptr);
    ole.CloseStorage(nullptr);
    // The refused opens had an allocator or a stream to work with, yet none may have kept a block.
    EXPECT_EQ(host.LiveBlocks(), 0u);
}

TEST(StreamTest, OneNamedStreamAtATime)
{
    Session session(GsfWrite(Streams(), 512));
    ASSERT_NE(session.Root(), nullptr);
    const OLEInterface &ole = Ole();
    EXPECT_EQ(ole.GetBaseStream(session.Root()), session.Base().Stream());
    EXPECT_EQ(session.Stream(), nullptr); // nothing opened yet
    const std::size_t storageBlocks = session.Host().LiveBlocks();

    ASSERT_TRUE(session.Open("Small"));
    InputStream *first = session.Stream();
    ASSERT_NE(first, nullptr);
    const Bytes small = Pattern(100, 1);
    EXPECT_EQ(ReadAt(first, 10, 5), Bytes(small.begin() + 10, small.begin() + 15));
    const std::size_t withStream = session.Host().LiveBlocks();

    // A second open replaces the first, which leaves nothing behind.
    ASSERT_TRUE(session.Open("A/one"));
    InputStream *second = session.Stream();
    ASSERT_NE(second, nullptr);
    // The position belongs to the newly opened stream: the read of "Small" had left its own at 15.
    EXPECT_EQ(second->tell(second), 0u);
    EXPECT_EQ(session.ReadAll(), Pattern(300, 2));
    EXPECT_EQ(session.Host().LiveBlocks(), withStream);

    EXPECT_FALSE(session.CloseStream("Small")); // not the open one
    EXPECT_FALSE(session.CloseStream("Missing"));
    EXPECT_NE(session.Stream(), nullptr);
    // "one" is not at the root, so the search below it finds "A/one". Closing goes by the stream a
    // name leads to, not by the spelling used to open it.
    EXPECT_TRUE(session.CloseStream("one")); // the same stream by another name
    EXPECT_EQ(session.Stream(), nullptr);
    EXPECT_FALSE(session.CloseStream("A/one"));
    // The closed stream's sector chain is kept, for entering it again.
    EXPECT_EQ(session.Host().LiveBlocks(), storageBlocks + 1);

    // A record kept past its close reads nothing.
    uint8_t byte;
    // The call goes through the closed stream's own record, so that memory has to stay valid while
    // the storage is open.
    EXPECT_EQ(second->read(second, &byte, 1), 0);
    EXPECT_EQ(second->seek(second, 0, OA2_SEEK_START), 0);

    // A failed open leaves no stream open.
    ASSERT_TRUE(session.Open("Large"));
    EXPECT_FALSE(session.Open("Missing"));
    EXPECT_EQ(session.Stream(), nullptr);
    // Still a single block above the bare storage, though several streams have been opened and
    // closed by now: kept chains do not pile up.
    EXPECT_EQ(session.Host().LiveBlocks(), storageBlocks + 1);

    // Closing the storage with a stream open gives everything back.
    ASSERT_TRUE(session.Open("Large"));
    session.CloseStorage();
    EXPECT_EQ(session.Host().LiveBlocks(), 0u);
    EXPECT_TRUE(session.Host().Faults().empty());
}

TEST(StreamTest, SeekReadAndTellAtTheEdges)
{
    // Not zero, so that a refused seek, which must leave the position alone, can be told from one
    // that went to the start.
    constexpr uint32_t kStart = 7; // where each row begins
    struct Row {
        const char *name;
        uint32_t offset;
        int32_t origin;
        int32_t seekResult;
        uint32_t tellAfter;
        int32_t count;
        int32_t delivered;
    };
    auto rowsFor = [](uint32_t size) {
        // Expected results follow from the size. For 100 bytes, seeking to 97 and asking for
        // 100000 delivers 3. Adding 0xFFFFFFFF to the end would pass 32 bits, so that seek fails,
        // the position stays at 7 and the read delivers bytes 7 to 16. A seek past the end that
        // fits in 32 bits succeeds, and reads there deliver nothing.
        return std::vector<Row>{
            {"inside", 50, OA2_SEEK_START, 1, 50, 10, 10},
            {"the end, by origin 2", 0, OA2_SEEK_END, 1, size, 10, 0},
            {"three before the end", size - 3, OA2_SEEK_START, 1, size - 3, 100000, 3},
            {"past the end, by origin 0", 0xFFFF0000u, OA2_SEEK_START, 1, 0xFFFF0000u, 10, 0},
            {"past the end, by origin 2", 5, OA2_SEEK_END, 1, size + 5, 10, 0},
            {"beyond 32 bits", 0xFFFFFFFFu, OA2_SEEK_END, 0, kStart, 10, 10},
            {"origin 1 is not offered", 1, 1, 0, kStart, 10, 10},
            {"nothing asked", 0, OA2_SEEK_START, 1, 0, 0, 0},
            {"a negative count", 0, OA2_SEEK_START, 1, 0, -4, 0},
        };
    };
    Session session(GsfWrite(Streams(), 512));
    for (const char *name : {"Small", "Large"}) {
        ASSERT_TRUE(session.Open(name));
        InputStream *stream = session.Stream();
        const Bytes content = session.ReadAll();
        const uint32_t size = uint32_t(content.size());
        for (const Row &row : rowsFor(size)) {
            SCOPED_TRACE(std::string(name) + ": " + row.name);
            ASSERT_EQ(stream->seek(stream, kStart, OA2_SEEK_START), 1);
            EXPECT_EQ(stream->seek(stream, row.offset, row.origin), row.seekResult);
            EXPECT_EQ(stream->tell(stream), row.tellAfter);
            // One byte more than asked for, so a guard byte remains even after a full read; a
            // negative count still gets a buffer of one.
            Bytes buffer(std::size_t(std::max(row.count, 0)) + 1, 0xEE);
            const int32_t delivered = stream->read(stream, buffer.data(), row.count);
            ASSERT_EQ(delivered, row.delivered);
            // Past the end, tellAfter would put the iterator outside content, so bytes are
            // compared only when some were delivered.
            if (delivered > 0) {
                EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + delivered,
                                       content.begin() + std::ptrdiff_t(row.tellAfter)));
            }
            // The index is valid because the assertion above has fixed delivered to the row's
            // value, which is neither negative nor above the count.
            EXPECT_EQ(buffer[std::size_t(delivered)], 0xEE); // nothing written beyond
            EXPECT_EQ(stream->tell(stream), row.tellAfter + uint32_t(delivered));
        }
        uint8_t byte;
        EXPECT_EQ(stream->read(stream, nullptr, 1), 0);
        EXPECT_EQ(stream->read(stream, &byte, 0), 0);
    }
}

TEST(StreamTest, AnEmptyStreamOpensAndHoldsNothing)
{
    Session session(GsfWrite(Streams(), 4096));
    ASSERT_TRUE(session.Open("Empty"));
    InputStream *stream = session.Stream();
    // With no bytes, start and end coincide, and seeking to the end must still succeed rather than
    // count as out of range.
    ASSERT_EQ(stream->seek(stream, 0, OA2_SEEK_END), 1);
    EXPECT_EQ(stream->tell(stream), 0u);
    EXPECT_EQ(ReadAt(stream, 0, 10), Bytes());
    // Closing compares names without regard to case, as opening does.
    EXPECT_TRUE(session.CloseStream("EMPTY"));
}

} // namespace
} // namespace oa2::test
