// SPDX-License-Identifier: Apache-2.0
// What the text walk does with a two-byte step, decided from the lead byte
// through a table built at compile time: every lead byte but four (1A, ED,
// EE, EF) starts an ordinary character, so kana, kanji and ASCII take one
// branch and only those leads look at the trail byte.
#pragma once

#include "translate/ControlCodeInterpreter.h"

#include <cstdint>

namespace oa2 {

enum class PairClass : uint8_t {
    Character, // converted and written to the run
    Dropped,   // no output
    Control,   // handed to the control-code interpreter
};

namespace text_pair {

// Lead-byte classes; Ordinary is the only one whose trail byte never matters.
enum LeadClass : uint8_t {
    Ordinary = 0,
    EndOfFile,    // 1A: the pair is dropped
    Suppressible, // ED, EE: a few box-drawing pieces are dropped
    ControlRow,   // EF: control codes and two dropped pairs
};

// Codes dropped without output, as closed ranges; most are box-drawing
// pieces of the format's own rows. All lie in rows ED and EE.
struct CodeRange {
    uint16_t first, last;
};
constexpr CodeRange kSuppressedCodes[] = {
    {0xEDDF, 0xEDE3}, {0xEE40, 0xEE4A}, {0xEE51, 0xEE52}, {0xEE5D, 0xEE5D}, {0xEE60, 0xEE6A},
    {0xEE71, 0xEE72}, {0xEE7D, 0xEE7D}, {0xEE81, 0xEE8F}, {0xEE92, 0xEE93}, {0xEE9E, 0xEE9E},
    {0xEEDF, 0xEEDF}, {0xEEE2, 0xEEE3}, {0xEEE5, 0xEEE7}, {0xEEEA, 0xEEEA}, {0xEEFA, 0xEEFA},
};

struct LeadTable {
    uint8_t lead[256];
};

constexpr LeadTable MakeLeadTable()
{
    LeadTable table{};
    table.lead[0x1A] = EndOfFile;
    for (const CodeRange &range : kSuppressedCodes) {
        table.lead[range.first >> 8] = Suppressible;
        table.lead[range.last >> 8] = Suppressible;
    }
    table.lead[0xEF] = ControlRow;
    return table;
}

constexpr LeadTable kLeadTable = MakeLeadTable();

constexpr bool IsSuppressedCode(uint16_t code)
{
    for (const CodeRange &range : kSuppressedCodes)
        if (code >= range.first && code <= range.last)
            return true;
    return false;
}

// The trail-byte half of the decision, for the leads that have one.
inline PairClass ClassifyUncommon(uint8_t leadClass, uint8_t b0, uint8_t b1)
{
    if (leadClass == EndOfFile)
        return PairClass::Dropped;
    const uint16_t code = static_cast<uint16_t>(b0 << 8 | b1);
    if (leadClass == Suppressible)
        return IsSuppressedCode(code) ? PairClass::Dropped : PairClass::Character;
    if (b1 == 0xA2 || b1 == 0xA3)
        return PairClass::Dropped;
    return ControlCodeInterpreter::IsControlCode(code) ? PairClass::Control : PairClass::Character;
}

inline PairClass Classify(uint8_t b0, uint8_t b1)
{
    const uint8_t leadClass = kLeadTable.lead[b0];
    if (leadClass == Ordinary)
        return PairClass::Character;
    return ClassifyUncommon(leadClass, b0, b1);
}

} // namespace text_pair
} // namespace oa2
