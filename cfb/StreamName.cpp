// SPDX-License-Identifier: Apache-2.0
// Decoding of requested names (strict UTF-8, else CP932 through iconv) and
// the uppercase folding that name comparison uses.
#include "cfb/StreamName.h"

#include <cstring>
#include <iconv.h>

namespace oa2::cfb {

// Turns a requested name into UTF-16 units and compares such names without regard to case. Decode
// clears the earlier result, tries strict UTF-8 unless the caller asked for CP932, and falls back
// to CP932 on the same bytes. Both decoders fill units_ from its start and set length_ only on
// success, so a failed call leaves length 0 whatever units_ holds. SameName compares two unit
// arrays through FoldCase, which maps one unit to one unit and so never changes a name's length.
uint16_t FoldCase(uint16_t unit)
{
    if (unit < 0x80)
        return unit >= 'a' && unit <= 'z' ? uint16_t(unit - 0x20) : unit;
    if (unit < 0x100) {
        if (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7) // à..þ but not ÷
            return uint16_t(unit - 0x20);
        return unit == 0xFF ? uint16_t(0x178) : unit; // ÿ -> Ÿ
    }
    if (unit < 0x180) { // Latin Extended-A: upper and lower case in pairs
        if (unit == 0x131)
            return 'I'; // dotless i
        if (unit == 0x17F)
            return 'S'; // long s
        // The pairing flips inside this block: up to 0x137 and from 0x14A the odd unit is the
        // lower case (0x101 gives 0x100), in the other two runs the even one (0x13A gives 0x139).
        // 0x138, 0x149 and 0x178 lie in neither range and stay as they are.
        const bool oddIsLower = (unit >= 0x100 && unit <= 0x137) || (unit >= 0x14A && unit <= 0x177);
        const bool evenIsLower = (unit >= 0x139 && unit <= 0x148) || (unit >= 0x179 && unit <= 0x17E);
        if ((oddIsLower && (unit & 1)) || (evenIsLower && !(unit & 1)))
            return uint16_t(unit - 1);
        return unit;
    }
    if (unit >= 0x3AC && unit <= 0x3CE) { // Greek
        if (unit == 0x3AC)
            return 0x386;
        if (unit <= 0x3AF)
            return uint16_t(unit - 0x25); // έ ή ί
        // Must come before the general rule below, which would give 0x3A2; ordinary sigma, 0x3C3,
        // also folds to 0x3A3, so both forms match.
        if (unit == 0x3C2)
            return 0x3A3; // final sigma
        if (unit >= 0x3B1 && unit <= 0x3CB)
            return uint16_t(unit - 0x20);
        if (unit == 0x3CC)
            return 0x38C;
        if (unit >= 0x3CD)
            return uint16_t(unit - 0x3F); // ύ ώ
        return unit;
    }
    if (unit >= 0x430 && unit <= 0x44F) // Cyrillic а..я
        return uint16_t(unit - 0x20);
    if (unit >= 0x450 && unit <= 0x45F) // ѐ..џ
        return uint16_t(unit - 0x50);
    if (unit >= 0xFF41 && unit <= 0xFF5A) // full-width a..z
        return uint16_t(unit - 0x20);
    return unit;
}

bool SameName(const uint16_t *a, uint32_t aLength, const uint16_t *b, uint32_t bLength)
{
    // Folding keeps the length, so unequal lengths can never match; two empty names do.
    if (aLength != bLength)
        return false;
    for (uint32_t i = 0; i < aLength; ++i) {
        if (a[i] != b[i] && FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    }
    return true;
}

bool StreamName::Decode(const char *bytes, Encoding encoding)
{
    length_ = 0;
    nonAsciiUtf8_ = false;
    if (!bytes)
        return false;
    // Looking one byte past the limit tells a name of exactly 1024 bytes, which is accepted, from
    // a longer one, without scanning further.
    const std::size_t count = strnlen(bytes, kMaxBytes + 1);
    if (count == 0 || count > kMaxBytes)
        return false;
    if (encoding == Encoding::Utf8OrCp932 && DecodeUtf8(reinterpret_cast<const uint8_t *>(bytes), uint32_t(count)))
        return true;
    return DecodeCp932(bytes, uint32_t(count));
}

bool StreamName::DecodeUtf8(const uint8_t *bytes, uint32_t count)
{
    uint32_t units = 0;
    uint32_t i = 0;
    while (i < count) {
        const uint8_t lead = bytes[i];
        uint32_t trail;
        uint32_t code;
        uint8_t low = 0x80; // the range of the first trail byte
        uint8_t high = 0xBF;
        if (lead < 0x80) {
            units_[units++] = lead;
            ++i;
            continue;
        }
        // C0 and C1 could only begin overlong forms of ASCII, so they fall to the final else with
        // stray trail bytes and F5 and above.
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            code = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            code = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90; // overlong
            if (lead == 0xF4)
                high = 0x8F; // beyond U+10FFFF
        } else {
            return false;
        }
        // i is below count here, so the subtraction cannot wrap; a sequence cut off by the end of
        // the name is refused before its missing bytes are read.
        if (count - i - 1 < trail)
            return false;
        for (uint32_t k = 1; k <= trail; ++k) {
            const uint8_t byte = bytes[i + k];
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF))
                return false;
            code = (code << 6) | (byte & 0x3F);
        }
        i += trail + 1;
        // For example F0 9F 98 80 is U+1F600; less 0x10000 that is 0xF600, which gives D83D and
        // DE00.
        if (code >= 0x10000) { // four bytes make two units
            code -= 0x10000;
            units_[units++] = uint16_t(0xD800 + (code >> 10));
            units_[units++] = uint16_t(0xDC00 + (code & 0x3FF));
        } else {
            units_[units++] = uint16_t(code);
        }
    }
    length_ = units;
    nonAsciiUtf8_ = units != count; // only ASCII gives one unit per byte
    return true;
}

bool StreamName::DecodeCp932(const char *bytes, uint32_t count)
{
    iconv_t converter = iconv_open("UTF-16LE", "CP932");
    if (converter == iconv_t(-1))
        return false;
    char output[2 * kMaxBytes];
    char *in = const_cast<char *>(bytes);
    std::size_t inLeft = count;
    char *out = output;
    // Two output bytes per input byte are room enough, as a CP932 byte yields at most one unit.
    std::size_t outLeft = sizeof output;
    // The second call, without input, flushes what the converter still holds; a character cut off
    // at the end already makes the first call fail.
    bool converted = iconv(converter, &in, &inLeft, &out, &outLeft) != std::size_t(-1) && inLeft == 0 &&
                     iconv(converter, nullptr, nullptr, &out, &outLeft) != std::size_t(-1);
    iconv_close(converter);
    const std::size_t produced = sizeof output - outLeft;
    if (!converted || produced == 0 || produced % 2 != 0)
        return false;
    // UTF-16LE puts the low byte first and adds no byte order mark, so joining the pairs by hand
    // gives the same units on any host.
    for (std::size_t i = 0; i < produced / 2; ++i)
        units_[i] = uint16_t(uint8_t(output[2 * i]) | (uint8_t(output[2 * i + 1]) << 8));
    length_ = uint32_t(produced / 2);
    return true;
}

} // namespace oa2::cfb
