// SPDX-License-Identifier: Apache-2.0
// Token layouts, their checks and their one-line rendering.
#include "host/TokenDecoder.h"

#include <oa2/reader.h>

#include <cstdio>

namespace oa2::host {

namespace {

// Total sizes of the fixed-size tokens.
constexpr uint32_t kParagraphStartBytes = OA2_PARAGRAPH_START_SIZE;
constexpr uint32_t kCharAttributeBytes = OA2_CHAR_ATTRIBUTE_SIZE;
constexpr uint32_t kLineBreakBytes = OA2_LINE_BREAK_SIZE;
constexpr uint32_t kParagraphEndBytes = OA2_PARAGRAPH_END_SIZE;
constexpr uint32_t kFontSizeBytes = OA2_FONT_SIZE_SIZE;
constexpr uint32_t kPageLayoutBytes = OA2_PAGE_LAYOUT_SIZE;
constexpr uint32_t kSetupFlagBytes = OA2_SETUP_FLAG_SIZE;
constexpr uint32_t kTextColourBytes = OA2_TEXT_COLOUR_SIZE;
constexpr uint32_t kShadingBytes = OA2_SHADING_SIZE;
constexpr uint32_t kCharacterSetBytes = OA2_CHARACTER_SET_SIZE;

constexpr uint32_t kCharacterSetNumber = OA2_CHARACTER_SET;
constexpr uint32_t kFontSizeMin = OA2_MIN_FONT_SIZE;
constexpr uint32_t kFontSizeMax = OA2_MAX_FONT_SIZE;
constexpr uint8_t kPageLayoutKind = OA2_PAGE_LAYOUT_KIND;
// Cast to unsigned so that it compares with what ReadLe32 returns. The fault message prints the
// macro itself, with the sign it was written with.
constexpr uint32_t kPageLayoutTail = uint32_t(OA2_PAGE_LAYOUT_TAIL);
constexpr uint32_t kAttributeOn = OA2_ATTRIBUTE_ON;

// PageLayout payload offsets from the token start.
constexpr std::size_t kPageKindAt = kTokenHeaderBytes;
// The kind takes a single byte, so the four-byte fields after it are not aligned and have to be
// read a byte at a time.
constexpr std::size_t kPageWidthAt = kPageKindAt + 1;
constexpr std::size_t kPageHeightAt = kPageWidthAt + 4;
constexpr std::size_t kPagePosition1At = kPageHeightAt + 4;
constexpr std::size_t kPagePosition2At = kPagePosition1At + 4;
constexpr std::size_t kPagePosition3At = kPagePosition2At + 4;
constexpr std::size_t kPagePosition2AgainAt = kPagePosition3At + 4;
constexpr std::size_t kPageTail1At = kPagePosition2AgainAt + 4;
constexpr std::size_t kPageTail2At = kPageTail1At + 4;
// Ties the chain of offsets to the declared size. DecodeToken has matched the size field against
// that size before DecodePayload reads, so the last field read still lies inside the token.
static_assert(kPageTail2At + 4 == kPageLayoutBytes);

// The payload of the other tokens: a u32 right after the head, or after a
// leading zero byte (TextColour, Shading); FontSize has a second u32.
constexpr std::size_t kValueAt = kTokenHeaderBytes;
constexpr std::size_t kValueAfterByteAt = kTokenHeaderBytes + 1;
constexpr std::size_t kSecondValueAt = kTokenHeaderBytes + 4;

uint32_t ReadLe32(const uint8_t *p)
{
    // Built from single bytes, so neither the alignment of p nor the host's byte order matters.
    // Each byte is widened before its shift, which keeps a top byte of 0x80 or more out of the
    // sign bit of an int. The bytes 26 00 00 00 give 38.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool KnownOpcode(uint8_t opcode)
{
    // The enum has a fixed underlying type, so casting any byte to it is well defined. A new
    // opcode needs a case here, or DecodeToken refuses it before looking at its size.
    switch (Opcode(opcode)) {
    case Opcode::TextRun:
    case Opcode::ParagraphStart:
    case Opcode::CharAttribute:
    case Opcode::LineBreak:
    case Opcode::ParagraphEnd:
    case Opcode::FontSize:
    case Opcode::PageLayout:
    case Opcode::SetupFlag:
    case Opcode::TextColour:
    case Opcode::Shading:
    case Opcode::CharacterSet: return true;
    }
    return false;
}

bool ValidAttribute(uint32_t value)
{
    // What remains without the on flag must be exactly one of the four low bits. 0x8001 leaves 1
    // and passes; 0x8003 leaves 3 and 0x8000 leaves 0, and both are refused.
    const uint32_t bit = value & ~kAttributeOn;
    return (value & ~(kAttributeOn | 0xF)) == 0 && (bit == 1 || bit == 2 || bit == 4 || bit == 8);
}

std::string Hex(uint32_t value, int digits)
{
    // digits is a least width, not a limit: a larger value prints in full. Even eight digits need
    // only 11 bytes with the prefix and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Carries the token's offset and the caller's error through the checks, so that each can end with
// "return check.Fail(...)". It keeps a reference to the error, which must outlive it.
class Checker {
public:
    Checker(std::size_t offset, DecodeError &error) : offset_(offset), error_(error) {}
    bool Fail(std::string reason)
    {
        error_.offset = offset_;
        error_.reason = std::move(reason);
        return false;
    }

private:
    std::size_t offset_;
    DecodeError &error_;
};

// Expects DecodeToken to have found size within the TextRun range and all of its bytes present;
// the subtraction below would wrap if size were less than the fixed part.
bool DecodeTextRun(const uint8_t *data, uint32_t size, Token &token, Checker &check)
{
    const uint32_t n = ReadLe32(data + kTokenHeaderBytes);
    // The length is stored twice, as the size field and as n, and the two must agree. With a fixed
    // part of 9 bytes, a run of three units has size 15 and n 6.
    if (n != size - kTextRunFixedBytes)
        return check.Fail("TextRun n " + std::to_string(n) + " does not match its size field " + std::to_string(size) +
                          " (size - " + std::to_string(kTextRunFixedBytes) + " = " +
                          std::to_string(size - kTextRunFixedBytes) + ")");
    // A size field equal to the fixed part passes the range check in DecodeToken, so the empty run
    // has to be caught here.
    if (n == 0)
        return check.Fail("empty TextRun");
    if (n % 2 != 0)
        return check.Fail("TextRun n " + std::to_string(n) + " is odd: text is whole UTF-16 units");
    const uint8_t *text = data + kTextRunFixedBytes;
    // Set in both modes, so ForEachUnit reads the original bytes even when a copy is made as well.
    token.borrowed.Set(text, n / 2);
    // Without the copy, text stays empty, because DecodeToken cleared it before coming here.
    if (!token.copyText)
        return true;
    token.text.resize(n / 2);
    // Units are stored low byte first: 41 00 becomes U+0041.
    for (uint32_t i = 0; i < n / 2; ++i)
        token.text[i] = char16_t(text[2 * i] | text[2 * i + 1] << 8);
    return true;
}

// Reads at fixed offsets without looking at a length, so it must run only after DecodeToken has
// matched the size field and found that many bytes. A value is stored before it is checked; after
// a false return the token may hold the refused one.
bool DecodePayload(const uint8_t *data, Token &token, Checker &check)
{
    switch (token.opcode) {
    case Opcode::TextRun: return true; // handled before
    case Opcode::ParagraphStart:
        for (std::size_t i = kTokenHeaderBytes; i < kParagraphStartBytes; ++i)
            if (data[i] != 0)
                return check.Fail("ParagraphStart has a nonzero reserved byte at +" + std::to_string(i));
        return true;
    // Nothing is left to check: DecodeToken has already matched the size field.
    case Opcode::LineBreak:
    case Opcode::ParagraphEnd: return true;
    case Opcode::CharAttribute:
        token.value = ReadLe32(data + kValueAt);
        if (!ValidAttribute(token.value))
            return check.Fail("CharAttribute value " + Hex(token.value, 4) +
                              " is not one bit of 1, 2, 4, 8, with or without " + Hex(kAttributeOn, 4));
        return true;
    case Opcode::FontSize:
        // The first of the two numbers is reserved and must be zero; the size in points is the
        // second.
        if (ReadLe32(data + kValueAt) != 0)
            return check.Fail("FontSize reserved field is " + std::to_string(ReadLe32(data + kValueAt)) + ", not 0");
        token.value = ReadLe32(data + kSecondValueAt);
        if (token.value < kFontSizeMin || token.value > kFontSizeMax)
            return check.Fail("FontSize " + std::to_string(token.value) + " is outside " +
                              std::to_string(kFontSizeMin) + ".." + std::to_string(kFontSizeMax));
        return true;
    case Opcode::PageLayout: {
        if (data[kPageKindAt] != kPageLayoutKind)
            return check.Fail("PageLayout leading byte is " + std::to_string(data[kPageKindAt]) + ", not " +
                              std::to_string(kPageLayoutKind));
        PageLayoutFields &page = token.page;
        page.width = ReadLe32(data + kPageWidthAt);
        page.height = ReadLe32(data + kPageHeightAt);
        page.position1 = ReadLe32(data + kPagePosition1At);
        page.position2 = ReadLe32(data + kPagePosition2At);
        // The only signed field: the bytes FF FF FF FF mean -1, not 4294967295.
        page.position3 = int32_t(ReadLe32(data + kPagePosition3At));
        const uint32_t again = ReadLe32(data + kPagePosition2AgainAt);
        if (again != page.position2)
            return check.Fail("PageLayout position 2 is " + std::to_string(page.position2) + " but its copy is " +
                              std::to_string(again));
        if (ReadLe32(data + kPageTail1At) != kPageLayoutTail || ReadLe32(data + kPageTail2At) != kPageLayoutTail)
            return check.Fail("PageLayout last two fields are not both " + std::to_string(OA2_PAGE_LAYOUT_TAIL));
        return true;
    }
    case Opcode::SetupFlag:
        token.value = data[kValueAt];
        if (token.value > 1)
            return check.Fail("SetupFlag " + std::to_string(token.value) + " is neither 0 nor 1");
        return true;
    case Opcode::TextColour:
    case Opcode::Shading:
        // The two kinds share a layout, a zero byte and then the number, but only TextColour is
        // held to 24 bits. Any Shading reference is accepted.
        if (data[kValueAt] != 0)
            return check.Fail(std::string(OpcodeName(token.opcode)) + " leading byte is " +
                              std::to_string(data[kValueAt]) + ", not 0");
        token.value = ReadLe32(data + kValueAfterByteAt);
        if (token.opcode == Opcode::TextColour && (token.value >> 24) != 0)
            return check.Fail("TextColour " + Hex(token.value, 8) + " has bits 24-31 set");
        return true;
    case Opcode::CharacterSet:
        token.value = ReadLe32(data + kValueAt);
        if (token.value != kCharacterSetNumber)
            return check.Fail("CharacterSet " + std::to_string(token.value) + " is not " +
                              std::to_string(kCharacterSetNumber));
        return true;
    }
    // Each case above returns, so only a value outside the enum gets here, and DecodeToken refuses
    // those earlier.
    return check.Fail("unknown opcode");
}

} // namespace

std::string FormatDecodeError(const DecodeError &error)
{
    return "offset " + std::to_string(error.offset) + ": " + error.reason;
}

uint32_t FixedTokenSize(uint8_t opcode)
{
    // An unknown opcode gives the same 0 as TextRun, so a caller that must tell them apart has to
    // check the opcode first, as DecodeToken does.
    if (!KnownOpcode(opcode))
        return 0;
    switch (Opcode(opcode)) {
    case Opcode::TextRun: return 0;
    case Opcode::ParagraphStart: return kParagraphStartBytes;
    case Opcode::CharAttribute: return kCharAttributeBytes;
    case Opcode::LineBreak: return kLineBreakBytes;
    case Opcode::ParagraphEnd: return kParagraphEndBytes;
    case Opcode::FontSize: return kFontSizeBytes;
    case Opcode::PageLayout: return kPageLayoutBytes;
    case Opcode::SetupFlag: return kSetupFlagBytes;
    case Opcode::TextColour: return kTextColourBytes;
    case Opcode::Shading: return kShadingBytes;
    case Opcode::CharacterSet: return kCharacterSetBytes;
    }
    return 0;
}

// The names are string literals: they stay valid for the whole run and the caller frees nothing.
const char *OpcodeName(Opcode opcode)
{
    switch (opcode) {
    case Opcode::TextRun: return "TextRun";
    case Opcode::ParagraphStart: return "ParagraphStart";
    case Opcode::CharAttribute: return "CharAttribute";
    case Opcode::LineBreak: return "LineBreak";
    case Opcode::ParagraphEnd: return "ParagraphEnd";
    case Opcode::FontSize: return "FontSize";
    case Opcode::PageLayout: return "PageLayout";
    case Opcode::SetupFlag: return "SetupFlag";
    case Opcode::TextColour: return "TextColour";
    case Opcode::Shading: return "Shading";
    case Opcode::CharacterSet: return "CharacterSet";
    }
    return "unknown";
}

// The checks run in an order where each one makes the next read possible: a byte for the opcode, a
// whole header for the size field, a plausible size, that many bytes present, and only then the
// payload. On failure the token is only partly filled in; on success error is left as it was.
bool DecodeToken(const uint8_t *data, std::size_t size, std::size_t baseOffset, Token &token, DecodeError &error)
{
    Checker check(baseOffset, error);
    // Field by field, so that the text keeps its capacity for the next run.
    token.opcode = Opcode::TextRun;
    token.offset = baseOffset;
    token.size = 0;
    token.text.clear();
    token.borrowed.Set(nullptr, 0);
    token.value = 0;
    // copyText is not reset with the rest: it is the caller's setting and has to hold for each
    // token decoded into this object.
    token.page = PageLayoutFields{};
    // DecodeEach stops when no bytes are left, so this answers a direct call with nothing to
    // decode.
    if (size == 0)
        return check.Fail("no token: the output ends here");
    const uint8_t opcode = data[0];
    if (!KnownOpcode(opcode))
        return check.Fail("unknown opcode " + std::to_string(opcode));
    token.opcode = Opcode(opcode);
    // Named only in a fault: most tokens are fine.
    const auto name = [&token] { return std::string(OpcodeName(token.opcode)); };
    // Comes after the opcode check, so a lone unknown byte is reported as an unknown opcode and
    // not as a truncated token.
    if (size < kTokenHeaderBytes)
        return check.Fail("truncated " + name() + ": " + std::to_string(size) + " bytes left, not even its size field");
    token.size = ReadLe32(data + 1);
    if (token.opcode == Opcode::TextRun) {
        // The lower bound keeps the subtraction in DecodeTextRun from wrapping, and the upper one
        // limits how much text a single token can make it allocate.
        if (token.size < kTextRunFixedBytes || token.size > kTextRunFixedBytes + kTextRunMaxBytes)
            return check.Fail("TextRun size field " + std::to_string(token.size) + " is outside " +
                              std::to_string(kTextRunFixedBytes) + ".." +
                              std::to_string(kTextRunFixedBytes + kTextRunMaxBytes));
    } else if (token.size != FixedTokenSize(opcode)) {
        return check.Fail(name() + " size field " + std::to_string(token.size) + ", the token is " +
                          std::to_string(FixedTokenSize(opcode)) + " bytes");
    }
    // Bytes beyond the token are no fault, since they belong to the tokens after it. A wrong size
    // field has been reported by now, so what fails here has a plausible size but was cut short.
    if (token.size > size)
        return check.Fail("truncated " + name() + ": " + std::to_string(token.size) + " bytes, only " +
                          std::to_string(size) + " left");
    if (token.opcode == Opcode::TextRun)
        return DecodeTextRun(data, token.size, token, check);
    return DecodePayload(data, token, check);
}

DecodeResult DecodeTokens(const uint8_t *data, std::size_t size, std::size_t baseOffset)
{
    DecodeResult result;
    // One token is reused for all, with copyText at its default, so each copy put in the result
    // owns its text; copying also drops the borrowed pointer into data.
    Token token;
    DecodeError error;
    // The visitor never stops the walk, so it ends either at the last byte or at a fault. Tokens
    // decoded before the fault stay in the result.
    if (DecodeEach(data, size, baseOffset, token, error, [&](const Token &decoded) {
            result.tokens.push_back(decoded);
            return true;
        }) == DecodeStop::Malformed)
        result.error = std::move(error);
    return result;
}

namespace {

// Does not check for surrogates, so callers must replace or escape unpaired ones first. U+20AC
// takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string &out, uint32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | code >> 6);
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | code >> 12);
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | code >> 18);
        out += char(0x80 | (code >> 12 & 0x3F));
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

bool IsHigh(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLow(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Walks text as code points; an unpaired surrogate is passed on as itself
// with paired = false.
template <typename Visit>
void ForEachCodePoint(const std::u16string &text, Visit visit)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // The test against the size comes before the look at the next unit, so a high surrogate at
        // the very end counts as unpaired.
        if (IsHigh(unit) && i + 1 < text.size() && IsLow(text[i + 1])) {
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            visit(0x10000 + ((uint32_t(unit) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00), true);
            // Steps over the low half; the loop's own step covers only the high one.
            ++i;
        } else {
            // Only this unit is consumed, so whatever follows an unpaired high surrogate is still
            // examined on its own.
            visit(uint32_t(unit), !(IsHigh(unit) || IsLow(unit)));
        }
    }
}

} // namespace

std::string Utf16ToUtf8(const std::u16string &text)
{
    std::string out;
    // One byte per unit is exact for ASCII; other text makes the string grow.
    out.reserve(text.size());
    ForEachCodePoint(text, [&](uint32_t code, bool valid) { AppendUtf8(out, valid ? code : 0xFFFD); });
    return out;
}

std::string QuoteText(const std::u16string &text)
{
    std::string out = "\"";
    ForEachCodePoint(text, [&](uint32_t code, bool valid) {
        // The short escapes come first because newline, return and tab would otherwise match the
        // control test below. Each return ends the work on this code point only, not the walk.
        switch (code) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
        }
        const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
        if (!valid || control) {
            // Holds a backslash, u, four digits and the terminator, 7 bytes. What is escaped here
            // is at most 0xDFFF, so four digits are enough. An unpaired surrogate keeps its value
            // in the output, where Utf16ToUtf8 would replace it.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", code);
            out += escape;
        } else {
            AppendUtf8(out, code);
        }
    });
    out += '"';
    return out;
}

std::string DescribeToken(const Token &token)
{
    std::string line = OpcodeName(token.opcode);
    switch (token.opcode) {
    // Reads the copied text and not the borrowed units, so the token must have been decoded with
    // copyText set for its text to appear.
    case Opcode::TextRun: line += " " + std::to_string(token.text.size()) + " " + QuoteText(token.text); break;
    case Opcode::ParagraphStart:
    case Opcode::LineBreak:
    case Opcode::ParagraphEnd: break;
    case Opcode::CharAttribute: {
        const uint32_t bit = token.value & ~kAttributeOn;
        line += " " + Hex(token.value, 4) + " (bit " + std::to_string(bit) +
                ((token.value & kAttributeOn) ? " on)" : " off)");
        break;
    }
    case Opcode::FontSize: line += " " + std::to_string(token.value) + " pt"; break;
    case Opcode::PageLayout:
        line += " width " + std::to_string(token.page.width) + " height " + std::to_string(token.page.height) +
                " position1 " + std::to_string(token.page.position1) + " position2 " +
                std::to_string(token.page.position2) + " position3 " + std::to_string(token.page.position3);
        break;
    case Opcode::SetupFlag:
    case Opcode::CharacterSet: line += " " + std::to_string(token.value); break;
    case Opcode::TextColour:
        // Red is the lowest byte: 0xFF8000 prints as r 0, g 128, b 255.
        line += " " + Hex(token.value, 6) + " (r " + std::to_string(token.value & 0xFF) + ", g " +
                std::to_string(token.value >> 8 & 0xFF) + ", b " + std::to_string(token.value >> 16 & 0xFF) + ")";
        break;
    case Opcode::Shading: line += token.value == 0 ? std::string(" off") : " " + std::to_string(token.value); break;
    }
    return line;
}

std::string FormatToken(const Token &token)
{
    // Room for the 20 digits of the largest 64-bit offset, two spaces and the terminator. An
    // offset wider than 8 columns is printed whole and pushes the rest of the line to the right.
    char offset[24];
    std::snprintf(offset, sizeof offset, "%8zu  ", token.offset);
    return offset + DescribeToken(token);
}

} // namespace oa2::host
