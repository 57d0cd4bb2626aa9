// Writers of the fixed-layout tokens shared by the setup, text and control-code
// steps.
#include "translate/OutputTokens.h"

namespace oa2 {

void EmitParagraphMark(uint8_t *&cursor, int32_t flag)
{
    if (flag == 1) {
        PutTokenHead(cursor, OpParagraphEnd, ParagraphEndSize);
        return;
    }
    PutTokenHead(cursor, OpParagraphStart, ParagraphStartSize);
    PutU32(cursor, 0);
    PutU32(cursor, 0);
    PutU32(cursor, 0);
    PutByte(cursor, 0);
}

void EmitFontSize(uint8_t *&cursor, int32_t size)
{
    if (size <= kMinFontSize)
        size = kMinFontSize;
    else if (size >= kMaxFontSize)
        size = kMaxFontSize;
    PutTokenHead(cursor, OpFontSize, FontSizeSize);
    PutU32(cursor, 0);
    PutU32(cursor, static_cast<uint32_t>(size));
}

void EmitLineBreak(uint8_t *&cursor) { PutTokenHead(cursor, OpLineBreak, LineBreakSize); }

void EmitCharAttribute(uint8_t *&cursor, uint32_t value)
{
    PutTokenHead(cursor, OpCharAttribute, CharAttributeSize);
    PutU32(cursor, value);
}

void EmitTextColour(uint8_t *&cursor, uint32_t colour)
{
    PutTokenHead(cursor, OpTextColour, TextColourSize);
    PutByte(cursor, 0);
    PutU32(cursor, colour);
}

} // namespace oa2
