// SPDX-License-Identifier: Apache-2.0
// Read, seek and tell of the memory and file streams, through the C record
// as the reader calls them, and the file stream's window cache.
#include "host/FileStream.h"
#include "host/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using oa2::host::FileStream;
using oa2::host::MemoryStream;
using oa2::host::StreamCounts;

namespace {

std::vector<uint8_t> Pattern(std::size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + i / 251);
    return bytes;
}

// A file in the test's temporary folder, removed at the end.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t> &bytes)
    {
        static int serial = 0;
        path_ = ::testing::TempDir() + "oa2_stream_" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

// Either stream kind behind one face, so each case runs on both.
struct AnyStream {
    std::unique_ptr<MemoryStream> memory;
    std::unique_ptr<FileStream> file;
    InputStream *Record() { return memory ? memory->Stream() : file->Stream(); }
    const StreamCounts &Counts() const { return memory ? memory->Counts() : file->Counts(); }
};

struct StreamKind {
    const char *name;
    std::size_t window; // 0: a memory stream
};
constexpr StreamKind kKinds[] = {{"memory", 0},
                                 {"file, default window", FileStream::kDefaultWindow},
                                 {"file, 4-byte window", 4},
                                 {"file, 1-byte window", 1}};

AnyStream Make(const StreamKind &kind, const std::vector<uint8_t> &bytes, const TempFile &file)
{
    AnyStream stream;
    if (kind.window == 0) {
        stream.memory = std::make_unique<MemoryStream>(bytes);
    } else {
        std::string error;
        stream.file = FileStream::Open(file.Path(), error, kind.window);
        EXPECT_TRUE(stream.file) << error;
    }
    return stream;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t> &bytes, std::size_t from, std::size_t count)
{
    return {bytes.begin() + long(from), bytes.begin() + long(from + count)};
}

} // namespace

TEST(StreamTest, SeekReadTellOnBothKinds)
{
    struct Row {
        const char *name;
        uint32_t offset;
        int32_t origin;
        int32_t seekResult;
        int32_t count;
        int32_t delivered; // bytes, starting at the position the seek gave
        uint32_t tellAfter;
    };
    // The stream holds 10 bytes.
    const Row rows[] = {
        {"read from the start", 0, OA2_SEEK_START, 1, 4, 4, 4},
        {"read in the middle", 3, OA2_SEEK_START, 1, 5, 5, 8},
        {"the whole stream", 0, OA2_SEEK_START, 1, 10, 10, 10},
        {"short read at the end", 7, OA2_SEEK_START, 1, 5, 3, 10},
        {"read at the end", 10, OA2_SEEK_START, 1, 2, 0, 10},
        {"seek to the end", 0, OA2_SEEK_END, 1, 1, 0, 10},
        {"seek beyond the end", 15, OA2_SEEK_START, 1, 2, 0, 15},
        {"from the end, forward", 3, OA2_SEEK_END, 1, 2, 0, 13},
        {"zero count", 2, OA2_SEEK_START, 1, 0, 0, 2},
        {"negative count", 2, OA2_SEEK_START, 1, -1, 0, 2},
        {"unknown origin fails, position kept", 3, 1, 0, 2, 2, 2},
        {"target beyond 32 bits fails", 0xFFFFFFFFu, OA2_SEEK_END, 0, 2, 2, 2},
    };
    const std::vector<uint8_t> bytes = Pattern(10);
    const TempFile file(bytes);
    for (const StreamKind &kind : kKinds) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(kind.name) + ": " + row.name);
            AnyStream stream = Make(kind, bytes, file);
            InputStream *record = stream.Record();
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->tell(record), 0u);
            EXPECT_EQ(record->seek(record, row.offset, row.origin), row.seekResult);
            const uint32_t from = record->tell(record);
            std::vector<uint8_t> out(row.count > 0 ? std::size_t(row.count) : 1, 0xEE);
            EXPECT_EQ(record->read(record, out.data(), row.count), row.delivered);
            out.resize(std::size_t(row.delivered));
            EXPECT_EQ(out, Slice(bytes, from, std::size_t(row.delivered)));
            EXPECT_EQ(record->tell(record), row.tellAfter);
            EXPECT_EQ(stream.Counts().seeks, 1u);
            EXPECT_EQ(stream.Counts().reads, 1u);
            EXPECT_EQ(stream.Counts().bytesRead, uint64_t(row.delivered));
        }
    }
}

