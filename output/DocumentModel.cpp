// SPDX-License-Identifier: Apache-2.0
// Tokens to paragraphs of styled runs.
#include "output/DocumentModel.h"

#include <oa2/tokens.h>

#include <cstring>
#include <iterator>
#include <utility>

namespace oa2::host {

namespace {

// Builds paragraphs of text and line-break runs from the token stream, and cleans names and
// summary texts into UTF-8. Style tokens only change style_, which each new run copies; text joins
// the last run of open_ while the styles agree, and ParagraphEnd moves open_ into the model. A
// unit held in units_ is released before any token that cannot continue the text, and in Finish.
// The Take methods let a caller draw off content between tokens, and Finish hands over what is
// left and resets the builder.
constexpr uint32_t kReplacement = kReplacementCharacter;
constexpr uint32_t kAttributeOn = OA2_ATTRIBUTE_ON;

bool IsHighSurrogate(uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void AppendUtf8(std::string &out, uint32_t c)
{
    char bytes[4];
    out.append(bytes, std::size_t(PutUtf8(bytes, c) - bytes));
}

} // namespace

const ShadingRecord *DocumentModel::ShadingOf(const TextStyle &style) const
{
    // References count from 1, and 0 means no shading, hence the index one lower. A reference
    // beyond the table gives null. The pointer leads into the vector and does not outlast its
    // growth.
    if (style.shading == 0 || style.shading > shadings.size())
        return nullptr;
    return &shadings[style.shading - 1];
}

std::string CleanText(const std::u16string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // low half is then skipped so that it is not read again as a lone one.
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            c = kReplacement;
        }
        // Zero means the character is not shown, and it is dropped.
        if (const uint32_t shown = ShownCharacter(c))
            AppendUtf8(out, shown);
    }
    return out;
}

std::string CleanText(const std::string &bytes)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char lead = byte(i);
        std::size_t length = 1;
        uint32_t c = lead;
        uint32_t min = 0;
        // The lead byte gives the length, its own payload bits and the least value that needs that
        // length. The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80.
        if (lead >= 0xC0 && lead < 0xE0)
            length = 2, c = lead & 0x1F, min = 0x80;
        else if (lead >= 0xE0 && lead < 0xF0)
            length = 3, c = lead & 0x0F, min = 0x800;
        else if (lead >= 0xF0 && lead < 0xF8)
            length = 4, c = lead & 0x07, min = 0x10000;
        // A stray continuation byte or a lead from F8 up kept length 1 and is refused here.
        bool valid = lead < 0x80 || length > 1;
        for (std::size_t k = 1; valid && k < length; ++k) {
            // The bounds test comes first, so a sequence cut off at the end of the text is never
            // read past it.
            valid = i + k < bytes.size() && (byte(i + k) & 0xC0) == 0x80;
            if (valid)
                c = c << 6 | (byte(i + k) & 0x3F);
        }
        valid = valid && c >= min && c <= 0x10FFFF && !IsHighSurrogate(c) && !IsLowSurrogate(c);
        if (!valid) {
            // Only the lead byte is given up, and the bytes after it are looked at afresh: C3 41
            // becomes a replacement character and then the letter A.
            c = kReplacement;
            length = 1;
        }
        if (const uint32_t shown = ShownCharacter(c))
            AppendUtf8(out, shown);
        i += length;
    }
    return out;
}

void ModelBuilder::Source(const std::string &name, Layout layout)
{
    model_.name = CleanText(name);
    model_.layout = layout;
}

void ModelBuilder::Add(const Token &token)
{
    // A surrogate pair or a CR LF may be split between two runs, also across
    // a fill boundary with its ParagraphStart, but by nothing else.
    if (token.opcode != Opcode::TextRun && token.opcode != Opcode::ParagraphStart)
        BreakText();

    switch (token.opcode) {
    case Opcode::CharacterSet:
        // The first value before any text wins; repeats and later ones are ignored.
        if (!inText_ && !model_.characterSet)
            model_.characterSet = token.value;
        return;
    case Opcode::SetupFlag:
        if (!inText_ && !model_.setupFlag)
            model_.setupFlag = token.value;
        return;
    case Opcode::PageLayout:
        if (!inText_ && !model_.page)
            model_.page = token.page;
        return;
    case Opcode::FontSize:
        if (!inText_ && !model_.defaultFontSize)
            model_.defaultFontSize = token.value;
        // Unlike the default above, the running style follows every FontSize token, in the text or
        // before it.
        style_.fontSize = token.value;
        return;
    case Opcode::ParagraphStart: inText_ = true; return;
    case Opcode::TextRun:
        inText_ = true;
        {
            // The state holds for the whole token, so the run it joins is
            // looked up once, and again only after a line break; the bytes
            // go to it a buffer at a time, the text of a large document
            // passing here a character at a time.
            std::string *text = nullptr;
            char buffer[512];
            std::size_t used = 0;
            const auto flush = [&] {
                if (used > 0)
                    text->append(buffer, used);
                used = 0;
            };
            // Room for one character more, at most four bytes.
            const auto room = [&] {
                if (!text)
                    text = &OpenTextRun();
                // At most 508 bytes are in use after this, which leaves the four that the longest
                // UTF-8 form needs.
                if (used > sizeof buffer - 4)
                    flush();
            };
            ForEachUnit(token, [&](char16_t unit) {
                // A unit that stands for itself while nothing waits skips
                // the joining rule: looked up whole.
                if (const uint32_t shown = units_.Idle() ? kShownUtf8.bytes[unit] : 0) {
                    room();
                    used = std::size_t(PutShown(buffer + used, shown) - buffer);
                    return;
                }
                units_.Add(unit, [&](uint32_t c) {
                    if (c == kLineBreakMark) {
                        // Buffered text belongs before the break, so it goes out first. Adding the
                        // break may move the runs in memory, so the old pointer is dropped and the
                        // next character looks up its run again.
                        flush();
                        AppendCodePoint(c);
                        text = nullptr;
                        return;
                    }
                    room();
                    used = std::size_t(PutUtf8(buffer + used, c) - buffer);
                });
            });
            // The next token may change the style or end the paragraph, so nothing may stay in
            // this local buffer.
            flush();
        }
        return;
    case Opcode::LineBreak:
        inText_ = true;
        open_.runs.push_back(Run{RunKind::LineBreak, {}, style_});
        return;
    case Opcode::ParagraphEnd:
        inText_ = true;
        EndParagraph();
        return;
    case Opcode::CharAttribute: {
        inText_ = true;
        const uint32_t bits = token.value & kAttributeBits;
        // The on flag decides between setting and clearing, and attributes the token does not name
        // keep their state.
        if (token.value & kAttributeOn)
            style_.attributes |= bits;
        else
            style_.attributes &= ~bits;
        return;
    }
    case Opcode::TextColour:
        inText_ = true;
        style_.colour = token.value;
        return;
    case Opcode::Shading:
        inText_ = true;
        style_.shading = token.value;
        return;
    }
}

