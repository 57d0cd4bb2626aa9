// Tokens to UTF-8 lines.
#include "output/TextRenderer.h"

namespace oa2::host {

bool TextRenderer::Token(const oa2::host::Token &token)
{
    // A surrogate pair or a CR LF may be split between two runs, also across
    // a fill boundary with its ParagraphStart, but by nothing else.
    if (token.opcode != Opcode::TextRun && token.opcode != Opcode::ParagraphStart)
        BreakText();
    switch (token.opcode) {
    case Opcode::TextRun: {
        // Room for the worst case, a replaced high surrogate and a unit of
        // three bytes each; the units are then written without a check each.
        const std::size_t start = out_.size();
        out_.resize(start + token.text.size() * 6);
        char *at = out_.data() + start;
        const auto put = [this, &at](uint32_t c) { at = Put(at, c); };
        for (char16_t unit : token.text) {
            // Most units of Japanese text: three bytes, nothing to check.
            if (unit >= 0x800 && (unit < 0xD800 || unit > 0xDFFF) && units_.Idle()) {
                at[0] = char(0xE0 | (unit >> 12));
                at[1] = char(0x80 | ((unit >> 6) & 0x3F));
                at[2] = char(0x80 | (unit & 0x3F));
                at += 3;
                lineOpen_ = true;
                continue;
            }
            units_.Add(unit, put);
        }
        out_.resize(std::size_t(at - out_.data()));
        break;
    }
    case Opcode::ParagraphEnd:
    case Opcode::LineBreak: Put(kLineBreakMark); break;
    default: break;
    }
    return Send();
}

bool TextRenderer::End(bool complete)
{
    BreakText();
    if (complete && lineOpen_)
        Put(kLineBreakMark);
    return Send() && sink_.Flush();
}

char *TextRenderer::Put(char *at, uint32_t c)
{
    lineOpen_ = c != kLineBreakMark;
    if (c == kLineBreakMark) {
        *at++ = '\n';
    } else if (c < 0x80) {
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
    return at;
}

void TextRenderer::Put(uint32_t c)
{
    char bytes[4];
    out_.append(bytes, std::size_t(Put(bytes, c) - bytes));
}

void TextRenderer::BreakText()
{
    units_.Break([this](uint32_t c) { Put(c); });
}

bool TextRenderer::Send()
{
    const bool ok = sink_.Write(out_);
    out_.clear();
    return ok;
}

} // namespace oa2::host
