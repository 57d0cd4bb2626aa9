// SPDX-License-Identifier: Apache-2.0
// Gathers converted characters into TextRun tokens of at most
// OA2_TEXT_RUN_MAX_BYTES text bytes.
#pragma once

#include "decode/CodeConverter.h"
#include "support/ByteString.h"
#include "translate/OutputTokens.h"

#include <cstdint>

namespace oa2 {

class TextRunWriter {
public:
    TextRunWriter() = default;
    TextRunWriter(const TextRunWriter &) = delete;
    TextRunWriter &operator=(const TextRunWriter &) = delete;

    void ResetRun() { pending.Assign(""); }
    void ReleaseRun() { pending.Clear(); }

    // Converts one character and appends its unit. A one-byte character moves
    // the walk index back by one, since the walk has already stepped over two
    // bytes. False when the run's storage could not be had: the unit would
    // be lost, so the caller fails the step instead.
    bool AppendCharacter(uint8_t *&cursor, uint16_t code, uint32_t &walkIndex)
    {
        uint16_t unit;
        if (!CodeConverter::ConvertCharacter(code, unit))
            --walkIndex;
        const int32_t before = pending.Length();
        pending.AppendPair(static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8));
        if (pending.Length() != before + 2)
            return false;
        if (pending.Length() >= OA2_TEXT_RUN_MAX_BYTES)
            FlushRun(cursor);
        return true;
    }

    // Takes the characters from line[i] on while their lead bytes start an
    // ordinary character, as AppendCharacter would one by one, full runs
    // flushed as there; gives the index of the first pair not taken. Takes
    // nothing until the storage holds a whole run, so that growing and its
    // failure stay with AppendCharacter.
    uint32_t AppendOrdinary(uint8_t *&cursor, const uint8_t *line, uint32_t length, uint32_t i);

    // Writes the pending run as one TextRun and empties it; nothing when empty.
    void FlushRun(uint8_t *&cursor);

private:
    ByteString pending; // UTF-16LE units; an even count below the run maximum between calls
};

} // namespace oa2
