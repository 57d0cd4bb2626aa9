// SPDX-License-Identifier: Apache-2.0
// Hexadecimal fields read as "%x" reads them, over exactly their characters.
#include "translate/HexField.h"

#include <gtest/gtest.h>

#include <string>

namespace oa2 {
namespace {

// Each row pairs raw field bytes with the expected return value and the expected output, so a
// parse is checked on both; the later tests cover the length limit and the colour byte swap.
TEST(HexFieldTest, ReadsAsFormattedInputDoes)
{
    // Nonzero, so a field without digits, which must leave the output alone, differs from "0x",
    // which succeeds with 0.
    const uint32_t untouched = 0xDEADBEEF;
    struct Row {
        std::string field;
        bool digits;
        uint32_t value;
    } rows[] = {
        {"0064", true, 0x64},     {"ff", true, 0xFF},       {"FF8000", true, 0xFF8000},
        {" 1f", true, 0x1F},      {"\t\n7", true, 7},       {"+10", true, 0x10},
        {"-1", true, 0xFFFFFFFF}, {"0x1A", true, 0x1A},     {"0X1a", true, 0x1A},
        {"0x", true, 0},          {"0xg", true, 0},         {"12g4", true, 0x12},
        {"", false, untouched},   {"zz", false, untouched}, {"  ", false, untouched},
        {"-", false, untouched},  {"x1", false, untouched}, {std::string("\0\0", 2), false, untouched},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("\"" + row.field + "\"");
        uint32_t value = untouched;
        // The size is passed explicitly, so the row of two zero bytes arrives with length 2.
        EXPECT_EQ(ReadHexField(reinterpret_cast<const uint8_t *>(row.field.data()),
                               static_cast<uint32_t>(row.field.size()), value),
                  row.digits);
        EXPECT_EQ(value, row.value);
    }
}

TEST(HexFieldTest, StopsAtTheFieldsEnd)
{
    const std::string text = "12345678";
    uint32_t value = 0;
    // Only two of the eight digits are offered; reading on would give 0x12345678.
    ASSERT_TRUE(ReadHexField(reinterpret_cast<const uint8_t *>(text.data()), 2, value));
    EXPECT_EQ(value, 0x12u);
}

TEST(HexFieldTest, ColourPairsSwapIntoTokenOrder)
{
    // The outer bytes trade places and the middle one stays: FF 80 00 becomes 00 80 FF.
    EXPECT_EQ(SwapColour(0xFF8000), 0x0080FFu);
    EXPECT_EQ(SwapColour(0x112233), 0x332211u);
    // "-00001" reads as 0xFFFFFFFF: a colour never carries the high byte.
    EXPECT_EQ(SwapColour(0xFFFFFFFF), 0xFFFFFFu);
}

} // namespace
} // namespace oa2
