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

// The conversion entry of every lead byte, with the leads that do not start
// an ordinary character marked, so that one look-up decides both.
constexpr uint8_t kNotOrdinary = 0xFF;

constexpr code_lead::Table MakeOrdinaryLeads()
{
    code_lead::Table table = code_lead::kTable;
    for (uint32_t lead = 0; lead < 256; ++lead)
        if (text_pair::kLeadTable.lead[lead] != text_pair::Ordinary)
            table.lead[lead].kind = kNotOrdinary;
    return table;
}

constexpr code_lead::Table kOrdinaryLeads = MakeOrdinaryLeads();

} // namespace

uint32_t TextRunWriter::AppendOrdinary(uint8_t *&cursor, const uint8_t *line, uint32_t length, uint32_t i)
{
    // Locals, so that the byte stores do not make the compiler reload the
    // string's members; the storage stays put across a flush.
    uint8_t *const data = pending.Data();
    const int32_t capacity = pending.Capacity();
    int32_t used = pending.Length();
    while (i < length && used + 2 <= capacity) {
        const uint32_t lead = line[i];
        const code_lead::Entry &entry = kOrdinaryLeads.lead[lead];
        if (entry.kind == kNotOrdinary)
            break;
        uint16_t unit;
        i += CodeConverter::ConvertWith(entry, lead, line[i + 1], unit) ? 2u : 1u;
        data[used] = static_cast<uint8_t>(unit);
        data[used + 1] = static_cast<uint8_t>(unit >> 8);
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
