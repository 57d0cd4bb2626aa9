// SPDX-License-Identifier: Apache-2.0
// The document setup tokens written from the header: paper size and
// orientation, page positions, the setup flag and the default font size.
#include "decode/FormatBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace oa2 {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads a little-endian value, so C2 2E 00 00 gives 0x2EC2 = 11970. Indexing is unchecked: offset
// + 3 must lie within bytes.
uint32_t U32At(const Bytes &bytes, size_t offset)
{
    // Each byte is widened before its shift; a plain uint8_t would promote to signed int, which a
    // top byte of 0x80 or more overflows when shifted by 24.
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

class FormatBaseTest : public ::testing::Test {
protected:
    FormatBaseTest() { std::memset(&context, 0, sizeof context); }

    // Replaces the whole header: offsets not listed become zero, so nothing carries over from an
    // earlier row and a row names just the bytes it depends on.
    void SetHeader(const std::map<uint32_t, uint8_t> &bytes)
    {
        std::memset(&context.header, 0, sizeof context.header);
        for (const auto &[offset, value] : bytes)
            context.header.bytes[offset] = value;
    }

    // Call after SetHeader, as the tokens come from the fixture's context. EmitPageSetup advances
    // cursor, which then marks the end of the written bytes; the rest of the buffer is
    // uninitialised and is not copied.
    Bytes WriteSetup()
    {
        FormatBase format(&context);
        uint8_t buffer[128];
        uint8_t *cursor = buffer;
        format.EmitPageSetup(cursor);
        return Bytes(buffer, cursor);
    }

    ReaderContext context;
};

// Offsets of fields within the 66 setup bytes.
constexpr size_t kFlag = 9 + 5;
// The third token starts at 9 + 6 = 15; five bytes of tag and length and four zero bytes precede
// the size.
constexpr size_t kFontSize = 15 + 9;
// The fourth token starts at 15 + 13 = 28, and one payload byte follows its tag and length.
constexpr size_t kWidth = 28 + 6;
constexpr size_t kHeight = kWidth + 4;
constexpr size_t kPosition1 = kHeight + 4;
constexpr size_t kPosition2 = kPosition1 + 4;
constexpr size_t kPosition3 = kPosition2 + 4;

TEST_F(FormatBaseTest, SetupTokensInOrderWithTheirLayout)
{
    // Positions combine bytes scaled by 57 with line counts scaled by 576: 10 * 57 + 1 * 576 =
    // 1146, 20 * 57 = 1140, and (40 - 0) * 576 + 1146 = 24186.
    SetHeader({{96, 0x00},
               {97, 0x14},
               {98, 0x00},
               {99, 0x0A},
               {2, 1},
               {3, 0},
               {117, 40},
               {92, 3},
               {95, 1},
               {62, 1},
               {90, 2},
               {142, 0x20}});
    // Each length counts its own tag and length bytes, five in all, so the tokens add up to 9 + 6
    // + 13 + 38 = 66 bytes.
    const Bytes expected = {
        27,   9,    0,    0,    0,    51,   0,    0,    0,              // CharacterSet 51
        18,   6,    0,    0,    0,    1,                                // SetupFlag 1
        15,   13,   0,    0,    0,    0,    0,    0,    0, 12, 0, 0, 0, // FontSize 12
        16,   38,   0,    0,    0,    2,                                // PageLayout
        0xC2, 0x2E, 0,    0,    0x21, 0x42, 0,    0,                    // 11970 x 16929
        0x7A, 0x04, 0,    0,    0x74, 0x04, 0,    0,                    // 1146, 1140
        0x7A, 0x5E, 0,    0,    0x74, 0x04, 0,    0,                    // 24186, 1140
        0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF,                 // -2, -2
    };
    EXPECT_EQ(WriteSetup(), expected);
}

// Custom sizes scale by 57 too: 0x00D2 = 210 gives 11970 and 0x0129 = 297 gives 16929, the same as
// code 3. Byte 95 at 1 keeps width and height; the rows with 0 and 2 swap them.
TEST_F(FormatBaseTest, PaperSizesAndOrientation)
{
    struct Row {
        const char *name;
        std::map<uint32_t, uint8_t> header;
        uint32_t width, height;
    } rows[] = {
        {"code 3 upright", {{92, 3}, {95, 1}}, 11970, 16929},
        {"code 3 turned", {{92, 3}, {95, 0}}, 16929, 11970},
        {"code 8 as code 3", {{92, 8}, {95, 1}}, 11970, 16929},
        {"code 2", {{92, 2}, {95, 1}}, 14649, 20748},
        {"code 4", {{92, 4}, {95, 1}}, 8436, 11970},
        {"code 6", {{92, 6}, {95, 1}}, 5700, 8436},
        {"code 7", {{92, 7}, {95, 1}}, 16929, 23940},
        {"code 0 is the large default", {{92, 0}, {95, 1}}, 20748, 29355},
        {"code 1", {{92, 1}, {95, 1}}, 20748, 29355},
        {"code 9", {{92, 9}, {95, 1}}, 20748, 29355},
        {"code 5 custom, low byte first", {{92, 5}, {95, 1}, {130, 0xD2}, {131, 0}, {93, 0x29}, {94, 1}}, 11970, 16929},
        {"code 5 custom turned", {{92, 5}, {95, 2}, {130, 0xD2}, {131, 0}, {93, 0x29}, {94, 1}}, 16929, 11970},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SetHeader(row.header);
        const Bytes setup = WriteSetup();
        // Stops the test before U32At could read past a short result.
        ASSERT_EQ(setup.size(), 66u);
        EXPECT_EQ(U32At(setup, kWidth), row.width);
        EXPECT_EQ(U32At(setup, kHeight), row.height);
    }
}

// Bit 0x20 of byte 142 picks the second mapping; 0xDF sets every other bit and still gets the
// first. Rows without byte 90 leave it zero and expect the fallback size 9.
TEST_F(FormatBaseTest, FontSizeFlagAndPositions)
{
    struct Row {
        const char *name;
        std::map<uint32_t, uint8_t> header;
        uint32_t fontSize;
        uint8_t flag;
    } rows[] = {
        {"code 2, second mapping", {{90, 2}, {142, 0x20}}, 12, 0},
        {"code 2, first mapping", {{90, 2}, {142, 0xDF}}, 10, 0},
        {"code 1", {{90, 1}, {142, 0x20}}, 10, 0},
        {"code 3", {{90, 3}}, 7, 0},
        {"code 4, first mapping", {{90, 4}}, 9, 0},
        {"code 4, second mapping", {{90, 4}, {142, 0x20}}, 11, 0},
        {"other code", {{90, 77}, {142, 0x20}}, 9, 0},
        {"flag 1", {{62, 1}}, 9, 1},
        {"flag 2 passes on as 0", {{62, 2}}, 9, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SetHeader(row.header);
        const Bytes setup = WriteSetup();
        EXPECT_EQ(U32At(setup, kFontSize), row.fontSize);
        EXPECT_EQ(setup[kFlag], row.flag);
    }

    // A line count below the bottom count puts position 3 above position 1.
    SetHeader({{2, 3}, {3, 10}, {117, 4}});
    const Bytes setup = WriteSetup();
    EXPECT_EQ(U32At(setup, kPosition1), 3u * 576);
    // The result is negative, -3456 + 1728 = -1728, so the unsigned value is cast back to signed
    // before comparing.
    EXPECT_EQ(static_cast<int32_t>(U32At(setup, kPosition3)), (4 - 10) * 576 + 3 * 576);
    EXPECT_EQ(U32At(setup, kPosition2), 0u);
}

} // namespace
} // namespace oa2
