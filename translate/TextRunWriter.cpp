// Flushing the pending text run.
#include "translate/TextRunWriter.h"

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

} // namespace oa2
