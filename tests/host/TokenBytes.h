// SPDX-License-Identifier: Apache-2.0
// Builds output tokens byte by byte, for the decoder tests and the fake
// reader, independently of the decoder itself.
#ifndef OA2_TESTS_HOST_TOKENBYTES_H
#define OA2_TESTS_HOST_TOKENBYTES_H

#include <cstdint>
#include <string>
#include <vector>

namespace oa2::testing {

using Bytes = std::vector<uint8_t>;

// Keeps only the low 8 bits of value, so a caller may pass a wider number and get its last byte.
inline void Put8(Bytes &out, uint32_t value)
{
    out.push_back(uint8_t(value));
}

// Appends four bytes, lowest first: 0x00000109 goes out as 09 01 00 00.
inline void Put32(Bytes &out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

// Concatenates in argument order with nothing between the parts, so each part's offset is the sum
// of the sizes before it.
inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A token header with the given size field.
inline Bytes Header(uint8_t opcode, uint32_t size)
{
    // The header is five bytes, and size counts them along with the payload. It is written as
    // given and not checked, which lets tests build tokens whose size field is wrong.
    Bytes out;
    Put8(out, opcode);
    Put32(out, size);
    return out;
}

// The size is 5 header bytes, 4 for the byte count and 2 per UTF-16 unit: "AB" gives size 13 and
// count 4. A character outside the BMP takes two units.
inline Bytes TextRun(const std::u16string &text)
{
    Bytes out = Header(0, uint32_t(9 + 2 * text.size()));
    Put32(out, uint32_t(2 * text.size()));
    for (char16_t unit : text) {
        // Low byte first, then the high byte, so U+3042 becomes 42 30.
        Put8(out, unit & 0xFF);
        Put8(out, unit >> 8);
    }
    return out;
}

inline Bytes ParagraphStart()
{
    Bytes out = Header(1, 18);
    // Pads the 5-byte header with 13 zero bytes up to the size it declares.
    out.resize(18, 0);
    return out;
}

inline Bytes ParagraphEnd()
{
    return Header(13, 5);
}
inline Bytes LineBreak()
{
    return Header(12, 5);
}

inline Bytes Word32Token(uint8_t opcode, uint32_t value)
{
    Bytes out = Header(opcode, 9);
    Put32(out, value);
    return out;
}

inline Bytes CharAttribute(uint32_t value)
{
    return Word32Token(4, value);
}
inline Bytes CharacterSet(uint32_t value = 51)
{
    return Word32Token(27, value);
}

// The reserved word comes before the size, giving 5 + 4 + 4 = 13 bytes.
inline Bytes FontSize(uint32_t size, uint32_t reserved = 0)
{
    Bytes out = Header(15, 13);
    Put32(out, reserved);
    Put32(out, size);
    return out;
}

inline Bytes SetupFlag(uint8_t flag)
{
    Bytes out = Header(18, 6);
    Put8(out, flag);
    return out;
}

// The single lead byte sits before the word, so the word starts at offset 6 and the token is 5 + 1
// + 4 = 10 bytes.
inline Bytes ByteWord32Token(uint8_t opcode, uint8_t lead, uint32_t value)
{
    Bytes out = Header(opcode, 10);
    Put8(out, lead);
    Put32(out, value);
    return out;
}

inline Bytes TextColour(uint32_t colour, uint8_t lead = 0)
{
    return ByteWord32Token(19, lead, colour);
}
inline Bytes Shading(uint32_t reference, uint8_t lead = 0)
{
    return ByteWord32Token(23, lead, reference);
}

// The defaults make a layout the decoder accepts: position2Again equals position2, and both tails
// are 0xFFFFFFFE, which is -2 as a signed word. Tests change one field to break one rule.
struct PageFields {
    uint8_t kind = 2;
    uint32_t width = 11970, height = 16929;
    uint32_t position1 = 1146, position2 = 1140, position3 = 24186, position2Again = 1140;
    uint32_t tail1 = 0xFFFFFFFE, tail2 = 0xFFFFFFFE;
};

inline Bytes PageLayout(const PageFields &page = {})
{
    Bytes out = Header(16, 38);
    Put8(out, page.kind);
    // The list order is the byte order of the token. Eight words after the kind byte give 5 + 1 +
    // 32 = 38, the size in the header, so adding a field means changing that number too.
    for (uint32_t value : {page.width, page.height, page.position1, page.position2, page.position3, page.position2Again,
                           page.tail1, page.tail2})
        Put32(out, value);
    return out;
}

} // namespace oa2::testing

#endif
