// SPDX-License-Identifier: Apache-2.0
// Text as every output shows it (text, HTML, the JSON model, pandoc, and
// the counts of `oa2 info`). The reader hands the text over in runs of
// UTF-16 units that may split a character or a line end anywhere (a writer
// may cut a text chunk between any two bytes); a TextUnits joins them
// again, a unit at a time, by one rule for all outputs:
//   - a surrogate pair is one character, an unpaired half is U+FFFD;
//   - CR LF, a lone CR and a lone LF are each one line break, the same as
//     a LineBreak token (kLineBreakMark), also when the CR ends one run and
//     the LF opens the next;
//   - U+0000 is dropped, as the fill of the format's fixed fields;
//   - tab stays; every other control character (C0, DEL, C1) is U+FFFD.
// A pair or a CR LF may straddle two runs with a fill boundary's
// ParagraphStart between them, but no other token: any other one Breaks.
#ifndef OA2_OUTPUT_TEXTUNITS_H
#define OA2_OUTPUT_TEXTUNITS_H

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace oa2::host {

constexpr uint32_t kReplacementCharacter = 0xFFFD;
constexpr uint32_t kLineBreakMark = 0x110000; // beyond Unicode: a line break, not a character

// What a text without lines (a summary text, a file name) shows for code
// point c, no surrogate: c itself, U+FFFD for a control character (CR and
// LF included), or 0 when it is dropped.
constexpr uint32_t ShownCharacter(uint32_t c)
{
    if (c == 0)
        return 0;
    const bool control = (c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F);
    return control ? kReplacementCharacter : c;
}

// Writes the UTF-8 of code point c at at, which has room for four bytes,
// and gives the end.
inline char *PutUtf8(char *at, uint32_t c)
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
    return at;
}

// The length of the well-formed UTF-8 sequence at text[i], with its code
// point in c; 0 for a byte that begins none (a stray continuation, an
// overlong form, a surrogate, past U+10FFFF, a sequence cut short).
inline std::size_t DecodeUtf8(std::string_view text, std::size_t i, uint32_t &c)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    uint32_t min;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2, min = 0x80, c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, c = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        c = c << 6 | (byte(i + k) & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

// Bytes of any kind (a file name) as UTF-8: each byte that begins no
// well-formed sequence becomes U+FFFD, as a JSON string carries it;
// everything else, control characters too, stays.
std::string WellFormedUtf8(std::string_view bytes);

// What each UTF-16 unit shows as when no half or CR waits before it: its
// character's UTF-8 (U+FFFD for a control character or a lone low half),
// low byte first, with the byte count in the top byte; 0 for the units the
// joining rule must see (a high half, CR, LF, U+0000). Most units of a text
// are written from it with one look-up and one store (PutShown).
struct ShownUtf8Table {
    uint32_t bytes[0x10000];
};
extern const ShownUtf8Table kShownUtf8;

// Writes an entry of kShownUtf8 at at, which has room for four bytes, and
// gives the end.
inline char *PutShown(char *at, uint32_t shown)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // All four bytes in one store; the room has the rest, which the next
    // write covers.
    std::memcpy(at, &shown, sizeof shown);
#else
    for (int i = 0; i < 4; ++i)
        at[i] = char(shown >> (8 * i));
#endif
    return at + (shown >> 24);
}

class TextUnits {
public:
    // Calls emit(c) for what unit completes: nothing (a high half, the LF
    // of a CR LF, U+0000), one character or kLineBreakMark, or two (U+FFFD
    // for a high half that this unit leaves unpaired, then this unit's).
    template <typename Emit>
    void Add(char16_t unit, Emit &&emit);
    // The text breaks off: a waiting high half is U+FFFD, and a CR waits no
    // longer for its LF.
    template <typename Emit>
    void Break(Emit &&emit)
    {
        if (IsHigh(waiting_))
            emit(kReplacementCharacter);
        waiting_ = 0;
    }
    // Nothing is waiting, so a unit that is not a surrogate stands for itself.
    bool Idle() const { return waiting_ == 0; }

private:
    static bool IsHigh(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
    static bool IsLow(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

    char16_t waiting_ = 0; // a high half, or a CR whose LF may follow; 0 for none
};

template <typename Emit>
void TextUnits::Add(char16_t unit, Emit &&emit)
{
    const char16_t before = waiting_;
    waiting_ = 0;
    if (IsHigh(before)) {
        if (IsLow(unit)) {
            emit(0x10000 + ((uint32_t(before) - 0xD800) << 10) + (uint32_t(unit) - 0xDC00));
            return;
        }
        emit(kReplacementCharacter);
    }
    if (IsHigh(unit) || unit == u'\r') {
        waiting_ = unit;
        if (unit == u'\r')
            emit(kLineBreakMark);
        return;
    }
    if (unit == u'\n') {
        if (before != u'\r')
            emit(kLineBreakMark);
        return;
    }
    if (const uint32_t shown = ShownCharacter(IsLow(unit) ? kReplacementCharacter : unit))
        emit(shown);
}

} // namespace oa2::host

#endif
