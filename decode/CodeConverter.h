// Converts the document's character codes (Shift_JIS arrangement with the
// format's own rows) to UTF-16 units. No state: everything it knows is the
// lead-byte classes below and kUnicodeTable.
#pragma once

#include "decode/UnicodeTable.h"

#include <cstdint>

namespace oa2 {

class CodeConverter {
public:
    // The unit for a code that has no value of its own.
    static constexpr uint16_t kReplacementUnit = 0xFFFD;

    // One character: code = lead byte * 256 + next byte. Writes the UTF-16 unit;
    // true when the character takes both bytes, false when it is the lead
    // byte alone.
    static bool ConvertCharacter(uint16_t code, uint16_t &unit);

    // Whole field: writes one unit per character, low byte first, at output (which holds
    // at least 2 * length bytes); count receives the bytes written. No terminator.
    static void ConvertString(uint8_t *output, uint32_t &count, const uint8_t *input, int32_t length);

private:
    static uint16_t TwoByteUnit(uint16_t code);
};

// Lead-byte classes, first match wins:
//   0x00-0x7E  single byte          table[byte]                1 byte
//   0xA1-0xDF  half-width katakana  byte + 0xFEC0              1 byte
//   0x81-0xEA  JIS rows             JIS section                2 bytes
//   0xEC-0xEF  extension rows       extension section          2 bytes
//   0xFC       row FC               FC section                 2 bytes
// Any other lead byte takes two bytes and gives the replacement unit.
inline bool CodeConverter::ConvertCharacter(uint16_t code, uint16_t &unit)
{
    const uint32_t lead = code >> 8;
    if (lead < 0x7F) {
        unit = kUnicodeTable[lead];
        return false;
    }
    if (lead - 0xA1u <= 0xDFu - 0xA1u) {
        unit = static_cast<uint16_t>(lead + 0xFEC0u);
        return false;
    }
    unit = TwoByteUnit(code);
    return true;
}

// Sections share storage through their index bases, so a code is checked
// against the codes its section owns before it indexes the table; the
// half-width rows 0xA1-0xDF never get here.
inline uint16_t CodeConverter::TwoByteUnit(uint16_t code)
{
    namespace t = unicode_table;
    const uint32_t trail = code & 0xFFu;
    if (trail - 0x40u > 0xFCu - 0x40u || trail == 0x7Fu)
        return kReplacementUnit;
    if (code - uint32_t{t::kJisFirst} <= uint32_t{t::kJisLast} - t::kJisFirst)
        return kUnicodeTable[code - t::kJisBase];
    if (code - uint32_t{t::kExtensionFirst} <= uint32_t{t::kExtensionLast} - t::kExtensionFirst)
        return kUnicodeTable[code - t::kExtensionBase];
    if (code - uint32_t{t::kRowFcFirst} <= uint32_t{t::kRowFcLast} - t::kRowFcFirst)
        return kUnicodeTable[code - t::kRowFcBase];
    return kReplacementUnit;
}

} // namespace oa2
