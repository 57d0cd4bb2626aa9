// SPDX-License-Identifier: Apache-2.0
// Turns the bytes a reader writes into typed output tokens, and renders a
// token as one line of text. Decoding is strict: anything the reader must
// never write (an unknown opcode, a wrong size, a bad run length, a nonzero
// reserved field, a value outside its range) is reported with the offset of
// the token, so a dump or a test stops at the first fault.
#ifndef OA2_HOST_TOKENDECODER_H
#define OA2_HOST_TOKENDECODER_H

#include <oa2/tokens.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oa2::host {

enum class Opcode : uint8_t {
    TextRun = OA2_OP_TEXT_RUN,
    ParagraphStart = OA2_OP_PARAGRAPH_START,
    CharAttribute = OA2_OP_CHAR_ATTRIBUTE,
    LineBreak = OA2_OP_LINE_BREAK,
    ParagraphEnd = OA2_OP_PARAGRAPH_END,
    FontSize = OA2_OP_FONT_SIZE,
    PageLayout = OA2_OP_PAGE_LAYOUT,
    SetupFlag = OA2_OP_SETUP_FLAG,
    TextColour = OA2_OP_TEXT_COLOUR,
    Shading = OA2_OP_SHADING,
    CharacterSet = OA2_OP_CHARACTER_SET
};

// Every token: opcode (1 byte), total size counting opcode and size
// (4 bytes, little-endian), then the payload.
constexpr std::size_t kTokenHeaderBytes = OA2_TOKEN_HEADER_SIZE;
// A TextRun's n (4 bytes) after the header; the text follows.
constexpr std::size_t kTextRunFixedBytes = OA2_TEXT_RUN_OVERHEAD;
constexpr uint32_t kTextRunMaxBytes = OA2_TEXT_RUN_MAX_BYTES;

// The PageLayout payload, in twips.
struct PageLayoutFields {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t position1 = 0;
    uint32_t position2 = 0; // written twice; both copies agree
    int32_t position3 = 0;  // may lie before position 1
};

// UTF-16LE units in bytes the token does not own. A copy borrows nothing,
// so a token kept past its bytes cannot point into them.
struct BorrowedUnits {
    const uint8_t *bytes = nullptr;
    uint32_t count = 0;

    BorrowedUnits() = default;
    BorrowedUnits(const BorrowedUnits &) {}
    BorrowedUnits &operator=(const BorrowedUnits &)
    {
        Set(nullptr, 0);
        return *this;
    }
    void Set(const uint8_t *unitBytes, uint32_t unitCount)
    {
        bytes = unitBytes;
        count = unitCount;
    }
};

struct Token {
    Opcode opcode = Opcode::TextRun;
    std::size_t offset = 0; // of the opcode byte in the whole output
    uint32_t size = 0;      // the size field, which is the token's length
    // TextRun: the UTF-16 units, copied when copyText is set (the default).
    std::u16string text;
    // TextRun: the same units as the reader wrote them, valid only while the
    // bytes decoded are. A writer that reads them spares the copy
    // (ForEachUnit below serves both).
    BorrowedUnits borrowed;
    // A setting of a reused token, not a decoded field: false leaves text
    // empty and gives a TextRun's units through borrowed only.
    bool copyText = true;
    // CharAttribute: the attribute value; FontSize: points; SetupFlag: 0 or 1;
    // TextColour: 0x00BBGGRR; Shading: the reference, 0 for off;
    // CharacterSet: the number. Unused by the others.
    uint32_t value = 0;
    // PageLayout only.
    PageLayoutFields page;
};

// Calls f(unit) for each UTF-16 unit of a TextRun, from the bytes the token
// was decoded from while they are at hand, from its copy otherwise.
template <typename F>
void ForEachUnit(const Token &token, F &&f)
{
    if (const uint8_t *bytes = token.borrowed.bytes) {
        for (uint32_t i = 0, n = token.borrowed.count; i < n; ++i)
            f(char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
        return;
    }
    for (char16_t unit : token.text)
        f(unit);
}

struct DecodeError {
    std::size_t offset = 0; // of the token at fault
    std::string reason;
};

// "offset N: reason"
std::string FormatDecodeError(const DecodeError &error);

// The fixed size of a token kind, or 0 for TextRun (variable) and unknown
// opcodes.
uint32_t FixedTokenSize(uint8_t opcode);
const char *OpcodeName(Opcode opcode);

// Decodes one token from data[0..size). baseOffset is the position of
// data[0] in the whole output and goes into Token::offset and errors.
// Returns false with error set for a malformed or truncated token.
bool DecodeToken(const uint8_t *data, std::size_t size, std::size_t baseOffset, Token &token, DecodeError &error);

enum class DecodeStop {
    End,      // every token of the bytes was visited
    Stopped,  // the visitor returned false
    Malformed // a fault, with the error set
};

// Decodes data[0..size) a token at a time into token, which is reused for
// each so that a text run's units need no new allocation, and calls
// visit(token) for each until it returns false.
template <typename Visit>
DecodeStop DecodeEach(const uint8_t *data, std::size_t size, std::size_t baseOffset, Token &token, DecodeError &error,
                      Visit &&visit)
{
    for (std::size_t at = 0; at < size; at += token.size) {
        if (!DecodeToken(data + at, size - at, baseOffset + at, token, error))
            return DecodeStop::Malformed;
        if (!visit(static_cast<const Token &>(token)))
            return DecodeStop::Stopped;
    }
    return DecodeStop::End;
}

struct DecodeResult {
    std::vector<Token> tokens;        // every token before the first fault
    std::optional<DecodeError> error; // the first fault, if any
};

// Decodes every token of data[0..size), which must end at a token boundary.
// The tokens own their text: none points into data.
DecodeResult DecodeTokens(const uint8_t *data, std::size_t size, std::size_t baseOffset = 0);

// UTF-8 of UTF-16 units; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string &text);

// Text quoted for a terminal: UTF-8 within double quotes, with \" \\ \n \r
// \t, \uXXXX for every other control character (C0, DEL, C1, U+2028/2029)
// and for unpaired surrogates.
std::string QuoteText(const std::u16string &text);

// The token as one line without its offset, e.g. `TextRun 3 "abc"` or
// `CharAttribute 0x8001 (bit 1 on)`.
std::string DescribeToken(const Token &token);
// The same line led by the offset, right-aligned in 8 columns.
std::string FormatToken(const Token &token);

} // namespace oa2::host

#endif
