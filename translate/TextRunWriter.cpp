// SPDX-License-Identifier: Apache-2.0
// Flushing the pending text run.
#include "translate/TextRunWriter.h"

#include "translate/TextPairClass.h"

#include <cstring>

namespace oa2 {

void TextRunWriter::FlushRun(uint8_t *&cursor)
{
    const int32_t n = pending.Length();
    if (n == 0)
        return;
    const uint32_t bytes = static_cast<uint32_t>(n);
    PutTokenHead(cursor, OA2_OP_TEXT_RUN, OA2_TEXT_RUN_OVERHEAD + bytes);
    PutU32(cursor, bytes);
    std::memcpy(cursor, pending.Data(), bytes);
    cursor += bytes;
    // The run never outgrows its maximum, so the storage serves the next.
    pending.Truncate();
}

namespace {

// What the walk needs of each lead byte: 0 when it does not start an
// ordinary character, else how many bytes the character takes.
struct OrdinaryLeads {
    uint8_t step[256];
};

constexpr OrdinaryLeads MakeOrdinaryLeads()
{
    OrdinaryLeads table{};
    for (uint32_t lead = 0; lead < 256; ++lead) {
        if (text_pair::kLeadTable.lead[lead] == text_pair::Ordinary)
            table.step[lead] = code_lead::kTable.lead[lead].kind == code_lead::TwoBytes ? 2 : 1;
    }
    return table;
}

constexpr OrdinaryLeads kOrdinaryLeads = MakeOrdinaryLeads();

// The unit low byte first, in one store where the machine is little-endian.
inline void StoreUnit(uint8_t *at, uint16_t unit)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(at, &unit, sizeof unit);
#else
    at[0] = static_cast<uint8_t>(unit);
    at[1] = static_cast<uint8_t>(unit >> 8);
#endif
}

} // namespace

uint32_t TextRunWriter::AppendOrdinary(uint8_t *&cursor, const uint8_t *line, uint32_t length, uint32_t i)
{
    // Locals, so that the byte stores do not make the compiler reload the
    // string's members; the storage stays put across a flush.
    uint8_t *const data = pending.Data();
    int32_t used = pending.Length();
    // Storage for a whole run, there after the first character: then no
    // append needs a test of room, as a run never passes the maximum.
    if (pending.Capacity() < OA2_TEXT_RUN_MAX_BYTES)
        return i;
    while (i < length) {
        const uint32_t lead = line[i];
        const uint32_t step = kOrdinaryLeads.step[lead];
        if (step == 0)
            break;
        const uint16_t unit = step == 2 ? kTwoByteRows[kTwoByteRowOf[lead]][line[i + 1]] : kOneByteUnit[lead];
        i += step;
        StoreUnit(data + used, unit);
        used += 2;
        if (used >= OA2_TEXT_RUN_MAX_BYTES) {
            pending.SetLength(used);
            FlushRun(cursor);
            used = 0;
        }
    }
    pending.SetLength(used);
    return i;
}

} // namespace oa2
