// Tokens to UTF-8 lines.
#include "host/TextRenderer.h"

namespace oa2::host {

namespace {

// Encodes UTF-16 text tokens as UTF-8 and passes the bytes to the sink. Token fills out_ from a
// run or ends a line, and Send writes the buffer and empties it, even when the write fails. Two
// things carry over between tokens: pendingHigh_, a high surrogate waiting for its partner, and
// lineOpen_, whether the current line has content. End settles both and flushes, so it has to come
// last.
constexpr uint32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

bool TextRenderer::Token(const oa2::host::Token &token)
{
    switch (token.opcode) {
    case Opcode::TextRun: {
        // Room for the worst case, a dropped high surrogate and a unit of
        // three bytes each; the units are then written without a check each.
        const std::size_t start = out_.size();
        out_.resize(start + token.text.size() * 6);
        char *at = out_.data() + start;
        for (char16_t unit : token.text) {
            // Most units of Japanese text: three bytes, nothing to check.
            if (unit >= 0x800 && (unit < 0xD800 || unit > 0xDFFF) && !pendingHigh_) {
                // U+3042 becomes E3 81 82: the top 4 bits, then 6, then 6.
                at[0] = char(0xE0 | (unit >> 12));
                at[1] = char(0x80 | ((unit >> 6) & 0x3F));
                at[2] = char(0x80 | (unit & 0x3F));
                at += 3;
                lineOpen_ = true;
                continue;
            }
            at = AppendUnit(at, unit);
        }
        // Cuts off the part of the reserve that was not written.
        out_.resize(std::size_t(at - out_.data()));
        break;
    }
    case Opcode::ParagraphEnd:
    case Opcode::LineBreak:
        EndLine();
        break;
    default:
        break;
    }
    return Send();
}

bool TextRenderer::End(bool complete)
{
    DropPendingHigh();
    // An incomplete document gets no closing newline, and a line already ended gets no second one.
    if (complete && lineOpen_)
        EndLine();
    return Send() && sink_.Flush();
}

char *TextRenderer::AppendUnit(char *at, char16_t unit)
{
    if (pendingHigh_) {
        if (IsLowSurrogate(unit)) {
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            const uint32_t c = 0x10000 + ((uint32_t(pendingHigh_) - 0xD800) << 10) + (uint32_t(unit) - 0xDC00);
            pendingHigh_ = 0;
            return AppendCodePoint(at, c);
        }
        pendingHigh_ = 0;
        // The waiting half found no partner, so it is replaced; the current unit is still handled
        // below.
        at = AppendCodePoint(at, kReplacement);
    }
    if (IsHighSurrogate(unit)) {
        // Nothing is written yet, because the partner may only arrive with the next text token.
        pendingHigh_ = unit;
        lineOpen_ = true;
        return at;
    }
    if (IsLowSurrogate(unit))
        return AppendCodePoint(at, kReplacement);
    if (unit == 0)
        return at; // dropped
    // Control characters other than tab and newline, carriage return included, come out as U+FFFD.
    if (unit < 0x20 && unit != u'\t' && unit != u'\n')
        return AppendCodePoint(at, kReplacement);
    return AppendCodePoint(at, unit);
}

char *TextRenderer::AppendCodePoint(char *at, uint32_t c)
{
    if (c < 0x80) {
        *at++ = char(c);
    } else if (c < 0x800) {
        *at++ = char(0xC0 | (c >> 6));
        *at++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *at++ = char(0xE0 | (c >> 12));
        *at++ = char(0x80 | ((c >> 6) & 0x3F));
        *at++ = char(0x80 | (c & 0x3F));
    } else {
        *at++ = char(0xF0 | (c >> 18));
        *at++ = char(0x80 | ((c >> 12) & 0x3F));
        *at++ = char(0x80 | ((c >> 6) & 0x3F));
        *at++ = char(0x80 | (c & 0x3F));
    }
    // A newline unit inside a run ends the line as far as the text goes.
    lineOpen_ = c != '\n';
    return at;
}

void TextRenderer::AppendCodePoint(uint32_t c)
{
    char bytes[4];
    out_.append(bytes, std::size_t(AppendCodePoint(bytes, c) - bytes));
}

void TextRenderer::EndLine()
{
    // Must come before the newline, so that the replacement for an unpaired half lands on the line
    // it belongs to.
    DropPendingHigh();
    out_ += '\n';
    lineOpen_ = false;
}

void TextRenderer::DropPendingHigh()
{
    if (pendingHigh_) {
        pendingHigh_ = 0;
        AppendCodePoint(kReplacement);
    }
}

bool TextRenderer::Send()
{
    const bool ok = sink_.Write(out_);
    out_.clear();
    return ok;
}

} // namespace oa2::host
