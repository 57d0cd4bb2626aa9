// Flushing the pending text run.
#include "translate/TextRunWriter.h"

#include <cstring>

namespace oa2 {

void TextRunWriter::FlushRun(uint8_t *&cursor)
{
    const int32_t n = pending.Length();
    if (n == 0)
        return;
    uint8_t *start = cursor;
    PutByte(cursor, OA2_OP_TEXT_RUN);
    cursor += 4; // the size, stored once the run is written
    PutU32(cursor, static_cast<uint32_t>(n));
    std::memcpy(cursor, pending.Data(), static_cast<std::size_t>(n));
    cursor += n;
    uint8_t *sizeField = start + 1;
    PutU32(sizeField, static_cast<uint32_t>(cursor - start));
    // The run never outgrows its maximum, so the storage serves the next.
    pending.Truncate();
}

} // namespace oa2
