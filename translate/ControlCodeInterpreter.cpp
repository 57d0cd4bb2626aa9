// SPDX-License-Identifier: Apache-2.0
// Control codes, attribute letters and parameter blocks.
//
// Parameter block after EF CC (hexadecimal text):
//   0-1  length L of the whole block, these two characters included
//   2    kind: '`' font size, 'f' colour, 'r' shading
//   font size  4-7    tenths of a point
//   colour     9-14   RRGGBB
//   shading    7-10   pattern; 11-16 foreground RRGGBB; 17-22 background
//                     RRGGBB when L is 23 or more
#include "translate/ControlCodeInterpreter.h"

#include "translate/HexField.h"
#include "translate/OutputTokens.h"

#include <cstring>

namespace oa2 {

namespace {
// Turns one EF-led control code into output tokens at the cursor. InterpretControlCode picks the
// action from the code's low byte; codes with parameters copy them from the line into a shared
// buffer and move the walk index past them. An attribute letter is looked up in LetterFor, while a
// parameter block is cut into hexadecimal fields at fixed offsets. Shading from either source ends
// in EmitShading, which asks the host for an object and writes its reference.
constexpr uint32_t kMaxBlockLength = 254;
constexpr uint8_t kKindFontSize = 0x60;
constexpr uint8_t kKindColour = 0x66;
constexpr uint8_t kKindShading = 0x72;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int32_t kFallbackLevel = 100;
constexpr int32_t kShadingOff = -1;

// A run of count characters at offset, counted from the first length character of the block.
struct Field {
    uint32_t offset, count;
};
constexpr Field kBlockLength = {0, 2};
constexpr Field kFontSizeField = {4, 4};
constexpr Field kColourField = {9, 6};
constexpr Field kPatternField = {7, 4};
constexpr Field kForegroundField = {11, 6};
constexpr Field kBackgroundField = {17, 6};
// The background field ends at 17 + 6 = 23, so a shorter block cannot hold all of it.
constexpr uint32_t kBlockWithBackground = 23;

// What an attribute letter after EF C0 writes.
enum LetterAction : uint8_t { LetterNone, LetterAttribute, LetterColour, LetterShadingOff };
// The action decides how value is read: attribute bits for LetterAttribute, a 0x00BBGGRR colour
// for LetterColour, unused otherwise.
struct Letter {
    LetterAction action;
    uint32_t value;
};
// Several letters can switch the same attribute on, but one letter switches it off: 0x21 to 0x26
// give bit 4 with OA2_ATTRIBUTE_ON, 0x28 gives bit 4 alone. Colours are already in token order, so
// 0x61 gives 0xFF, red, and needs no SwapColour. Letters without an entry, such as 0x27, give
// LetterNone.
constexpr Letter LetterFor(uint8_t letter)
{
    if (letter >= 0x21 && letter <= 0x26)
        return {LetterAttribute, OA2_ATTRIBUTE_ON | 4};
    if (letter == 0x28)
        return {LetterAttribute, 4};
    if (letter >= 0x29 && letter <= 0x2B)
        return {LetterAttribute, OA2_ATTRIBUTE_ON | 8};
    if (letter == 0x2C)
        return {LetterAttribute, 8};
    if (letter == 0x4F)
        return {LetterShadingOff, 0};
    if (letter >= 0x58 && letter <= 0x5A)
        return {LetterAttribute, OA2_ATTRIBUTE_ON | 2};
    if (letter == 0x5B)
        return {LetterAttribute, 2};
    if (letter == 0x60)
        return {LetterColour, 0xFF0000};
    if (letter == 0x61)
        return {LetterColour, 0xFF};
    if (letter == 0x62)
        return {LetterColour, 0x8080FF};
    if (letter == 0x63)
        return {LetterColour, 0xFF00};
    if (letter == 0x64)
        return {LetterColour, 0xFFFF80};
    if (letter == 0x65)
        return {LetterColour, 0xFFFF};
    if (letter == 0x66 || letter == 0x6F)
        return {LetterColour, 0};
    if (letter == 0x72)
        return {LetterAttribute, OA2_ATTRIBUTE_ON | 1};
    if (letter == 0x73)
        return {LetterAttribute, 1};
    return {LetterNone, 0};
}

// The document's shading pattern numbers, mapped to the host's; from 129 on
// the colours are exchanged as well.
struct PatternMapping {
    uint8_t document;
    uint8_t host;
};
const PatternMapping kPatterns[] = {
    {1, 2},   {2, 1},    {17, 1},   {18, 1},   {3, 30},   {4, 15},   {5, 4},    {6, 6},    {8, 5},    {19, 5},
    {9, 3},   {10, 22},  {24, 22},  {11, 17},  {27, 17},  {20, 13},  {26, 13},  {21, 10},  {22, 9},   {129, 2},
    {145, 2}, {130, 1},  {146, 1},  {131, 5},  {147, 5},  {132, 15}, {133, 4},  {134, 6},  {136, 14}, {152, 14},
    {137, 3}, {138, 22}, {154, 22}, {139, 17}, {155, 17}, {148, 13}, {149, 10}, {150, 12}, {153, 9},
};
constexpr uint32_t kFirstExchangingPattern = 129;

// Replaces the document's number with the host's in place. Pattern 129 with foreground 0x0000FF
// and background white becomes host pattern 2 with the two colours exchanged. A number not in the
// table, such as 7 or 135, becomes pattern 0 at the fallback level and keeps its colours as they
// are.
void MapShadingPattern(ShadingRecord &record)
{
    for (const PatternMapping &mapping : kPatterns) {
        if (record.pattern == mapping.document) {
            if (record.pattern >= static_cast<int32_t>(kFirstExchangingPattern)) {
                const uint32_t swap = record.foreground;
                record.foreground = record.background;
                record.background = swap;
            }
            record.pattern = mapping.host;
            return;
        }
    }
    record.pattern = 0;
    record.level = kFallbackLevel;
}
} // namespace

ControlCodeInterpreter::ControlCodeInterpreter(ReaderContext *readerContext) : FormatBase(readerContext)
{
    std::memset(parameters, 0, sizeof parameters);
}

// Count is not checked against the buffer: callers pass at most 254, which fits its 256 bytes.
// Bytes after the first count keep their old contents, so callers that look further clear the
// buffer first.
void ControlCodeInterpreter::CopyParameters(const uint8_t *line, uint32_t lineLength, uint32_t index, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        parameters[i] = index + i < lineLength ? line[index + i] : 0;
}

// Only the low byte is tested, so the caller must have checked the code with IsControlCode. On
// entry walkIndex stands at the first parameter byte. It is moved by the full parameter size even
// when the line ends sooner, so it can come out past lineLength.
void ControlCodeInterpreter::InterpretControlCode(uint8_t *&cursor, uint16_t code, const uint8_t *line,
                                                  uint32_t lineLength, uint32_t &walkIndex)
{
    switch (code & 0xFF) {
    case 0xA0:
    case 0xA9:
        EmitParagraphMark(cursor, 1);
        EmitParagraphMark(cursor, 0);
        break;
    case 0xA1: EmitLineBreak(cursor); break;
    case 0xAF: walkIndex += 3; break;
    case 0xBF:
        std::memset(parameters, 0, sizeof parameters);
        CopyParameters(line, lineLength, walkIndex, 3);
        walkIndex += 3;
        break;
    case 0xC0: ApplyAttributeCode(cursor, line, lineLength, walkIndex); break;
    case 0xCC: ApplyParameterBlock(cursor, line, lineLength, walkIndex); break;
    case 0xCD: walkIndex += 1; break;
    default: break;
    }
}

void ControlCodeInterpreter::ApplyAttributeCode(uint8_t *&cursor, const uint8_t *line, uint32_t lineLength,
                                                uint32_t &walkIndex)
{
    // At the line's end this stores 0, which LetterFor maps to LetterNone, so nothing is written.
    CopyParameters(line, lineLength, walkIndex, 1);
    walkIndex += 1;
    const Letter letter = LetterFor(parameters[0]);
    switch (letter.action) {
    case LetterAttribute: EmitCharAttribute(cursor, letter.value); break;
    case LetterColour: EmitTextColour(cursor, letter.value); break;
    case LetterShadingOff: {
        ShadingRecord off = {kShadingOff, 0, kWhite, kWhite};
        EmitShading(cursor, off);
        break;
    }
    case LetterNone: break;
    }
}

void ControlCodeInterpreter::ApplyParameterBlock(uint8_t *&cursor, const uint8_t *line, uint32_t lineLength,
                                                 uint32_t &walkIndex)
{
    // Cleared first, so a short block reads zeros, never an earlier block.
    std::memset(parameters, 0, sizeof parameters);
    // The length must be known before the block can be copied. If it is not hexadecimal, length
    // stays 0, the walk index does not move and the kind byte is still 0, so no case matches.
    CopyParameters(line, lineLength, walkIndex, kBlockLength.count);
    uint32_t length = 0;
    ReadHexField(parameters + kBlockLength.offset, kBlockLength.count, length);
    // Two digits reach 255 and a minus sign wraps to a huge value; both stop here, before the copy
    // could overrun the buffer.
    if (length > kMaxBlockLength)
        return; // the length characters are walked as text
    CopyParameters(line, lineLength, walkIndex, length);
    walkIndex += length;

    auto field = [this](Field f, uint32_t &value) { return ReadHexField(parameters + f.offset, f.count, value); };
    switch (parameters[2]) {
    case kKindFontSize: {
        uint32_t tenths = 0;
        field(kFontSizeField, tenths);
        // The signed test sends zero, a missing field and a negative one to the default size.
        // Otherwise the division drops the fraction: 0069 is 105 tenths and gives 10.
        if (static_cast<int32_t>(tenths) > 0)
            EmitFontSize(cursor, static_cast<int32_t>(tenths) / 10);
        else
            EmitDefaultFontSize(cursor);
        break;
    }
    case kKindColour: {
        uint32_t colour = 0;
        // A field without digits leaves colour at 0, which is black.
        field(kColourField, colour);
        EmitTextColour(cursor, SwapColour(colour));
        break;
    }
    case kKindShading: {
        ShadingRecord record = {0, 0, kWhite, kWhite};
        uint32_t pattern = 0;
        if (field(kPatternField, pattern))
            record.pattern = static_cast<int32_t>(pattern);
        // Needs no start value: it is read only after a field has set it, and a failed field
        // leaves the record's white in place.
        uint32_t colour;
        if (field(kForegroundField, colour))
            record.foreground = SwapColour(colour);
        if (length >= kBlockWithBackground && field(kBackgroundField, colour))
            record.background = SwapColour(colour);
        // Must follow both colour reads, since it may exchange them. It also turns a negative
        // pattern into 0, so a block cannot pass for shading off.
        MapShadingPattern(record);
        EmitShading(cursor, record);
        break;
    }
    default: break;
    }
}

// The token has the same layout in every case. Reference 0 is written when the pattern is
// negative, as for shading off, or when the host has set no callback.
void ControlCodeInterpreter::EmitShading(uint8_t *&cursor, const ShadingRecord &record)
{
    PutTokenHead(cursor, OA2_OP_SHADING, OA2_SHADING_SIZE);
    PutByte(cursor, 0);
    uint32_t reference = 0;
    if (record.pattern >= 0 && context->objectCallback)
        reference = context->objectCallback(context->callbackContext, OA2_OBJECT_SHADING, &record);
    PutU32(cursor, reference);
}

} // namespace oa2
