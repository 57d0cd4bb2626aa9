// SPDX-License-Identifier: Apache-2.0
// Character codes to UTF-16 units: the lead-byte classes, the table's section
// edges, the codes without a value of their own, and field conversion.
#include "decode/CodeConverter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace oa2 {
namespace {

constexpr uint16_t kFffd = CodeConverter::kReplacementUnit;

struct CharacterCase {
    const char *name;
    uint16_t code;
    uint16_t unit;
    int32_t consumed; // 0: lead byte alone, 1: both bytes
};

const CharacterCase kCharacterCases[] = {
    // Single bytes: JIS X 0201 Roman, whatever the next byte.
    {"zero byte", 0x0000, 0x0000, 0},
    {"control byte", 0x0A41, 0x000A, 0},
    {"letter", 0x4182, 0x0041, 0},
    {"yen sign", 0x5C00, 0x00A5, 0},
    {"overline", 0x7E40, 0x203E, 0},
    {"yen sign before a JIS trail", 0x5C81, 0x00A5, 0},
    // Half-width katakana, never a two-byte lead.
    {"first half-width", 0xA100, 0xFF61, 0},
    {"half-width before a trail", 0xB1A0, 0xFF71, 0},
    {"last half-width", 0xDF40, 0xFF9F, 0},
    // JIS rows.
    {"first JIS code", 0x8140, 0x3000, 1},
    {"hiragana a", 0x82A0, 0x3042, 1},
    {"kanji", 0x889F, 0x4E9C, 1},
    {"trail after 0x7F", 0x8180, 0x00F7, 1},
    {"last trail of a row", 0x81FC, 0x25EF, 1},
    {"reverse solidus", 0x815F, 0x005C, 1},
    {"double vertical line", 0x8161, 0x2016, 1},
    {"not sign", 0x81CA, 0x00AC, 1},
    {"katakana vu", 0x82F2, 0x30F4, 1},
    {"undefined in CP932", 0x81AD, 0x0000, 1},
    {"row 0x85", 0x8540, 0x0000, 1},
    {"row 0x87, NEC symbols in CP932", 0x8740, 0x0000, 1},
    {"row 0xA0", 0xA040, 0x0000, 1},
    {"row 0xA0 last trail", 0xA0FC, 0x0000, 1},
    {"first kanji after the half-width rows", 0xE040, 0x6F3E, 1},
    {"last JIS code", 0xEAA4, 0x7199, 1},
    // Extension rows.
    {"first extension code, unlisted", 0xEC50, 0x3013, 1},
    {"first listed extension code", 0xEC54, 0x2667, 1},
    {"extension range across 0x7F", 0xEC80, 0x3327, 1},
    {"parenthesised a", 0xED40, 0x249C, 1},
    {"unlisted in row 0xED", 0xED5A, 0x3013, 1},
    {"box set, second copy", 0xEE4A, 0x253C, 1},
    {"ideographic space", 0xEFA2, 0x3000, 1},
    {"last extension code", 0xEFFC, 0x30B4, 1},
    // Row FC.
    {"first FC code", 0xFCA9, 0x00C4, 1},
    {"last FC code", 0xFCC8, 0x00E1, 1},
    // Codes without a value of their own.
    {"JIS row 0xEA past 0xEAA4", 0xEAA5, kFffd, 1},
    {"last trail of row 0xEA", 0xEAFC, kFffd, 1},
    {"row 0xEC before 0xEC50", 0xEC40, kFffd, 1},
    {"last code before 0xEC50", 0xEC4F, kFffd, 1},
    {"row FC before 0xFCA9", 0xFC40, kFffd, 1},
    {"last code before 0xFCA9", 0xFCA8, kFffd, 1},
    {"first code past the table", 0xFCC9, kFffd, 1},
    {"last trail of row FC", 0xFCFC, kFffd, 1},
    {"trail 0x3F", 0x813F, kFffd, 1},
    {"trail 0x7F", 0x817F, kFffd, 1},
    {"trail 0x7F in the extension rows", 0xEC7F, kFffd, 1},
    {"trail 0xFD", 0x81FD, kFffd, 1},
    {"trail 0x00", 0x8800, kFffd, 1},
    {"extension trail 0xFF", 0xEFFF, kFffd, 1},
    {"FC trail 0xFD", 0xFCFD, kFffd, 1},
    {"no class: 0x7F", 0x7F40, kFffd, 1},
    {"no class: 0x80", 0x80A0, kFffd, 1},
    {"no class: 0xEB", 0xEB40, kFffd, 1},
    {"no class: 0xF0", 0xF040, kFffd, 1},
    {"no class: 0xFB", 0xFBFC, kFffd, 1},
    {"no class: 0xFD", 0xFDA9, kFffd, 1},
    {"no class: 0xFF", 0xFFFF, kFffd, 1},
};

TEST(CodeConverterTest, ConvertsCharacters)
{
    for (const CharacterCase &row : kCharacterCases) {
        SCOPED_TRACE(row.name);
        uint16_t unit = 0x1234;
        EXPECT_EQ(CodeConverter::ConvertCharacter(row.code, unit), row.consumed);
        EXPECT_EQ(unit, row.unit) << std::hex << "code 0x" << row.code;
    }
}

// Only the lead byte decides how many bytes a character takes; a trail
// byte outside 0x40-0x7E and 0x80-0xFC never reaches the table.
TEST(CodeConverterTest, LeadByteAloneDecidesLength)
{
    for (uint32_t lead = 0; lead < 0x100; ++lead) {
        uint16_t unit;
        const int32_t consumed = CodeConverter::ConvertCharacter(static_cast<uint16_t>(lead << 8), unit);
        for (uint32_t trail = 0; trail < 0x100; ++trail) {
            const auto code = static_cast<uint16_t>(lead << 8 | trail);
            ASSERT_EQ(CodeConverter::ConvertCharacter(code, unit), consumed) << std::hex << "code 0x" << code;
            const bool goodTrail = (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC);
            if (consumed == 1 && !goodTrail) {
                ASSERT_EQ(unit, kFffd) << std::hex << "code 0x" << code;
            }
        }
    }
}

// The conversion as it was before the per-lead table: range tests on the
// lead byte, then on the trail byte and the whole code, section by section.
bool ReferenceConvert(uint16_t code, uint16_t &unit)
{
    namespace t = unicode_table;
    const uint32_t lead = code >> 8;
    if (lead < 0x7F) {
        unit = kUnicodeTable[lead];
        return false;
    }
    if (lead >= 0xA1 && lead <= 0xDF) {
        unit = static_cast<uint16_t>(lead + 0xFEC0u);
        return false;
    }
    const uint32_t trail = code & 0xFFu;
    unit = kFffd;
    if (trail < 0x40 || trail > 0xFC || trail == 0x7F)
        return true;
    if (code >= t::kJisFirst && code <= t::kJisLast)
        unit = kUnicodeTable[code - t::kJisBase];
    else if (code >= t::kExtensionFirst && code <= t::kExtensionLast)
        unit = kUnicodeTable[code - t::kExtensionBase];
    else if (code >= t::kRowFcFirst && code <= t::kRowFcLast)
        unit = kUnicodeTable[code - t::kRowFcBase];
    return true;
}

TEST(CodeConverterTest, EveryCodeConvertsAsTheRangeTestsDid)
{
    for (uint32_t value = 0; value <= 0xFFFF; ++value) {
        const auto code = static_cast<uint16_t>(value);
        uint16_t expected = 0, unit = 0;
        const bool expectedTwo = ReferenceConvert(code, expected);
        ASSERT_EQ(CodeConverter::ConvertCharacter(code, unit), expectedTwo) << std::hex << "code 0x" << value;
        ASSERT_EQ(unit, expected) << std::hex << "code 0x" << value;
        // The rows the text walk reads give the same unit for every
        // two-byte code: they are generated from the table, not kept by hand.
        const uint16_t walked = expectedTwo ? kTwoByteRows[kTwoByteRowOf[value >> 8]][value & 0xFF]
                                            : kOneByteUnit[value >> 8];
        ASSERT_EQ(walked, expected) << std::hex << "row for code 0x" << value;
    }
}

struct StringCase {
    const char *name;
    std::vector<uint8_t> input; // the field and, past length, bytes that must not be read
    int32_t length;
    std::vector<uint8_t> output;
};

const StringCase kStringCases[] = {
    {"mixed classes", {0x41, 0x82, 0xA0, 0xB1}, 4, {0x41, 0x00, 0x42, 0x30, 0x71, 0xFF}},
    {"empty field", {0x41}, 0, {}},
    {"negative length", {0x41}, -1, {}},
    {"zero padding gives one unit per byte", {0x41, 0x00, 0x00}, 3, {0x41, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"no-class lead takes its trail", {0x80, 0x41, 0x42}, 3, {0xFD, 0xFF, 0x42, 0x00}},
    {"extension and FC rows", {0xED, 0x40, 0xFC, 0xA9}, 4, {0x9C, 0x24, 0xC4, 0x00}},
    // The byte after the field would make 82 A0 (U+3042).
    {"lone lead byte at the end", {0x41, 0x82, 0xA0}, 2, {0x41, 0x00, 0xFD, 0xFF}},
    {"lone lead byte alone", {0xEC, 0x54}, 1, {0xFD, 0xFF}},
    {"single byte at the end", {0x82, 0xA0, 0x5C, 0x82}, 3, {0x42, 0x30, 0xA5, 0x00}},
};

TEST(CodeConverterTest, ConvertsFields)
{
    constexpr uint8_t kUntouched = 0xA5;
    for (const StringCase &row : kStringCases) {
        SCOPED_TRACE(row.name);
        const size_t room = 2 * row.input.size() + 4;
        std::vector<uint8_t> output(room, kUntouched);
        uint32_t count = 0xDEAD;
        CodeConverter::ConvertString(output.data(), count, row.input.data(), row.length);
        ASSERT_EQ(count, row.output.size());
        EXPECT_EQ(std::vector<uint8_t>(output.begin(), output.begin() + count), row.output);
        EXPECT_EQ(std::vector<uint8_t>(output.begin() + count, output.end()),
                  std::vector<uint8_t>(room - count, kUntouched))
            << "written past the count";
    }
}

} // namespace
} // namespace oa2
