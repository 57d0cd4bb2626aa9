// SPDX-License-Identifier: Apache-2.0
// The bytes of document text, for tests and tools that build documents:
// characters in document codes, line ends and the EF-led control codes with
// their parameters. Each helper returns the bytes as the document stores them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace oa2::testdoc {

// One piece of a text description: a string literal is UTF-8 text to encode
// in document codes, a byte vector goes in as it stands.
class TextPiece {
public:
    TextPiece(const char *utf8);
    TextPiece(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    const std::vector<uint8_t> &Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// The pieces one after another.
std::vector<uint8_t> Join(const std::vector<TextPiece> &pieces);

// UTF-8 text in document codes (Shift_JIS arrangement, code page 932);
// throws std::invalid_argument for a character that has no code there.
std::vector<uint8_t> Sjis(std::string_view utf8);
// One two-byte code, lead byte first: the way to write the format's own rows
// (0xEC-0xEF, 0xFC), which no encoder knows.
std::vector<uint8_t> Code(uint16_t code);
// The codes first..last in order, skipping trail bytes 0x7F, as the format's
// own rows are arranged.
std::vector<uint8_t> Codes(uint16_t first, uint16_t last);
std::vector<uint8_t> Repeated(uint8_t byte, size_t count);

std::vector<uint8_t> LineEnd();         // 0D 0A
std::vector<uint8_t> ShortLineEnd();    // 1A, the one-byte line end
std::vector<uint8_t> ParagraphEnd();    // EF A0
std::vector<uint8_t> LineBreak();       // EF A1
std::vector<uint8_t> AltParagraphEnd(); // EF A9, read as EF A0
// The codes that carry parameter bytes the reader skips or keeps unseen.
std::vector<uint8_t> SkipThree(const std::array<uint8_t, 3> &bytes); // EF AF
std::vector<uint8_t> KeepThree(const std::array<uint8_t, 3> &bytes); // EF BF
std::vector<uint8_t> SkipOne(uint8_t byte);                          // EF CD
// EF C0 and its letter: attributes on and off, colours, shading off ('O').
std::vector<uint8_t> Attribute(char letter);

// EF CC, two hexadecimal length characters that count the whole block (the
// two included), the kind letter, then the fields. Throws when the length
// does not fit two characters.
std::vector<uint8_t> ParameterBlock(char kind, std::string_view fields);
// Kind '`': size in tenths of a point at block bytes 4-7.
std::vector<uint8_t> FontSizeBlock(uint16_t tenths);
// Kind 'f': colour 0xRRGGBB at block bytes 9-14, red pair first.
std::vector<uint8_t> ColourBlock(uint32_t rgb);
// Kind 'r': pattern at block bytes 7-10, foreground at 11-16 and, when given,
// background at 17-22 (the block is then 23 bytes long, else 17).
std::vector<uint8_t> ShadingBlock(uint16_t pattern, uint32_t foreground,
                                  std::optional<uint32_t> background = std::nullopt);

} // namespace oa2::testdoc
