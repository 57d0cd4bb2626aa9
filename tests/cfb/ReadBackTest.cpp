// SPDX-License-Identifier: Apache-2.0
// Every stream of compound files written by libgsf, and by the tests' own
// writer in the shapes libgsf does not write, reads back through the
// library byte for byte as libgsf's reader gives it: whole, in sequence,
// and through seeks and reads at random offsets.
#include "CompoundLibrary.h"
#include "CompoundWriter.h"
#include "FileImage.h"
#include "GsfFiles.h"
#include "StreamSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace oa2::test {
namespace {

std::vector<std::string> Paths(const std::vector<StreamContent> &streams)
{
    std::vector<std::string> paths;
    for (const StreamContent &item : streams)
        paths.push_back(item.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Reads the open stream to its end in steps of step bytes, without seeking.
Bytes ReadInSteps(InputStream *stream, int32_t step)
{
    Bytes all;
    Bytes chunk(std::size_t(step), 0);
    if (stream->seek(stream, 0, OA2_SEEK_START) != 1)
        return {};
    for (;;) {
        const int32_t delivered = stream->read(stream, chunk.data(), step);
        all.insert(all.end(), chunk.begin(), chunk.begin() + std::max(delivered, 0));
        if (delivered != step)
            return all;
    }
}

// Reads every stream through the library and compares it with what
// libgsf's reader gives; where libgsf's reader refuses the file
// (gsfReadsIt false) with what was written.
void ExpectReadsBack(const Bytes &file, const std::vector<StreamContent> &streams, bool gsfReadsIt = true)
{
    GsfReader gsf(file);
    if (gsfReadsIt) {
        ASSERT_TRUE(gsf.Ok());
        std::vector<std::string> listed = gsf.StreamPaths();
        std::sort(listed.begin(), listed.end());
        ASSERT_EQ(listed, Paths(streams)); // libgsf sees what was written
    }

    Session session(file);
    ASSERT_NE(session.Root(), nullptr);
    std::mt19937 random(20240601);
    const int32_t lengths[] = {1, 2, 3, 63, 64, 65, 511, 512, 513, 4095, 4096, 4097};
    for (const StreamContent &item : streams) {
        SCOPED_TRACE(item.path);
        GsfReader::Input input = gsfReadsIt ? gsf.Open(item.path) : nullptr;
        if (gsfReadsIt) {
            ASSERT_TRUE(input);
            ASSERT_EQ(GsfReader::ReadAt(input.get(), 0, item.bytes.size() + 1), item.bytes);
        }
        auto expected = [&](uint32_t offset, int32_t count) {
            if (input)
                return GsfReader::ReadAt(input.get(), offset, std::size_t(count));
            const std::size_t begin = std::min<std::size_t>(offset, item.bytes.size());
            const std::size_t end = std::min<std::size_t>(begin + std::size_t(count), item.bytes.size());
            return Bytes(item.bytes.begin() + std::ptrdiff_t(begin), item.bytes.begin() + std::ptrdiff_t(end));
        };
        const uint32_t size = uint32_t(item.bytes.size());

        ASSERT_TRUE(session.Open(item.path));
        InputStream *stream = session.Stream();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(session.ReadAll(), item.bytes);
        EXPECT_EQ(stream->tell(stream), size);
        EXPECT_EQ(ReadInSteps(stream, 61), item.bytes);

        std::uniform_int_distribution<uint32_t> offsets(0, size + 16);
        std::uniform_int_distribution<std::size_t> lengthPick(0, std::size(lengths));
        std::uniform_int_distribution<int32_t> anyLength(1, 20000);
        for (int op = 0; op < 200; ++op) {
            const uint32_t offset = offsets(random);
            const std::size_t pick = lengthPick(random);
            const int32_t count = pick < std::size(lengths) ? lengths[pick] : anyLength(random);
            const Bytes ours = ReadAt(stream, offset, count);
            ASSERT_EQ(ours, expected(offset, count)) << "offset " << offset << " count " << count;
            ASSERT_EQ(stream->tell(stream), offset + ours.size());
        }
        EXPECT_TRUE(session.CloseStream(item.path));
    }
    session.CloseStorage();
    EXPECT_EQ(session.Host().LiveBlocks(), 0u);
    EXPECT_TRUE(session.Host().Faults().empty());
}

struct StreamSet {
    const char *name;
    std::vector<StreamContent> (*streams)();
};

const StreamSet kSets[] = {
    {"mini and regular streams", MiniAndRegularStreams},
    {"nested storages", NestedStorages},
    {"many streams", ManyStreams},
    {"international names", InternationalNames},
};

// With 4,096-byte sectors and more than 128 of them, libgsf's writer lists
// one FAT sector more than the file holds (it counts as if sectors were 512
// bytes); the missing one would cover only sectors past the end. libgsf's
// own reader refuses such a file; ours reads it.
bool ListsOnlyPresentFatSectors(const Bytes &file)
{
    const FileImage image(file);
    for (uint32_t i = 0; i < image.Get32(kHeaderFatSectors) && i < 109; ++i)
        if (image.Get32(kHeaderDifat + 4 * i) >= image.SectorCount())
            return false;
    return true;
}

TEST(ReadBackTest, GsfWrittenFilesReadAsGsfReadsThem)
{
    for (const unsigned sectorSize : {512u, 4096u}) {
        for (const StreamSet &set : kSets) {
            SCOPED_TRACE(std::string(set.name) + ", sectors of " + std::to_string(sectorSize));
            const std::vector<StreamContent> streams = set.streams();
            const Bytes file = GsfWrite(streams, sectorSize);
            ExpectReadsBack(file, streams, ListsOnlyPresentFatSectors(file));
        }
    }
}

TEST(ReadBackTest, FatFoundThroughDifatSectors)
{
    const std::vector<StreamContent> streams = BeyondTheHeaderDifat();
    const FileImage image(GsfWrite(streams, 512));
    ASSERT_GT(image.Get32(kHeaderFatSectors), 109u);
    ASSERT_GT(image.Get32(kHeaderDifatSectors), 0u);
    ExpectReadsBack(image.Data(), streams);
}

TEST(ReadBackTest, OtherWritersShapesRead)
{
    struct Row {
        const char *name;
        CompoundLayout layout;
    };
    const Row rows[] = {
        {"balanced trees, version 3", {9, TreeShape::Balanced}},
        {"balanced trees, version 4", {12, TreeShape::Balanced}},
        {"left-leaning trees", {9, TreeShape::LeftChain}},
        {"right-leaning trees, version 4", {12, TreeShape::RightChain}},
        {"two DIFAT sectors, version 3", {9, TreeShape::Balanced, 300}},
        {"a DIFAT sector, version 4", {12, TreeShape::Balanced, 110}},
        {"last DIFAT sector linked to a free marker", {9, TreeShape::Balanced, 200, kFreeSector}},
        {"junk in the high half of version-3 sizes", {9, TreeShape::Balanced, 1, kEndOfChain, true}},
    };
    std::vector<StreamContent> streams = MiniAndRegularStreams();
    for (StreamContent &item : NestedStorages())
        streams.push_back(std::move(item));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const FileImage image(WriteCompound(streams, row.layout));
        if (row.layout.minimumFatSectors > 109) {
            ASSERT_GT(image.Get32(kHeaderDifatSectors), 0u);
        }
        ExpectReadsBack(image.Data(), streams);
    }
}

} // namespace
} // namespace oa2::test
