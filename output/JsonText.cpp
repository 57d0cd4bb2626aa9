// JSON string escaping and number formatting.
#include "output/JsonText.h"

#include "host/TokenDecoder.h"

#include <cmath>
#include <cstdio>

namespace oa2::host {

namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t Utf8Length(const std::string &text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    uint32_t min;
    uint32_t value;
    // The lead byte gives the length, its share of the value and the least value that length may
    // encode; 0xC3 0xA9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, min = 0x80, value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, value = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused here, before the loop would read past
    // it.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (byte(i + k) & 0x3F);
    }
    // Refuses overlong forms, values past U+10FFFF and surrogates: 0xC0 0xAF decodes to 0x2F,
    // below the 0x80 that two bytes must reach.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string JsonString(const std::string &utf8)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = Utf8Length(utf8, i);
        if (length == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (length > 1) {
            out.append(utf8, i, length);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
        i += length;
    }
    return out + "\"";
}

std::string JsonString(const std::u16string &text)
{
    return JsonString(Utf16ToUtf8(text));
}

std::string JsonNumber(double value)
{
    // Rounding comes before the choice of format, so 209.96 becomes 210 and prints as "210", not
    // "210.0"; 30.06 prints as "30.1".
    const double rounded = std::round(value * 10) / 10;
    char text[32];
    if (rounded == std::floor(rounded))
        std::snprintf(text, sizeof text, "%.0f", rounded);
    else
        std::snprintf(text, sizeof text, "%.1f", rounded);
    return text;
}

} // namespace oa2::host
