// SPDX-License-Identifier: Apache-2.0
// How this host shows what the tokens leave open: one table for the four
// attribute bits, one for the host's shading pattern numbers, and the
// reading of the page positions as margins. The HTML and pandoc writers
// both take their looks from here; docs/rendering.md gives the same tables.
#ifndef OA2_OUTPUT_RENDERING_H
#define OA2_OUTPUT_RENDERING_H

#include <oa2/records.h>

#include "output/DocumentModel.h"

#include <cstdint>
#include <optional>
#include <string>

namespace oa2::host {

struct AttributeLook {
    uint32_t bit;
    const char *name;          // "bold"
    const char *htmlElement;   // wraps the text: <b>...</b>
    const char *pandocElement; // the pandoc inline that wraps it: "Strong"
};

// In nesting order, outermost first.
constexpr AttributeLook kAttributeLooks[] = {
    {AttributeBit1, "italic", "i", "Emph"},
    {AttributeBit2, "bold", "b", "Strong"},
    {AttributeBit4, "underline", "u", "Underline"},
    {AttributeBit8, "strikeout", "s", "Strikeout"},
};

// How a shading record fills the background behind its text.
enum class ShadingFill {
    Background, // the background colour alone
    Tone,       // one flat colour: tone% of the foreground over the background
    Lines       // one-pixel lines of the foreground on the background
};

struct ShadingLook {
    int32_t pattern;  // the host pattern number of the record
    const char *name; // "5% tone"
    ShadingFill fill;
    uint32_t tone;    // Tone: percent of foreground, 1..100
    int32_t angle;    // Lines: CSS gradient angle in degrees (0: horizontal lines)
    uint32_t spacing; // Lines: CSS px from one line to the next
};

// Every host pattern number the reader hands over. Any other number is
// shown as pattern 0. The format's reversed patterns (129 on) come with the
// colours exchanged, so that the background is the dark one: the plain fill
// of pattern 1 is the background colour, and the tones lie over it.
constexpr ShadingLook kShadingLooks[] = {
    {0, "background only (the fallback)", ShadingFill::Background, 0, 0, 0},
    {1, "plain background", ShadingFill::Background, 0, 0, 0},
    {2, "5% tone", ShadingFill::Tone, 5, 0, 0},
    {3, "10% tone", ShadingFill::Tone, 10, 0, 0},
    {4, "20% tone", ShadingFill::Tone, 20, 0, 0},
    {5, "25% tone", ShadingFill::Tone, 25, 0, 0},
    {6, "30% tone", ShadingFill::Tone, 30, 0, 0},
    {9, "60% tone", ShadingFill::Tone, 60, 0, 0},
    {10, "70% tone", ShadingFill::Tone, 70, 0, 0},
    {12, "80% tone", ShadingFill::Tone, 80, 0, 0},
    {13, "90% tone", ShadingFill::Tone, 90, 0, 0},
    {14, "horizontal lines", ShadingFill::Lines, 0, 0, 3},
    {15, "vertical lines", ShadingFill::Lines, 0, 90, 3},
    {17, "rising diagonal lines", ShadingFill::Lines, 0, 45, 4},
    {22, "falling diagonal lines, light", ShadingFill::Lines, 0, 135, 6},
    {30, "15% fine tone", ShadingFill::Tone, 15, 0, 0},
};

// The row of a pattern number: its own, else pattern 0's.
const ShadingLook &ShadingLookOf(int32_t pattern);

// The colour a Tone look gives, 0x00BBGGRR: each channel tone% of the way
// from the background to the foreground, rounded.
uint32_t BlendColour(uint32_t foreground, uint32_t background, uint32_t tone);

// "#rrggbb" of 0x00BBGGRR.
std::string CssColour(uint32_t colour);

// The CSS declarations of a shading record: "background-color:#f2f2f2",
// and for lines a background-image as well.
std::string ShadingCss(const ShadingRecord &record);

// Lengths. The page tokens count the reader's own twips, 57 to the
// millimetre (kTwipsPerMillimetre, output/DocumentInfo.h): the page is given
// in millimetres so that A4 is 210 x 297 mm on paper. A length in true
// twips, 1440 to the inch, is given in CSS px of 1/96 inch.
constexpr double kTwipsPerInch = 1440;
constexpr double kCssPixelsPerInch = 96;

// A length of true twips in CSS px, with at most two decimals: "798px",
// "1128.6px".
std::string CssPixels(double twips);
// A length of the page tokens in millimetres, with at most one decimal as
// `oa2 info` and the JSON model give it: "210mm", "30.1mm".
std::string CssMillimetres(double pageTwips);

// The page as this host reads the PageLayout token, in twips. Position 1 is
// the top of the text from the top edge; position 2, which the token
// carries twice, the left margin and the right one; position 3 the foot of
// the text from the top edge, so the bottom margin is the height less
// position 3. When position 3 lies outside (position 1, height], the bottom
// margin mirrors the top. A margin is held to 3/8 of its side, so a quarter
// of the page is always left for the text.
struct PageBox {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t left = 0;
};
PageBox PageBoxOf(const PageLayoutFields &page);

// The colour of text that no TextColour token has set, and of the page.
constexpr uint32_t kPageTextColour = 0x000000;

// The CSS declarations of a run's colour, size and shading, without the
// attributes (which go into elements); empty when the run needs none. A
// colour of kPageTextColour and a size equal to the document's default are
// left to the surrounding text, so that a document which turns its colour
// back to black does not carry it on every later run.
std::string RunCss(const TextStyle &style, const std::optional<uint32_t> &defaultFontSize,
                   const ShadingRecord *shading);
std::string RunCss(const DocumentModel &model, const TextStyle &style);

} // namespace oa2::host

#endif
