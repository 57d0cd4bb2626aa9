// SPDX-License-Identifier: Apache-2.0
// Converts the document's character codes (Shift_JIS arrangement with the
// format's own rows) to UTF-16 units. No state: everything it knows is the
// lead-byte table below and kUnicodeTable.
#pragma once

#include "decode/UnicodeTable.h"

#include <cstdint>

namespace oa2 {

namespace code_lead {
struct Entry;
}

class CodeConverter {
public:
    // The unit for a code that has no value of its own.
    static constexpr uint16_t kReplacementUnit = 0xFFFD;

    // One character: code = lead byte * 256 + next byte. Writes the UTF-16 unit;
    // true when the character takes both bytes, false when it is the lead
    // byte alone.
    static bool ConvertCharacter(uint16_t code, uint16_t &unit);
    // The same, for a caller that has the lead byte's entry at hand.
    static bool ConvertWith(const code_lead::Entry &entry, uint32_t lead, uint32_t trail, uint16_t &unit);

    // Whole field: writes one unit per character, low byte first, at output (which holds
    // at least 2 * length bytes); count receives the bytes written. No terminator.
    static void ConvertString(uint8_t *output, uint32_t &count, const uint8_t *input, int32_t length);
};

// Lead-byte classes, first match wins:
//   0x00-0x7E  single byte          table[byte]                1 byte
//   0xA1-0xDF  half-width katakana  byte + 0xFEC0              1 byte
//   0x81-0xEA  JIS rows             JIS section                2 bytes
//   0xEC-0xEF  extension rows       extension section          2 bytes
//   0xFC       row FC               FC section                 2 bytes
// Any other lead byte takes two bytes and gives the replacement unit.
//
// The classes are laid out per lead byte at compile time, so a character
// costs one table look-up and one range test of its trail byte. Sections
// share storage through their index bases, so each lead keeps the trail
// bytes its section owns (within 0x40-0xFC; 0x7F is never a trail) and any
// other trail gives the replacement unit.
namespace code_lead {

enum Kind : uint8_t { TwoBytes = 0, SingleByte, HalfWidth };

struct Entry {
    uint16_t base;      // index base of the lead's section
    uint8_t kind;       // Kind
    uint8_t firstTrail; // the section's first trail byte on this lead
    uint8_t trailCount; // how many trail bytes from firstTrail it owns; 0 for none
};

struct Table {
    Entry lead[256];
};

constexpr Table MakeTable()
{
    namespace t = unicode_table;
    struct Section {
        uint32_t first, last, base;
    };
    const Section sections[] = {
        {t::kJisFirst, t::kJisLast, t::kJisBase},
        {t::kExtensionFirst, t::kExtensionLast, t::kExtensionBase},
        {t::kRowFcFirst, t::kRowFcLast, t::kRowFcBase},
    };
    Table table{};
    for (uint32_t lead = 0; lead < 256; ++lead) {
        Entry &entry = table.lead[lead];
        if (lead < 0x7F) {
            entry.kind = SingleByte;
            continue;
        }
        if (lead >= 0xA1 && lead <= 0xDF) {
            entry.kind = HalfWidth;
            continue;
        }
        for (const Section &section : sections) {
            const uint32_t low = section.first > (lead << 8 | 0x40) ? section.first : (lead << 8 | 0x40);
            const uint32_t high = section.last < (lead << 8 | 0xFC) ? section.last : (lead << 8 | 0xFC);
            if (low > high)
                continue;
            entry.base = static_cast<uint16_t>(section.base);
            entry.firstTrail = static_cast<uint8_t>(low & 0xFF);
            entry.trailCount = static_cast<uint8_t>(high - low + 1);
            break;
        }
    }
    return table;
}

constexpr Table kTable = MakeTable();

} // namespace code_lead

inline bool CodeConverter::ConvertCharacter(uint16_t code, uint16_t &unit)
{
    const uint32_t lead = code >> 8;
    return ConvertWith(code_lead::kTable.lead[lead], lead, code & 0xFFu, unit);
}

inline bool CodeConverter::ConvertWith(const code_lead::Entry &entry, uint32_t lead, uint32_t trail, uint16_t &unit)
{
    if (entry.kind == code_lead::TwoBytes) {
        const bool owned = trail - entry.firstTrail < entry.trailCount && trail != 0x7Fu;
        unit = owned ? kUnicodeTable[(lead << 8 | trail) - entry.base] : kReplacementUnit;
        return true;
    }
    unit = entry.kind == code_lead::SingleByte ? kUnicodeTable[lead] : static_cast<uint16_t>(lead + 0xFEC0u);
    return false;
}

} // namespace oa2
