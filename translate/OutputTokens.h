// SPDX-License-Identifier: Apache-2.0
// Writers of the output tokens of <oa2/tokens.h> into the host's buffer. The
// cursor is the write position; every writer stores its bytes there and moves
// it on. No writer knows the buffer's room: one fill call writes a bounded
// amount (see OA2_MIN_FILL_BUFFER).
#pragma once

#include <oa2/tokens.h>

#include <cstdint>

namespace oa2 {

inline void PutByte(uint8_t *&cursor, uint8_t value)
{
    *cursor++ = value;
}

inline void PutU32(uint8_t *&cursor, uint32_t value)
{
    cursor[0] = static_cast<uint8_t>(value);
    cursor[1] = static_cast<uint8_t>(value >> 8);
    cursor[2] = static_cast<uint8_t>(value >> 16);
    cursor[3] = static_cast<uint8_t>(value >> 24);
    cursor += 4;
}

inline void PutTokenHead(uint8_t *&cursor, uint8_t opcode, uint32_t size)
{
    PutByte(cursor, opcode);
    PutU32(cursor, size);
}

// Flag 1 writes ParagraphEnd; any other value ParagraphStart.
void EmitParagraphMark(uint8_t *&cursor, int32_t flag);
// FontSize with the size clamped to OA2_MIN_FONT_SIZE-OA2_MAX_FONT_SIZE.
void EmitFontSize(uint8_t *&cursor, int32_t size);
void EmitLineBreak(uint8_t *&cursor);
void EmitCharAttribute(uint8_t *&cursor, uint32_t value);
void EmitTextColour(uint8_t *&cursor, uint32_t colour);

} // namespace oa2
