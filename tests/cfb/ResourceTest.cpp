// SPDX-License-Identifier: Apache-2.0
// What the library costs its host: every block comes back, a refused
// allocation at any point fails cleanly, reads inside the cached sector make
// no base-stream call and no allocation, and documents on separate threads
// share nothing.
#include "CompoundLibrary.h"
#include "CompoundWriter.h"
#include "GsfFiles.h"
#include "StreamSets.h"

#include <gtest/gtest.h>

#include <thread>

namespace oa2::test {
namespace {

// Checks the library's use of its host through the counts of live blocks, allocation requests and
// base-stream calls that a Session's host and base stream keep. Files supplies the same streams in
// three layouts to the refusal and caching tests, while the thread test writes its own two files.
// Counts are taken as a baseline first and compared after the step under test, so the order of
// opening, counting and reading matters.
struct File {
    const char *name;
    Bytes bytes;
};

std::vector<File> Files()
{
    std::vector<StreamContent> streams = MiniAndRegularStreams();
    for (StreamContent &item : NestedStorages())
        streams.push_back(std::move(item));
    return {
        {"libgsf, 512-byte sectors", GsfWrite(streams, 512)},
        {"libgsf, 4,096-byte sectors", GsfWrite(streams, 4096)},
        {"DIFAT sectors", WriteCompound(streams, {9, TreeShape::Balanced, 300})},
    };
}

TEST(ResourceTest, RefusedAllocationsFailCleanly)
{
    for (const File &file : Files()) {
        for (const host::FailMode mode : {host::FailMode::Once, host::FailMode::FromNthOn}) {
            SCOPED_TRACE(std::string(file.name) + (mode == host::FailMode::Once ? ", once" : ", from then on"));
            // OpenStorage, refused at each of its requests in turn.
            uint64_t n = 1;
            // Each round refuses one later request in a fresh session, until a round ends with no
            // refusal because the open needed fewer than n. If opening made five requests, rounds
            // 1 to 5 would fail and round 6 would open and leave the loop.
            for (;; ++n) {
                // Opening is put off so that the refusal is armed before the first request is
                // made.
                Session session(file.bytes, Session::Opening::Later);
                session.Host().FailRequest(n, mode);
                const bool opened = session.OpenStorage();
                if (session.Host().FailedRequests() == 0) {
                    EXPECT_TRUE(opened);
                    break;
                }
                SCOPED_TRACE("request " + std::to_string(n));
                EXPECT_FALSE(opened);
                EXPECT_EQ(session.Host().LiveBlocks(), 0u);
                EXPECT_TRUE(session.Host().Faults().empty());
                // Bounds the sweep, which would otherwise run on if every round kept meeting a
                // refusal.
                ASSERT_LT(n, 100u);
            }
            EXPECT_GT(n, 3u); // the storage, its cache and tables: several requests

            // OpenStream, refused while another stream is open.
            for (const char *name : {"Larger", "Small", "A/B/two"}) {
                Session session(file.bytes);
                ASSERT_NE(session.Root(), nullptr);
                // Counted before "Large" is opened, so the comparison after the failed open also
                // requires that the stream it was to replace has been given back.
                const std::size_t storageBlocks = session.Host().LiveBlocks();
                ASSERT_TRUE(session.Open("Large"));
                session.Host().FailRequest(1, mode);
                EXPECT_FALSE(session.Open(name));
                EXPECT_EQ(session.Stream(), nullptr);
                EXPECT_EQ(session.Host().LiveBlocks(), storageBlocks);
                // Lifts the refusal, which in the FromNthOn mode would go on to hit the retry
                // below. The retry shows that the storage is still usable after a failed open.
                session.Host().FailRequest(0);
                EXPECT_TRUE(session.Content(name));
                session.CloseStorage();
                EXPECT_EQ(session.Host().LiveBlocks(), 0u);
            }
        }
    }
}

TEST(ResourceTest, ReadsInsideTheCachedSectorStayInMemory)
{
    for (const File &file : Files()) {
        // A regular stream's sector, and a mini stream's 64-byte sector.
        for (const auto &[name, span] : {std::pair<const char *, uint32_t>{"Larger", 512}, {"Small", 64}}) {
            SCOPED_TRACE(std::string(file.name) + ", " + name);
            Session session(file.bytes);
            ASSERT_TRUE(session.Open(name));
            InputStream *stream = session.Stream();
            // Brings the first sector into the cache before the counts are taken, so that loading
            // it is not charged to the loop.
            ASSERT_EQ(ReadAt(stream, 0, 2).size(), 2u);
            const host::StreamCounts before = session.Base().Counts();
            const uint64_t requests = session.Host().Requests();
            uint8_t pair[2];
            // Steps by one byte, so pairs overlap and the last one ends exactly at the span:
            // offset 510 for 512, 62 for 64. In the 4,096-byte file, 512 bytes are still within
            // one sector.
            for (uint32_t offset = 0; offset + 2 <= span; ++offset) {
                ASSERT_EQ(stream->seek(stream, offset, OA2_SEEK_START), 1);
                ASSERT_EQ(stream->read(stream, pair, 2), 2);
                ASSERT_EQ(stream->tell(stream), offset + 2);
            }
            EXPECT_EQ(session.Base().Counts().seeks, before.seeks);
            EXPECT_EQ(session.Base().Counts().reads, before.reads);
            EXPECT_EQ(session.Host().Requests(), requests);
        }
        // The next sector costs one seek and one read of the base stream.
        Session session(file.bytes);
        ASSERT_TRUE(session.Open("Larger"));
        InputStream *stream = session.Stream();
        ASSERT_EQ(ReadAt(stream, 0, 2).size(), 2u);
        const host::StreamCounts before = session.Base().Counts();
        // Offset 5000 lies outside the first sector for either size: it is in sector 9 of the
        // stream with 512-byte sectors and in sector 1 with 4,096-byte ones.
        ASSERT_EQ(ReadAt(stream, 5000, 2).size(), 2u);
        EXPECT_EQ(session.Base().Counts().seeks, before.seeks + 1);
        EXPECT_EQ(session.Base().Counts().reads, before.reads + 1);
    }
}

TEST(ResourceTest, DocumentsOnSeparateThreadsShareNothing)
{
    const std::vector<StreamContent> streams = ManyStreams();
    const Bytes files[] = {GsfWrite(streams, 512), GsfWrite(streams, 4096)};
    // One counter per thread: each thread writes its own element and the main thread reads them
    // after joining, so no lock is needed.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference and outlives the joins.
        threads.emplace_back([&, t] {
            Session session(files[t % 2]);
            // Starting points differ but the strides overlap, so threads 0 and 3 both read streams
            // 3, 6, 9 and on, from files of different sector sizes.
            for (std::size_t i = t; i < streams.size(); i += 3) {
                const std::optional<Bytes> content = session.Content(streams[i].path);
                if (!content || *content != streams[i].bytes)
                    ++mismatches[t];
            }
            session.CloseStorage();
            if (session.Host().LiveBlocks() != 0)
                ++mismatches[t];
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(mismatches.size(), 0));
}

} // namespace
} // namespace oa2::test
