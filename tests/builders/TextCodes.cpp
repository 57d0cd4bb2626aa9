// SPDX-License-Identifier: Apache-2.0
// Encoding of text pieces and the byte layouts of the control codes.
#include "tests/builders/TextCodes.h"

#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace oa2::testdoc {

namespace {

using ByteVector = std::vector<uint8_t>;

// Turns UTF-8 text, raw codes and control codes into the byte strings a document holds. Each
// helper returns its own byte vector, and Join strings the pieces together, with literals already
// encoded by Sjis when their TextPiece was made. The parameter blocks are layered: a block helper
// lays out its fields with Hex, and ParameterBlock adds the lead bytes, length and kind. Input
// that cannot be expressed throws std::invalid_argument.
constexpr uint8_t kControlLead = 0xEF;

ByteVector Control(uint8_t trail)
{
    return {kControlLead, trail};
}

// Upper-case hexadecimal, exactly width characters.
std::string Hex(uint32_t value, int width)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", width, value);
    std::string hex(text);
    // The format pads but does not cut: Hex(0x100, 2) prints "100", three characters, and is
    // refused here because it would shift every field behind it.
    if (hex.size() != static_cast<size_t>(width))
        throw std::invalid_argument("value " + hex + " does not fit " + std::to_string(width) + " hex characters");
    return hex;
}

} // namespace

TextPiece::TextPiece(const char *utf8) : bytes_(Sjis(utf8))
{
}

ByteVector Join(const std::vector<TextPiece> &pieces)
{
    ByteVector all;
    for (const TextPiece &piece : pieces)
        all.insert(all.end(), piece.Bytes().begin(), piece.Bytes().end());
    return all;
}

ByteVector Sjis(std::string_view utf8)
{
    // iconv refuses an empty output buffer, even for empty input.
    if (utf8.empty())
        return {};
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1)))
        throw std::runtime_error("iconv has no CP932 conversion");
    // No character grows on the way from UTF-8 to code page 932.
    ByteVector out(utf8.size());
    char *in = const_cast<char *>(utf8.data());
    size_t inLeft = utf8.size();
    char *outAt = reinterpret_cast<char *>(out.data());
    size_t outLeft = out.size();
    size_t result = iconv(converter, &in, &inLeft, &outAt, &outLeft);
    // Closed before the result is checked, so the throw below does not leak the converter.
    iconv_close(converter);
    if (result == static_cast<size_t>(-1) || inLeft != 0)
        throw std::invalid_argument("text has no document codes: " + std::string(utf8));
    // outLeft counts the bytes left unused: an ASCII letter and one hiragana take 4 bytes in UTF-8
    // and 3 in code page 932, so one byte is cut off.
    out.resize(out.size() - outLeft);
    return out;
}

ByteVector Code(uint16_t code)
{
    return {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
}

ByteVector Codes(uint16_t first, uint16_t last)
{
    ByteVector all;
    // The counter is wider than the codes: a 16-bit one would wrap from 0xFFFF to 0 and never end
    // when last is 0xFFFF.
    for (uint32_t code = first; code <= last; ++code) {
        if ((code & 0xFF) == 0x7F)
            continue;
        all.push_back(static_cast<uint8_t>(code >> 8));
        all.push_back(static_cast<uint8_t>(code));
    }
    return all;
}

ByteVector Repeated(uint8_t byte, size_t count)
{
    return ByteVector(count, byte);
}

ByteVector LineEnd()
{
    return {0x0D, 0x0A};
}
ByteVector ShortLineEnd()
{
    return {0x1A};
}
ByteVector ParagraphEnd()
{
    return Control(0xA0);
}
ByteVector LineBreak()
{
    return Control(0xA1);
}
ByteVector AltParagraphEnd()
{
    return Control(0xA9);
}

ByteVector SkipThree(const std::array<uint8_t, 3> &bytes)
{
    return {kControlLead, 0xAF, bytes[0], bytes[1], bytes[2]};
}

ByteVector KeepThree(const std::array<uint8_t, 3> &bytes)
{
    return {kControlLead, 0xBF, bytes[0], bytes[1], bytes[2]};
}

ByteVector SkipOne(uint8_t byte)
{
    return {kControlLead, 0xCD, byte};
}

ByteVector Attribute(char letter)
{
    return {kControlLead, 0xC0, static_cast<uint8_t>(letter)};
}

ByteVector ParameterBlock(char kind, std::string_view fields)
{
    constexpr size_t kLengthChars = 2, kKindBytes = 1;
    // The two lead bytes are not counted. FontSizeBlock(105) passes the five characters "00069",
    // so the length is 2 + 1 + 5 = 8, written "08". Two characters reach FF, which leaves room for
    // at most 252 field characters.
    std::string block = Hex(static_cast<uint32_t>(kLengthChars + kKindBytes + fields.size()), 2);
    block += kind;
    block += fields;
    ByteVector all(2 + block.size());
    all[0] = kControlLead;
    all[1] = 0xCC;
    std::copy(block.begin(), block.end(), all.begin() + 2);
    return all;
}

// Block bytes the reader never reads are filled with '0'.
ByteVector FontSizeBlock(uint16_t tenths)
{
    return ParameterBlock('`', "0" + Hex(tenths, 4));
}

ByteVector ColourBlock(uint32_t rgb)
{
    // Length, kind and six filler zeros take bytes 0-8, which puts the colour at byte 9. A value
    // above 0xFFFFFF makes Hex throw.
    return ParameterBlock('f', "000000" + Hex(rgb, 6));
}

ByteVector ShadingBlock(uint16_t pattern, uint32_t foreground, std::optional<uint32_t> background)
{
    std::string fields = "0000" + Hex(pattern, 4) + Hex(foreground, 6);
    // An absent background is left out, not filled, so the length characters read "11" without it
    // and "17" with it.
    if (background)
        fields += Hex(*background, 6);
    return ParameterBlock('r', fields);
}

} // namespace oa2::testdoc
