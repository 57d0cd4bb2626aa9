// SPDX-License-Identifier: Apache-2.0
// The host's reading of what the tokens leave open: page positions as
// margins, shading patterns as fills, colours and lengths in CSS.
#include "output/Rendering.h"

#include "tests/output/ModelTokens.h"

#include <gtest/gtest.h>

#include <set>

namespace oa2::clitest {
namespace {

using host::PageBox;
using host::PageBoxOf;

// Checks the functions that turn raw page, colour and shading values into what a page display
// needs, with tables of inputs and exact results. Page positions become a size and four margins,
// and numeric colours become CSS colours or blends of two. Shading records choose a look by
// pattern number and become a CSS background. The last test brings colour, size and shading
// together in the style of a run, measured against a model built from tokens.
TEST(RenderingTest, PagePositionsAsMargins)
{
    // The box lists width, height, top, right, bottom and left. A foot below the top and on the
    // page gives the bottom margin as height less foot: 16929 - 15831 is 1098. Otherwise the
    // bottom repeats the top, also when foot and top are equal. Margins stop at 3/8 of their side:
    // with 16000 high and a foot at 101, 15899 is cut to 6000.
    const struct {
        const char *name;
        host::PageLayoutFields page;
        PageBox box;
    } rows[] = {
        {"the foot beyond the page: the bottom mirrors the top",
         {11970, 16929, 1716, 1140, 24756},
         {11970, 16929, 1716, 1140, 1716, 1140}},
        {"the foot on the page", {23940, 16929, 855, 1425, 15831}, {23940, 16929, 855, 1425, 1098, 1425}},
        {"the foot at the page's very end", {11970, 16929, 1716, 1140, 16929}, {11970, 16929, 1716, 1140, 0, 1140}},
        {"the foot above the top", {11970, 16929, 1716, 1140, 1000}, {11970, 16929, 1716, 1140, 1716, 1140}},
        {"the foot at the top", {11970, 16929, 1716, 1140, 1716}, {11970, 16929, 1716, 1140, 1716, 1140}},
        {"a negative foot", {11970, 16929, 1716, 1140, -576}, {11970, 16929, 1716, 1140, 1716, 1140}},
        {"margins held to 3/8 of their side", {8000, 16000, 60000, 5000, 20000}, {8000, 16000, 6000, 3000, 6000, 3000}},
        {"a bottom margin held too", {8000, 16000, 100, 0, 101}, {8000, 16000, 100, 0, 6000, 0}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const PageBox box = PageBoxOf(row.page);
        EXPECT_EQ(box.width, row.box.width);
        EXPECT_EQ(box.height, row.box.height);
        EXPECT_EQ(box.top, row.box.top);
        EXPECT_EQ(box.right, row.box.right);
        EXPECT_EQ(box.bottom, row.box.bottom);
        EXPECT_EQ(box.left, row.box.left);
    }
}

TEST(RenderingTest, CssLengthsAndColours)
{
    // A CSS pixel is 1/96 inch and so 15 twips: 16929 / 15 is 1128.6. Results are rounded to two
    // decimals without trailing zeros, so a single twip gives 0.07.
    EXPECT_EQ(host::CssPixels(11970), "798px");
    EXPECT_EQ(host::CssPixels(16929), "1128.6px");
    EXPECT_EQ(host::CssPixels(1716), "114.4px");
    EXPECT_EQ(host::CssPixels(1), "0.07px");
    EXPECT_EQ(host::CssPixels(0), "0px");
    EXPECT_EQ(host::CssColour(0x0000FF), "#ff0000") << "red is the low byte";
    EXPECT_EQ(host::CssColour(0x8040FF), "#ff4080");
    EXPECT_EQ(host::CssColour(0xFF123456), "#563412") << "bits 24-31 are not a colour";

    // The tone is the foreground's share in percent, applied to each channel and rounded: 255 at 5
    // percent over 0 is 12.75 and gives 0D. For 0x800000 over 0xC0FFFF at 25, the high byte is 32
    // + 144, which is B0. Tones above 100 act as 100.
    const struct {
        uint32_t foreground, background, tone, blended;
    } blends[] = {
        {0x000000, 0xFFFFFF, 5, 0xF2F2F2}, {0x000000, 0xFFFFFF, 100, 0x000000}, {0x000000, 0xFFFFFF, 0, 0xFFFFFF},
        {0xFFFFFF, 0x0000FF, 5, 0x0D0DFF}, {0x800000, 0xC0FFFF, 25, 0xB0BFBF},  {0x000000, 0xFFFFFF, 250, 0x000000},
    };
    for (const auto &blend : blends)
        EXPECT_EQ(host::BlendColour(blend.foreground, blend.background, blend.tone), blend.blended)
            << std::hex << blend.foreground << " over " << blend.background << " at " << std::dec << blend.tone;
}

TEST(RenderingTest, EveryPatternTheReaderGivesHasALookOfItsOwn)
{
    // The host numbers the reader maps the format's patterns to.
    const std::set<int32_t> given = {0, 1, 2, 3, 4, 5, 6, 9, 10, 12, 13, 14, 15, 17, 22, 30};
    std::set<int32_t> looks;
    // insert() reports false for a number already in the set, so a pattern listed twice in the
    // table is caught here; the set comparison below could not see it.
    for (const host::ShadingLook &look : host::kShadingLooks)
        EXPECT_TRUE(looks.insert(look.pattern).second) << "pattern " << look.pattern << " twice";
    // Equality works both ways: a pattern without a look fails, and so does a look for a pattern
    // not in the list.
    EXPECT_EQ(looks, given);
    EXPECT_EQ(host::ShadingLookOf(7).pattern, 0) << "an unknown number is shown as the fallback";
    EXPECT_EQ(host::ShadingLookOf(-1).pattern, 0);
}

TEST(RenderingTest, ShadingFills)
{
    // Patterns 0 and 1 show the background alone, even with a level of 100. Pattern 13 is a 90
    // percent tone: black over white leaves 25.5, rounded to 1a. Pattern 14 draws lines in the
    // foreground colour over the background instead of blending them. An unknown pattern such as
    // 99 falls back to the plain background.
    const struct {
        ShadingRecord record;
        const char *css;
    } rows[] = {
        {{0, 100, 0x000000, 0xC0FFFF}, "background-color:#ffffc0"},
        {{1, 0, 0x800000, 0xC0FFFF}, "background-color:#ffffc0"},
        {{2, 0, 0x000000, 0xFFFFFF}, "background-color:#f2f2f2"},
        {{13, 0, 0x000000, 0xFFFFFF}, "background-color:#1a1a1a"},
        {{14, 0, 0x800000, 0xFFFFFF},
         "background-color:#ffffff;background-image:repeating-linear-gradient(0deg,#000080 0 1px,transparent 1px "
         "3px)"},
        {{99, 0, 0x000000, 0x00FF00}, "background-color:#00ff00"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.record.pattern);
        EXPECT_EQ(host::ShadingCss(row.record), row.css);
    }
}

TEST(RenderingTest, RunCssLeavesWhatTheSurroundingTextHas)
{
    // SetUp() makes 10 points the model's default size, so a run of 10 needs no CSS of its own.
    // The one shading record is reference 1; reference 5 has none and adds nothing.
    const host::DocumentModel model = host::BuildModel(Document({}), {{2, 0, 0, 0xFFFFFF}}, nullptr);
    const struct {
        const char *name;
        host::TextStyle style;
        const char *css;
    } rows[] = {
        {"nothing set", {}, ""},
        {"the default size", {0, std::nullopt, 10u, 0}, ""},
        {"black, the page's colour", {0, 0u, std::nullopt, 0}, ""},
        {"attributes go into elements", {host::AttributeBit2, std::nullopt, std::nullopt, 0}, ""},
        {"everything", {0, 0x0000FFu, 16u, 1}, "color:#ff0000;font-size:16pt;background-color:#f2f2f2"},
        {"an unknown shading", {0, std::nullopt, std::nullopt, 5}, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(host::RunCss(model, row.style), row.css);
    }
}

} // namespace
} // namespace oa2::clitest
