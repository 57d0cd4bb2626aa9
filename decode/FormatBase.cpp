// SPDX-License-Identifier: Apache-2.0
// Page setup from the document header. Lengths go out in the page units of
// <oa2/tokens.h>: header millimetres times OA2_PAGE_UNITS_PER_MILLIMETRE,
// header line counts times 576.
#include "decode/FormatBase.h"

#include "decode/DocumentHeader.h"
#include "support/Endian.h"
#include "translate/OutputTokens.h"

#include <oa2/reader.h>

namespace oa2 {

namespace {
constexpr uint32_t kUnitsPerMillimetre = OA2_PAGE_UNITS_PER_MILLIMETRE;
constexpr uint32_t kUnitsPerCount = 576;
// The tail fields hold the signed value's 32 bits.
constexpr uint32_t kTailValue = static_cast<uint32_t>(int32_t{OA2_PAGE_LAYOUT_TAIL});
static_assert(OA2_SETUP_BYTES ==
                  OA2_CHARACTER_SET_SIZE + OA2_SETUP_FLAG_SIZE + OA2_FONT_SIZE_SIZE + OA2_PAGE_LAYOUT_SIZE,
              "the setup step writes exactly its four tokens");
constexpr uint8_t kCustomPaper = 5;
constexpr uint8_t kUprightOrientation = 1;
constexpr uint8_t kSecondFontMapping = 0x20;
// Used only when there is no header at all; a header with an unlisted font-size code gets
// kOtherFontSize instead.
constexpr int32_t kNoHeaderFontSize = 10;

struct PaperSize {
    uint8_t code;
    uint32_t widthMm, heightMm;
};
// Code 5 is absent because GetPaperSize takes that size from the header's custom fields before it
// searches here.
const PaperSize kPaperSizes[] = {
    {2, 257, 364}, {3, 210, 297}, {4, 148, 210}, {6, 100, 148}, {7, 297, 420}, {8, 210, 297},
};
// Stands for any code that is neither 5 nor in the table; its own code field is never compared.
const PaperSize kOtherPaper = {0, 364, 515};

// Points for font-size codes 1-4, by mapping; any other code gives 9.
const int32_t kFontSizes[2][4] = {
    {9, 10, 7, 9},   // bit 0x20 clear
    {10, 12, 7, 11}, // bit 0x20 set
};
constexpr int32_t kOtherFontSize = 9;
} // namespace

// Without a header both arguments keep their old values, so a caller must set them beforehand, as
// EmitPageLayout does with zeros.
void FormatBase::GetPaperSize(uint32_t &width, uint32_t &height)
{
    if (!header)
        return;
    const uint8_t *h = header->bytes;
    const uint8_t code = h[header::B_PAPER_CODE];
    if (code == kCustomPaper) {
        width = ReadLe16(h + header::W_LE_CUSTOM_WIDTH) * kUnitsPerMillimetre;
        height = ReadLe16(h + header::W_LE_CUSTOM_HEIGHT) * kUnitsPerMillimetre;
    } else {
        const PaperSize *paper = &kOtherPaper;
        for (const PaperSize &size : kPaperSizes)
            if (size.code == code)
                paper = &size;
        width = paper->widthMm * kUnitsPerMillimetre;
        height = paper->heightMm * kUnitsPerMillimetre;
    }
    // The swap comes after both branches, so it turns custom sizes as well as table sizes: code 3
    // gives 210 by 297 mm upright and 297 by 210 mm otherwise.
    if (h[header::B_ORIENTATION] != kUprightOrientation) {
        const uint32_t swap = width;
        width = height;
        height = swap;
    }
}

void FormatBase::EmitDefaultFontSize(uint8_t *&cursor)
{
    int32_t size = kNoHeaderFontSize;
    if (header) {
        const uint8_t *h = header->bytes;
        const uint8_t code = h[header::B_FONT_SIZE_CODE];
        const int mapping = (h[header::B_FONT_FLAGS] & kSecondFontMapping) ? 1 : 0;
        // The range test keeps code - 1 inside the four columns; code 2 with bit 0x20 set reads
        // kFontSizes[1][1], 12 points, and code 0 or 5 gives 9.
        size = code >= 1 && code <= 4 ? kFontSizes[mapping][code - 1] : kOtherFontSize;
    }
    EmitFontSize(cursor, size);
}

// Writes one token whose fields must add up to OA2_PAGE_LAYOUT_SIZE, the size declared in its
// head, so a field added or dropped here has to change that constant too.
void FormatBase::EmitPageLayout(uint8_t *&cursor)
{
    if (!header)
        return;
    const uint8_t *h = header->bytes;
    uint32_t width = 0, height = 0;
    GetPaperSize(width, height);
    const uint32_t position1 =
        ReadBe16(h + header::W_BE_TOP_MM) * kUnitsPerMillimetre + h[header::B_TOP_COUNT] * kUnitsPerCount;
    const uint32_t position2 = ReadBe16(h + header::W_BE_LEFT_MM) * kUnitsPerMillimetre;
    // Signed arithmetic: a line count below the bottom count gives a third
    // position above the first.
    const int32_t position3 = (static_cast<int32_t>(h[header::B_LINE_COUNT]) - h[header::B_BOTTOM_COUNT]) *
                                  static_cast<int32_t>(kUnitsPerCount) +
                              static_cast<int32_t>(position1);
    PutTokenHead(cursor, OA2_OP_PAGE_LAYOUT, OA2_PAGE_LAYOUT_SIZE);
    PutByte(cursor, OA2_PAGE_LAYOUT_KIND);
    PutU32(cursor, width);
    PutU32(cursor, height);
    PutU32(cursor, position1);
    PutU32(cursor, position2);
    // The cast keeps the two's complement bits, so a negative position still goes out as its
    // 32-bit pattern.
    PutU32(cursor, static_cast<uint32_t>(position3));
    PutU32(cursor, position2);
    PutU32(cursor, kTailValue);
    PutU32(cursor, kTailValue);
}

// Writes all four tokens or, without a header, nothing, so the cursor then stays where it was. The
// caller's buffer needs room for OA2_SETUP_BYTES from the cursor, since no bound is checked here.
void FormatBase::EmitPageSetup(uint8_t *&cursor)
{
    if (!header)
        return;
    PutTokenHead(cursor, OA2_OP_CHARACTER_SET, OA2_CHARACTER_SET_SIZE);
    PutU32(cursor, OA2_CHARACTER_SET);
    PutTokenHead(cursor, OA2_OP_SETUP_FLAG, OA2_SETUP_FLAG_SIZE);
    PutByte(cursor, header->bytes[header::B_SETUP_FLAG] == 1 ? 1 : 0);
    EmitDefaultFontSize(cursor);
    EmitPageLayout(cursor);
}

} // namespace oa2
