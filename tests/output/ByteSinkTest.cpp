// SPDX-License-Identifier: Apache-2.0
// The file-descriptor sink: what reaches the file, and when.
#include "output/ByteSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using oa2::host::FdSink;

namespace {

long FileSize(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? long(info.st_size) : -1;
}

} // namespace

// Small writes are gathered into blocks of at least 256 KiB before they go
// to the file; a write larger than a block goes straight through.
TEST(ByteSinkTest, GathersSmallWritesIntoLargeBlocks)
{
    struct Row {
        const char *name;
        std::size_t piece;
        std::size_t pieces;
        long beforeFlush; // the file's size before Flush
    };
    const Row rows[] = {
        {"200 KiB in 1000-byte pieces", 1000, 200 * 1024 / 1000, 0},
        {"just under a block", 1024, 255, 0},
        {"one piece larger than a block", 300 * 1024, 1, 300 * 1024},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::FILE *file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        const int fd = ::fileno(file);
        std::string expected;
        {
            FdSink sink(fd, "the test file");
            ASSERT_TRUE(sink.Write("", 0)) << "nothing to write, before any buffer";
            const std::string piece(row.piece, 'x');
            for (std::size_t i = 0; i < row.pieces; ++i) {
                ASSERT_TRUE(sink.Write(piece));
                expected += piece;
            }
            EXPECT_EQ(FileSize(fd), row.beforeFlush);
            ASSERT_TRUE(sink.Flush());
            EXPECT_EQ(FileSize(fd), long(expected.size()));
        }
        std::string read(expected.size(), '\0');
        ASSERT_EQ(::pread(fd, &read[0], read.size(), 0), ssize_t(read.size()));
        EXPECT_EQ(read, expected);
        std::fclose(file);
    }
}

// Bytes written in place through Reserve and Commit take their turn with
// those of Write, across block flushes and for room larger than a block;
// only what was committed arrives, however much room was asked for.
TEST(ByteSinkTest, ReservedRoomKeepsItsPlaceAmongWrites)
{
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int fd = ::fileno(file);
    std::string expected;
    {
        FdSink sink(fd, "the test file");
        const std::size_t sizes[] = {10, 4000, 100 * 1024, 300 * 1024, 7, 200 * 1024, 1};
        char fill = 'a';
        for (std::size_t size : sizes) {
            const std::string piece(size / 3, fill++);
            ASSERT_TRUE(sink.Write(piece));
            expected += piece;
            char *room = sink.Reserve(size);
            ASSERT_NE(room, nullptr);
            const std::size_t used = size / 2;
            std::fill(room, room + used, fill++);
            expected.append(used, room[0]);
            ASSERT_TRUE(sink.Commit(room + used));
        }
        ASSERT_TRUE(sink.Flush());
    }
    std::string read(expected.size() + 1, '\0');
    ASSERT_EQ(::pread(fd, &read[0], read.size(), 0), ssize_t(expected.size()));
    read.resize(expected.size());
    EXPECT_EQ(read, expected);
    std::fclose(file);
}
