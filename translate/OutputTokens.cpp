// SPDX-License-Identifier: Apache-2.0
// Writers of the fixed-layout tokens shared by the setup, text and control-code
// steps.
#include "translate/OutputTokens.h"

namespace oa2 {

// Writes whole tokens at the cursor: first the head with opcode and size, then the payload in
// fixed order, leaving the cursor at the next token's place. The writers keep no state, so token
// order is simply call order, and the caller must provide the room.
void EmitParagraphMark(uint8_t *&cursor, int32_t flag)
{
    if (flag == 1) {
        PutTokenHead(cursor, OA2_OP_PARAGRAPH_END, OA2_PARAGRAPH_END_SIZE);
        return;
    }
    PutTokenHead(cursor, OA2_OP_PARAGRAPH_START, OA2_PARAGRAPH_START_SIZE);
    PutU32(cursor, 0);
    PutU32(cursor, 0);
    PutU32(cursor, 0);
    PutByte(cursor, 0);
}

// Clamping comes before the head is written, so a size of 0 or below still gives a valid token.
void EmitFontSize(uint8_t *&cursor, int32_t size)
{
    if (size <= OA2_MIN_FONT_SIZE)
        size = OA2_MIN_FONT_SIZE;
    else if (size >= OA2_MAX_FONT_SIZE)
        size = OA2_MAX_FONT_SIZE;
    PutTokenHead(cursor, OA2_OP_FONT_SIZE, OA2_FONT_SIZE_SIZE);
    PutU32(cursor, 0);
    PutU32(cursor, static_cast<uint32_t>(size));
}

void EmitLineBreak(uint8_t *&cursor)
{
    PutTokenHead(cursor, OA2_OP_LINE_BREAK, OA2_LINE_BREAK_SIZE);
}

// The value passes through unchanged, including the OA2_ATTRIBUTE_ON bit that tells on from off.
void EmitCharAttribute(uint8_t *&cursor, uint32_t value)
{
    PutTokenHead(cursor, OA2_OP_CHAR_ATTRIBUTE, OA2_CHAR_ATTRIBUTE_SIZE);
    PutU32(cursor, value);
}

void EmitTextColour(uint8_t *&cursor, uint32_t colour)
{
    PutTokenHead(cursor, OA2_OP_TEXT_COLOUR, OA2_TEXT_COLOUR_SIZE);
    PutByte(cursor, 0);
    PutU32(cursor, colour);
}

} // namespace oa2