void ModelBuilder::Summary(const SummaryTexts &summary)
{
    if (summary.result != 0)
        return;
    model_.summary[0] = CleanText(summary.headerText);
    model_.summary[1] = CleanText(summary.summaryText80);
    model_.summary[2] = CleanText(summary.summaryText30);
}

void ModelBuilder::Shadings(std::vector<ShadingRecord> records)
{
    // This replaces the whole table, including records added one at a time through Shading.
    model_.shadings = std::move(records);
}

void ModelBuilder::Shading(uint32_t reference, const ShadingRecord &record)
{
    if (reference == 0)
        return;
    // Gaps are filled with zero records, so references may come in any order: reference 3 on an
    // empty table makes three entries and fills the last.
    if (model_.shadings.size() < reference)
        model_.shadings.resize(reference, ShadingRecord{0, 0, 0, 0});
    model_.shadings[reference - 1] = record;
}

void ModelBuilder::TakeParagraphs(std::vector<Paragraph> &into)
{
    into.clear();
    // The model receives the vector just cleared, so a caller that passes the same one each time
    // lets its storage be used again.
    std::swap(into, model_.paragraphs);
}

bool ModelBuilder::TakeFinishedRuns(std::vector<Run> &into)
{
    into.clear();
    std::vector<Run> &runs = open_.runs;
    // The last run is held back because later text of the same style may still join it.
    if (runs.size() < 2)
        return false;
    const auto last = runs.end() - 1;
    into.insert(into.end(), std::make_move_iterator(runs.begin()), std::make_move_iterator(last));
    runs.erase(runs.begin(), last);
    return true;
}

const Run *ModelBuilder::TakeOpenText(std::string &into)
{
    into.clear();
    if (open_.runs.empty() || open_.runs.back().kind != RunKind::Text || open_.runs.back().text.empty())
        return nullptr;
    // Only the text leaves. The emptied run stays open, so following text in the same style goes
    // on in it and the paragraph is still closed as usual. The returned run tells the caller the
    // style, and holds until the runs next change.
    std::swap(into, open_.runs.back().text);
    return &open_.runs.back();
}

DocumentModel ModelBuilder::Finish(bool complete)
{
    // A held unit may create the paragraph's only run, so it is released before the test for an
    // open paragraph. A document that ended on ParagraphEnd gains no empty paragraph here.
    BreakText();
    if (!open_.runs.empty())
        EndParagraph();
    model_.complete = complete;
    // The model is moved out before the reset, which also clears the style and the in-text state
    // for the next document.
    DocumentModel done = std::move(model_);
    *this = ModelBuilder();
    return done;
}

void ModelBuilder::AppendCodePoint(uint32_t c)
{
    // A line end in the text is a line break, as a LineBreak token is.
    if (c == kLineBreakMark) {
        open_.runs.push_back(Run{RunKind::LineBreak, {}, style_});
        return;
    }
    AppendUtf8(OpenTextRun(), c);
}

std::string &ModelBuilder::OpenTextRun()
{
    // A line break as the last run also forces a new one, so text never joins across a break. The
    // reference returned is good only until another run is added.
    if (open_.runs.empty() || open_.runs.back().kind != RunKind::Text || open_.runs.back().style != style_)
        open_.runs.push_back(Run{RunKind::Text, {}, style_});
    return open_.runs.back().text;
}

void ModelBuilder::BreakText()
{
    units_.Break([this](uint32_t c) { AppendCodePoint(c); });
}

void ModelBuilder::EndParagraph()
{
    model_.paragraphs.push_back(std::move(open_));
    // A moved-from paragraph has no promised contents, so a fresh one is put in place. The style
    // is left alone and carries into the next paragraph.
    open_ = Paragraph();
}

DocumentModel BuildModel(const std::vector<Token> &tokens, const std::vector<ShadingRecord> &shadings,
                         const SummaryTexts *summary, bool complete)
{
    ModelBuilder builder;
    for (const Token &token : tokens)
        builder.Add(token);
    if (summary)
        builder.Summary(*summary);
    // The table can follow the tokens because runs hold only reference numbers, but it must come
    // before Finish, which moves the model out.
    builder.Shadings(shadings);
    return builder.Finish(complete);
}

} // namespace oa2::host