TEST(StreamTest, ReadsAcrossWindowsDeliverTheFileInOrder)
{
    // Reads of many sizes from a file that spans several windows, each
    // checked against the bytes written.
    const std::vector<uint8_t> bytes = Pattern(1000);
    const TempFile file(bytes);
    for (std::size_t window : {std::size_t(16), std::size_t(64), std::size_t(999), std::size_t(4096)}) {
        SCOPED_TRACE("window " + std::to_string(window));
        std::string error;
        auto stream = FileStream::Open(file.Path(), error, window);
        ASSERT_TRUE(stream) << error;
        InputStream *record = stream->Stream();
        std::vector<uint8_t> seen;
        std::size_t size = 1;
        while (seen.size() < bytes.size()) {
            std::vector<uint8_t> out(size);
            const int32_t got = record->read(record, out.data(), int32_t(size));
            ASSERT_GT(got, 0);
            seen.insert(seen.end(), out.begin(), out.begin() + got);
            size = size * 3 % 97 + 1; // 1, 4, 13, 40, 24, ... straddles every kind of boundary
        }
        EXPECT_EQ(seen, bytes);
        // Reading back from the middle of a window after the stream has moved on.
        ASSERT_EQ(record->seek(record, 15, OA2_SEEK_START), 1);
        uint8_t pair[2];
        ASSERT_EQ(record->read(record, pair, 2), 2);
        EXPECT_EQ(pair[0], bytes[15]);
        EXPECT_EQ(pair[1], bytes[16]);
        // Pair reads walking backwards, each just below the window the last
        // one filled.
        for (std::size_t at = bytes.size() - 2; at + 1 > 0; --at) {
            ASSERT_EQ(record->seek(record, uint32_t(at), OA2_SEEK_START), 1);
            ASSERT_EQ(record->read(record, pair, 2), 2);
            ASSERT_EQ(pair[0], bytes[at]) << at;
            ASSERT_EQ(pair[1], bytes[at + 1]) << at;
        }
    }
}

TEST(StreamTest, SmallReadsInsideTheWindowMakeNoSystemCall)
{
    // The reader's pattern: a seek and a two-byte read per step.
    const std::vector<uint8_t> bytes = Pattern(200 * 1024);
    const TempFile file(bytes);
    std::string error;
    auto stream = FileStream::Open(file.Path(), error);
    ASSERT_TRUE(stream) << error;
    InputStream *record = stream->Stream();
    for (uint32_t at = 0; at + 2 <= FileStream::kDefaultWindow; at += 2) {
        ASSERT_EQ(record->seek(record, at, OA2_SEEK_START), 1);
        uint8_t pair[2];
        ASSERT_EQ(record->read(record, pair, 2), 2);
        ASSERT_EQ(pair[1], bytes[at + 1]);
    }
    EXPECT_EQ(stream->Counts().systemReads, 1u);
    EXPECT_EQ(stream->Counts().reads, FileStream::kDefaultWindow / 2);

    // A read that straddles into the next window costs one more.
    ASSERT_EQ(record->seek(record, FileStream::kDefaultWindow - 1, OA2_SEEK_START), 1);
    uint8_t pair[2];
    ASSERT_EQ(record->read(record, pair, 2), 2);
    EXPECT_EQ(pair[0], bytes[FileStream::kDefaultWindow - 1]);
    EXPECT_EQ(pair[1], bytes[FileStream::kDefaultWindow]);
    EXPECT_EQ(stream->Counts().systemReads, 2u);
}

