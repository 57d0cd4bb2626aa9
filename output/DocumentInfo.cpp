// SPDX-License-Identifier: Apache-2.0
// Paper names and the gathering of a document's facts from its tokens.
#include "output/DocumentInfo.h"

#include <algorithm>

namespace oa2::host {

namespace {

// Names paper sizes and gathers a document's facts while its tokens stream past. InfoCollector
// fills the caller's DocumentInfo: set-up values count only until inText_ is set, and text passes
// through units_ into Count. Because units_ may hold a unit back, BreakText releases it before a
// token that cannot continue the text, and again in End.
struct PaperRow {
    uint32_t shortMm;
    uint32_t longMm;
    const char *name;
};

// The sizes the header's paper codes stand for, by millimetres.
constexpr PaperRow kPapers[] = {
    {297, 420, "A3"},     {210, 297, "A4"},     {148, 210, "A5"},
    {364, 515, "JIS B3"}, {257, 364, "JIS B4"}, {100, 148, "postcard"},
};

} // namespace

double TwipsToMillimetres(double twips)
{
    return twips / kTwipsPerMillimetre;
}

std::string PaperName(uint32_t widthTwips, uint32_t heightTwips)
{
    const uint32_t shortSide = std::min(widthTwips, heightTwips);
    const uint32_t longSide = std::max(widthTwips, heightTwips);
    // The match is exact, in units of 57 to the millimetre: A4 is 11970 by 16929, and one unit off
    // gives "custom". Sorting the sides first lets landscape pages match too.
    for (const PaperRow &row : kPapers)
        if (shortSide == row.shortMm * uint32_t(kTwipsPerMillimetre) &&
            longSide == row.longMm * uint32_t(kTwipsPerMillimetre))
            return row.name;
    return "custom";
}

const char *Orientation(uint32_t widthTwips, uint32_t heightTwips)
{
    return heightTwips >= widthTwips ? "portrait" : "landscape";
}

bool InfoCollector::Begin(const DocumentSource &source)
{
    info_.layout = source.layout;
    info_.fileSize = source.size;
    return true;
}

void InfoCollector::Summary(const SummaryTexts &summary)
{
    // On a failed read the three texts stay unset, which differs from present but empty.
    if (summary.result != 0)
        return;
    info_.summary[0] = summary.headerText;
    info_.summary[1] = summary.summaryText80;
    info_.summary[2] = summary.summaryText30;
}

bool InfoCollector::Token(const oa2::host::Token &token)
{
    // Split text joins as in the outputs (output/TextRenderer.cpp).
    if (token.opcode != Opcode::TextRun && token.opcode != Opcode::ParagraphStart)
        BreakText();
    switch (token.opcode) {
    case Opcode::CharacterSet:
        if (!inText_)
            info_.characterSet = token.value;
        return true;
    case Opcode::SetupFlag:
        if (!inText_)
            info_.setupFlag = token.value;
        return true;
    // A size change within the text is not the document's default, so it is passed over.
    case Opcode::FontSize:
        if (!inText_)
            info_.defaultFontSize = token.value;
        return true;
    case Opcode::PageLayout:
        if (!inText_)
            info_.page = token.page;
        return true;
    case Opcode::TextRun:
        inText_ = true;
        for (char16_t unit : token.text)
            units_.Add(unit, [this](uint32_t c) { Count(c); });
        return true;
    case Opcode::ParagraphEnd:
        inText_ = true;
        // An empty paragraph counts too. Clearing the flag keeps End from counting this one again.
        ++info_.paragraphs;
        paragraphOpen_ = false;
        return true;
    case Opcode::LineBreak: Count(kLineBreakMark); [[fallthrough]];
    default: inText_ = true; return true;
    }
}

bool InfoCollector::End(bool complete)
{
    // This comes before the test below, since a character released here can itself open the last
    // paragraph. Text, ParagraphEnd, text gives two paragraphs, the second counted here.
    BreakText();
    if (paragraphOpen_)
        ++info_.paragraphs;
    paragraphOpen_ = false;
    info_.complete = complete;
    return true;
}

void InfoCollector::Count(uint32_t c)
{
    // A break opens a paragraph as it does in the model, which keeps it.
    ++(c == kLineBreakMark ? info_.lineBreaks : info_.characters);
    // Reached for breaks as well as characters, so a lone break after the last ParagraphEnd makes
    // one more paragraph.
    paragraphOpen_ = true;
}

void InfoCollector::BreakText()
{
    units_.Break([this](uint32_t c) { Count(c); });
}

} // namespace oa2::host
