// The output token stream written into the host's buffer. Every token is an
// opcode byte, a 32-bit little-endian total size (opcode and size included),
// then its payload, packed. The cursor is the write position; every writer
// stores its bytes there and moves it on. No writer knows the buffer's room:
// one fill call writes a bounded amount (see OA2_MIN_FILL_BUFFER).
#pragma once

#include <cstdint>

namespace oa2 {

enum TokenOpcode : uint8_t {
    OpTextRun = 0,        // u32 n, n bytes of UTF-16LE text
    OpParagraphStart = 1, // u32 0, u32 0, u32 0, u8 0
    OpCharAttribute = 4,  // u32 attribute bit, + 0x8000 when switched on
    OpLineBreak = 12,
    OpParagraphEnd = 13,
    OpFontSize = 15,      // u32 0, u32 points
    OpPageLayout = 16,    // u8 2, u32 width, height, pos1, pos2, pos3, pos2, -2, -2
    OpSetupFlag = 18,     // u8 flag
    OpTextColour = 19,    // u8 0, u32 0x00BBGGRR
    OpShading = 23,       // u8 0, u32 the host's shading reference
    OpCharacterSet = 27,  // u32 51
};

// Total sizes of the fixed tokens.
enum TokenSize : uint32_t {
    TextRunOverhead = 9,
    ParagraphStartSize = 18,
    CharAttributeSize = 9,
    LineBreakSize = 5,
    ParagraphEndSize = 5,
    FontSizeSize = 13,
    PageLayoutSize = 38,
    SetupFlagSize = 6,
    TextColourSize = 10,
    ShadingSize = 10,
    CharacterSetSize = 9,
};

// Font sizes go out within these bounds.
constexpr int32_t kMinFontSize = 6;
constexpr int32_t kMaxFontSize = 250;

inline void PutByte(uint8_t *&cursor, uint8_t value) { *cursor++ = value; }

inline void PutU32(uint8_t *&cursor, uint32_t value)
{
    cursor[0] = static_cast<uint8_t>(value);
    cursor[1] = static_cast<uint8_t>(value >> 8);
    cursor[2] = static_cast<uint8_t>(value >> 16);
    cursor[3] = static_cast<uint8_t>(value >> 24);
    cursor += 4;
}

inline void PutTokenHead(uint8_t *&cursor, TokenOpcode opcode, uint32_t size)
{
    PutByte(cursor, opcode);
    PutU32(cursor, size);
}

// Flag 1 writes ParagraphEnd; any other value ParagraphStart.
void EmitParagraphMark(uint8_t *&cursor, int32_t flag);
// FontSize with the size clamped to 6-250.
void EmitFontSize(uint8_t *&cursor, int32_t size);
void EmitLineBreak(uint8_t *&cursor);
void EmitCharAttribute(uint8_t *&cursor, uint32_t value);
void EmitTextColour(uint8_t *&cursor, uint32_t colour);

} // namespace oa2
