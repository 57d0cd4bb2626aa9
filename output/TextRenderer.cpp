// Tokens to UTF-8 lines.
#include "output/TextRenderer.h"

#include <algorithm>

namespace oa2::host {

bool TextRenderer::Token(const oa2::host::Token &token)
{
    const bool run = token.opcode == Opcode::TextRun;
    const bool lineEnd = token.opcode == Opcode::ParagraphEnd || token.opcode == Opcode::LineBreak;
    // A surrogate pair or a CR LF may be split between two runs, also across
    // a fill boundary with its ParagraphStart, but by nothing else.
    const bool breaks = !run && token.opcode != Opcode::ParagraphStart;
    if (!run && (!breaks || (!lineEnd && units_.Idle())))
        return true;
    // Room for the worst case, a replaced high surrogate and a unit of three
    // bytes each, so the units are written without a check each; and for
    // what a break and a line end add.
    const std::size_t units = run ? std::max<std::size_t>(token.borrowed.count, token.text.size()) : 0;
    char *at = sink_.Reserve(units * 6 + 8);
    if (!at)
        return false;
    const auto put = [this, &at](uint32_t c) { at = Put(at, c); };
    if (breaks)
        units_.Break(put);
    if (lineEnd)
        put(kLineBreakMark);
    if (run) {
        if (const uint8_t *bytes = token.borrowed.bytes)
            at = PutUnits(at, token.borrowed.count,
                          [bytes](uint32_t i) { return char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8); });
        else
            at = PutUnits(at, uint32_t(token.text.size()), [&token](uint32_t i) { return token.text[i]; });
    }
    return sink_.Commit(at);
}

template <typename UnitAt>
char *TextRenderer::PutUnits(char *at, uint32_t count, UnitAt &&unitAt)
{
    // Locals, so that the stores through at need no reload of the members
    // or of at itself, which no call sees.
    bool idle = units_.Idle();
    bool open = lineOpen_;
    for (uint32_t i = 0; i < count; ++i) {
        const char16_t unit = unitAt(i);
        // Most units: printable ASCII or three bytes (kana, kanji), nothing
        // to check while no half or CR waits.
        if (idle && unit >= 0x20 && unit < 0x7F) {
            *at++ = char(unit);
            open = true;
        } else if (idle && unit >= 0x800 && (unit < 0xD800 || unit > 0xDFFF)) {
            at[0] = char(0xE0 | (unit >> 12));
            at[1] = char(0x80 | ((unit >> 6) & 0x3F));
            at[2] = char(0x80 | (unit & 0x3F));
            at += 3;
            open = true;
        } else {
            lineOpen_ = open;
            char *slow = at;
            units_.Add(unit, [this, &slow](uint32_t c) { slow = Put(slow, c); });
            at = slow;
            idle = units_.Idle();
            open = lineOpen_;
        }
    }
    lineOpen_ = open;
    return at;
}

bool TextRenderer::End(bool complete)
{
    char *at = sink_.Reserve(8);
    if (!at)
        return false;
    const auto put = [this, &at](uint32_t c) { at = Put(at, c); };
    units_.Break(put);
    if (complete && lineOpen_)
        put(kLineBreakMark);
    return sink_.Commit(at) && sink_.Flush();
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

} // namespace oa2::host
