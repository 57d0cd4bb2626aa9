// SPDX-License-Identifier: Apache-2.0
// Tokens to UTF-8 lines.
#include "output/TextRenderer.h"

#include <algorithm>
#include <cstring>

namespace oa2::host {

namespace {

// The UTF-16LE unit at bytes, in one load where the machine is little-endian.
inline uint32_t LittleEndianUnit(const uint8_t *bytes)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint16_t unit;
    std::memcpy(&unit, bytes, sizeof unit);
    return unit;
#else
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8;
#endif
}

} // namespace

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
            at = PutUnits(at, token.borrowed.count, [bytes](uint32_t i) { return LittleEndianUnit(bytes + 2 * i); });
        else
            at = PutUnits(at, uint32_t(token.text.size()), [&token](uint32_t i) { return token.text[i]; });
    }
    return sink_.Commit(at);
}

template <typename UnitAt>
char *TextRenderer::PutUnits(char *at, uint32_t count, UnitAt &&unitAt)
{
    uint32_t i = 0;
    while (i < count) {
        if (units_.Idle()) {
            // While no half or CR waits, a unit that is no line end, high
            // half or U+0000 stands for one character, looked up whole.
            // Locals, so that the stores through at need no reload of the
            // members or of at.
            char *const start = at;
            for (; i < count; ++i) {
                const uint32_t shown = kShownUtf8.bytes[unitAt(i)];
                if (shown == 0)
                    break;
                at = PutShown(at, shown);
            }
            if (at != start)
                lineOpen_ = true;
            if (i == count)
                break;
        }
        char *slow = at;
        units_.Add(char16_t(unitAt(i++)), [this, &slow](uint32_t c) { slow = Put(slow, c); });
        at = slow;
    }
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
        return at;
    }
    return PutUtf8(at, c);
}

} // namespace oa2::host
