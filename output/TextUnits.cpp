// SPDX-License-Identifier: Apache-2.0
// The table of what each unit shows as, built at compile time, and the
// repair of UTF-8.
#include "output/TextUnits.h"

namespace oa2::host {

namespace {

constexpr ShownUtf8Table MakeShownUtf8()
{
    ShownUtf8Table table{};
    // Starting at 1 leaves U+0000 at zero; inside the loop ShownCharacter's 0 would take the first
    // branch and be stored as a one-byte NUL.
    for (uint32_t unit = 1; unit < 0x10000; ++unit) {
        if (unit == '\r' || unit == '\n' || (unit >= 0xD800 && unit <= 0xDBFF))
            continue;
        // ShownCharacter lets surrogates through, so a low half is replaced here, before it could
        // be encoded as three ill-formed bytes.
        const uint32_t c = unit >= 0xDC00 && unit <= 0xDFFF ? kReplacementCharacter : ShownCharacter(unit);
        // U+00E9 takes the second branch: C3 lowest, A9 above it and the count 2 on top, so
        // 0x0200A9C3.
        if (c < 0x80)
            table.bytes[unit] = c | 1u << 24;
        else if (c < 0x800)
            table.bytes[unit] = (0xC0 | c >> 6) | (0x80 | (c & 0x3F)) << 8 | 2u << 24;
        else
            table.bytes[unit] = (0xE0 | c >> 12) | (0x80 | (c >> 6 & 0x3F)) << 8 | (0x80 | (c & 0x3F)) << 16 | 3u << 24;
    }
    return table;
}

} // namespace

constexpr ShownUtf8Table kShownUtf8 = MakeShownUtf8();

std::string WellFormedUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        uint32_t c;
        const std::size_t length = DecodeUtf8(bytes, i, c);
        // Only one byte is skipped, so the next may begin a character: E2 82 41 gives two U+FFFD,
        // then A.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

} // namespace oa2::host