// A read that jumps away from the window fetches one small block, as a
// walk over chunk headers does; reading on from there fetches a whole
// window again.
TEST(StreamTest, AJumpFetchesABlockAndReadingOnAWindow)
{
    const std::vector<uint8_t> bytes = Pattern(400 * 1024);
    const TempFile file(bytes);
    std::string error;
    auto stream = FileStream::Open(file.Path(), error);
    ASSERT_TRUE(stream) << error;
    InputStream *record = stream->Stream();
    struct Step {
        uint32_t at;
        int32_t count;
        uint64_t systemReads; // after the read
    };
    const uint32_t jump = 150000;     // in the block 147456..151552
    const uint32_t blockEnd = 151552; // reading on from here
    const Step steps[] = {
        {0, 2, 1},                                    // the first read gets a whole window
        {jump, 4, 2},                                 // far from it: a block
        {jump + 1000, 2, 2},                          // inside the block
        {blockEnd + FileStream::kReadOnSlack, 2, 3},  // reading on: a whole window
        {blockEnd + 60000, 2, 3},                     // inside that window
        {blockEnd + 60000 + 8000, 8, 4},              // a jump past its end: a block
        {blockEnd + 60000 + 8000 + 4096 + 100, 2, 5}, // past that block's end: a block
        {4096 + FileStream::kSparseBlock, 2, 6},      // back near the start
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.at);
        ASSERT_EQ(record->seek(record, step.at, OA2_SEEK_START), 1);
        uint8_t out[8];
        ASSERT_EQ(record->read(record, out, step.count), step.count);
        EXPECT_EQ(std::vector<uint8_t>(out, out + step.count),
                  std::vector<uint8_t>(bytes.begin() + step.at, bytes.begin() + step.at + step.count));
        EXPECT_EQ(stream->Counts().systemReads, step.systemReads);
    }
}

// A read that runs on past the window's end gets a window that holds its
// start too, so that the reader, going back to where its last block began,
// reads nothing again.
TEST(StreamTest, ReadingOnKeepsTheStartOfTheReadThatRanOn)
{
    const std::vector<uint8_t> bytes = Pattern(400 * 1024);
    const TempFile file(bytes);
    std::string error;
    auto stream = FileStream::Open(file.Path(), error);
    ASSERT_TRUE(stream) << error;
    InputStream *record = stream->Stream();
    const uint32_t window = uint32_t(FileStream::kDefaultWindow);
    const uint32_t straddling = window - 1000; // 1,000 bytes before the first window's end
    const uint32_t starts[] = {0, straddling, straddling + 10, straddling};
    const uint64_t reads[] = {1, 2, 2, 2};
    for (std::size_t i = 0; i < std::size(starts); ++i) {
        SCOPED_TRACE(starts[i]);
        ASSERT_EQ(record->seek(record, starts[i], OA2_SEEK_START), 1);
        uint8_t out[2048];
        ASSERT_EQ(record->read(record, out, int32_t(sizeof out)), int32_t(sizeof out));
        EXPECT_EQ(std::vector<uint8_t>(out, out + sizeof out),
                  std::vector<uint8_t>(bytes.begin() + starts[i], bytes.begin() + starts[i] + sizeof out));
        EXPECT_EQ(stream->Counts().systemReads, reads[i]);
    }
}

TEST(StreamTest, FileOpenFailuresSayWhy)
{
    struct Row {
        const char *name;
        std::string path;
        const char *reason;
    };
    const Row rows[] = {
        {"missing file", ::testing::TempDir() + "oa2_no_such_file", "No such file"},
        {"directory", ::testing::TempDir(), "is a directory"},
        {"not a regular file", "/dev/null", "not a regular file"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        EXPECT_FALSE(FileStream::Open(row.path, error));
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
    }
}
