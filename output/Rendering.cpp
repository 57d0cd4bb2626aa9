// SPDX-License-Identifier: Apache-2.0
// The looks of attributes, shadings and the page.
#include "output/Rendering.h"

#include "output/DocumentInfo.h"
#include "output/JsonStream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace oa2::host {

namespace {

// Colours are 0x00BBGGRR, so shift 0 reads red, 8 green and 16 blue.
uint32_t Channel(uint32_t colour, int shift)
{
    return (colour >> shift) & 0xFF;
}

// A margin held to 3/8 of its side.
uint32_t Held(uint32_t margin, uint32_t side)
{
    return std::min(margin, uint32_t(uint64_t(side) * 3 / 8)); // 3/8 of a uint32_t fits one
}

} // namespace

const ShadingLook &ShadingLookOf(int32_t pattern)
{
    for (const ShadingLook &look : kShadingLooks)
        if (look.pattern == pattern)
            return look;
    // Numbers without a row, such as 7 or 11, end here, so pattern 0 must stay the first row of
    // the table.
    return kShadingLooks[0];
}

uint32_t BlendColour(uint32_t foreground, uint32_t background, uint32_t tone)
{
    // The cap keeps the unsigned 100 - tone below from wrapping round.
    tone = std::min<uint32_t>(tone, 100);
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        // Adding 50 rounds to the nearest: 5% of black over white is (0 * 5 + 255 * 95 + 50) / 100
        // = 242, or f2. The result never passes 255, so no channel spills into the next.
        const uint32_t mixed =
            (Channel(foreground, shift) * tone + Channel(background, shift) * (100 - tone) + 50) / 100;
        out |= mixed << shift;
    }
    return out;
}

std::string CssColour(uint32_t colour)
{
    // Exactly "#", six digits and the terminating null; Channel's mask holds each value to two
    // digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", unsigned(Channel(colour, 0)), unsigned(Channel(colour, 8)),
                  unsigned(Channel(colour, 16)));
    return text;
}

std::string ShadingCss(const ShadingRecord &record)
{
    const ShadingLook &look = ShadingLookOf(record.pattern);
    switch (look.fill) {
    case ShadingFill::Tone:
        return "background-color:" + CssColour(BlendColour(record.foreground, record.background, look.tone));
    case ShadingFill::Lines:
        // The gradient is transparent after its first pixel, so the background colour shows
        // between the lines.
        return "background-color:" + CssColour(record.background) + ";background-image:repeating-linear-gradient(" +
               std::to_string(look.angle) + "deg," + CssColour(record.foreground) + " 0 1px,transparent 1px " +
               std::to_string(look.spacing) + "px)";
    case ShadingFill::Background: break;
    }
    return "background-color:" + CssColour(record.background);
}

std::string CssPixels(double twips)
{
    // Rounded to hundredths: 16929 twips are 1128.6 px.
    const double pixels = std::round(twips / kTwipsPerInch * kCssPixelsPerInch * 100) / 100;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", pixels);
    std::string out = text;
    // The decimals shield the zeros of the whole part: "100.00" is cut back to "100." and then to
    // "100".
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.')
        out.pop_back();
    return out + "px";
}

std::string CssMillimetres(double pageTwips)
{
    return JsonNumber(TwipsToMillimetres(pageTwips)) + "mm";
}

PageBox PageBoxOf(const PageLayoutFields &page)
{
    PageBox box;
    box.width = page.width;
    box.height = page.height;
    box.top = Held(page.position1, page.height);
    box.left = box.right = Held(page.position2, page.width);
    // Signed and 64 bits wide, so that the comparisons and the subtraction below cannot wrap.
    const int64_t foot = page.position3;
    const bool footOnPage = foot > int64_t(page.position1) && foot <= int64_t(page.height);
    // The check above makes the difference zero or more before the cast. With a height of 16000, a
    // foot of 15000 gives a bottom margin of 1000; a foot of 0 takes the top margin, already held.
    box.bottom = footOnPage ? Held(uint32_t(int64_t(page.height) - foot), page.height) : box.top;
    return box;
}

std::string RunCss(const TextStyle &style, const std::optional<uint32_t> &defaultFontSize, const ShadingRecord *shading)
{
    std::string css;
    auto add = [&css](const std::string &declaration) { css += (css.empty() ? "" : ";") + declaration; };
    if (style.colour && *style.colour != kPageTextColour)
        add("color:" + CssColour(*style.colour));
    // Both sides are optionals: when the document has no default size, they differ and the run's
    // own size is written.
    if (style.fontSize && style.fontSize != defaultFontSize)
        add("font-size:" + std::to_string(*style.fontSize) + "pt");
    if (shading)
        add(ShadingCss(*shading));
    return css;
}

// For callers that hold a whole model, which finds the shading record itself.
std::string RunCss(const DocumentModel &model, const TextStyle &style)
{
    return RunCss(style, model.defaultFontSize, model.ShadingOf(style));
}

} // namespace oa2::host
