// SPDX-License-Identifier: Apache-2.0
// Decoding output tokens: each kind, each malformation, whole sequences,
// and the text shown for runs.
#include "host/TokenDecoder.h"

#include "TokenBytes.h"

#include <gtest/gtest.h>

using namespace oa2::testing;
using oa2::host::DecodeError;
using oa2::host::DecodeResult;
using oa2::host::DecodeToken;
using oa2::host::DecodeTokens;
using oa2::host::DescribeToken;
using oa2::host::Opcode;
using oa2::host::Token;

namespace {

// Turns spaced hex pairs into bytes, so that a row can spell out a token without going through the
// builders in TokenBytes.h.
Bytes Hex(const char *text)
{
    Bytes out;
    unsigned value;
    int used;
    // The leading blank in the format skips spaces, and %n stores how many characters were
    // consumed, blanks included, without adding to the return value. A result of 1 therefore means
    // one byte was read, and the loop ends at the end of the string or at the first text that is
    // not hex.
    while (std::sscanf(text, " %2x%n", &value, &used) == 1) {
        out.push_back(uint8_t(value));
        text += used;
    }
    return out;
}

// Cuts bytes off the end but leaves the size field alone, so the token claims more than the buffer
// holds. The count must not exceed the size, or the unsigned subtraction wraps round.
Bytes DropLast(Bytes bytes, std::size_t count)
{
    bytes.resize(bytes.size() - count);
    return bytes;
}

} // namespace

// Each row is one complete token in a buffer of exactly its own size, so a wrong size or a read
// beyond the token shows up. The hex rows pin the byte layout itself, while the others rely on the
// builders.
TEST(TokenDecoderTest, DecodesEveryKind)
{
    struct Row {
        const char *name;
        Bytes bytes;
        const char *line;
    };
    PageFields negativeThird;
    // The builder's fields are unsigned, so -576 is passed as 0xFFFFFDC0, and the description must
    // show it as -576 again.
    negativeThird.position3 = uint32_t(-576);
    // A null line skips the comparison of the description. The longest run has 128 units, which
    // makes 256 bytes of text and a size field of 265, the upper end of the accepted range.
    const Row rows[] = {
        {"two one-byte characters", Hex("00 0D 00 00 00 04 00 00 00 41 00 42 00"), "TextRun 2 \"AB\""},
        {"longest run", TextRun(std::u16string(128, u'z')), nullptr},
        {"paragraph start", Hex("01 12 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), "ParagraphStart"},
        {"paragraph end", Hex("0D 05 00 00 00"), "ParagraphEnd"},
        {"line break", LineBreak(), "LineBreak"},
        {"attribute on", CharAttribute(0x8001), "CharAttribute 0x8001 (bit 1 on)"},
        {"attribute off", CharAttribute(8), "CharAttribute 0x0008 (bit 8 off)"},
        {"font size", FontSize(12), "FontSize 12 pt"},
        {"page layout", PageLayout(),
         "PageLayout width 11970 height 16929 position1 1146 position2 1140 position3 24186"},
        {"page layout, position 3 before 1", PageLayout(negativeThird),
         "PageLayout width 11970 height 16929 position1 1146 position2 1140 position3 -576"},
        {"setup flag", SetupFlag(1), "SetupFlag 1"},
        {"pure red", Hex("13 0A 00 00 00 00 FF 00 00 00"), "TextColour 0x0000FF (r 255, g 0, b 0)"},
        {"shading on", Shading(7), "Shading 7"},
        {"shading off", Shading(0), "Shading off"},
        {"character set", CharacterSet(), "CharacterSet 51"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Token token;
        DecodeError error;
        // The 40 is the offset the caller assigns to the first byte, not an index into the buffer.
        // It must come back unchanged in token.offset.
        ASSERT_TRUE(DecodeToken(row.bytes.data(), row.bytes.size(), 40, token, error)) << error.reason;
        EXPECT_EQ(token.size, row.bytes.size());
        EXPECT_EQ(token.offset, 40u);
        if (row.line) {
            EXPECT_EQ(DescribeToken(token), row.line);
        }
    }
}

TEST(TokenDecoderTest, KeepsTheFieldsOfRunsAndPages)
{
    // Four UTF-16 units from three characters, as the last one is a surrogate pair. The run must
    // come back unit for unit, with the pair intact.
    const std::u16string text = u"\u3042b\U0001F600";
    const Bytes bytes = Join({TextRun(text), PageLayout(), TextColour(0x123456)});
    const DecodeResult result = DecodeTokens(bytes.data(), bytes.size());
    ASSERT_FALSE(result.error);
    ASSERT_EQ(result.tokens.size(), 3u);
    EXPECT_EQ(result.tokens[0].text, text);
    EXPECT_EQ(result.tokens[1].page.width, 11970u);
    EXPECT_EQ(result.tokens[1].page.height, 16929u);
    EXPECT_EQ(result.tokens[1].page.position1, 1146u);
    EXPECT_EQ(result.tokens[1].page.position2, 1140u);
    // Compared with a signed literal, unlike its neighbours, because position3 may be negative
    // once decoded.
    EXPECT_EQ(result.tokens[1].page.position3, 24186);
    EXPECT_EQ(result.tokens[2].value, 0x123456u);
}

// Each row breaks one rule and keeps the rest of the token consistent as far as it can, so that
// the expected message comes from that rule and not from an earlier check.
TEST(TokenDecoderTest, RejectsMalformedTokens)
{
    struct Row {
        const char *name;
        Bytes bytes;
        const char *reason; // a part of the message
    };
    // Three page layouts with one field off each: the leading byte, the second copy of position 2,
    // and one of the two tail words.
    PageFields wrongKind, copyDiffers, tailChanged;
    wrongKind.kind = 1;
    copyDiffers.position2Again = 1141;
    tailChanged.tail2 = 0;
    Bytes runSizeMismatch = TextRun(u"ab");
    // Index 5 is the lowest byte of the count, just after the 5-byte header. The size field still
    // says 13, which calls for a count of 4.
    runSizeMismatch[5] = 2; // n = 2, size 13
    // Size 12 matches a count of 3 (9 + 3), so the only thing wrong is that three bytes cannot be
    // whole UTF-16 units.
    Bytes oddRun = Header(0, 12);
    Put32(oddRun, 3);
    oddRun.insert(oddRun.end(), {0x41, 0x00, 0x42});
    // Size 9 is the lowest value in range and agrees with a count of 0, so the run is refused for
    // being empty, not for its size.
    Bytes emptyRun = Header(0, 9);
    Put32(emptyRun, 0);
    Bytes nonzeroParagraph = ParagraphStart();
    // The last byte of the token, which shows that the reserved bytes are checked right to the
    // end.
    nonzeroParagraph[17] = 1;
    const Row rows[] = {
        {"unknown opcode", Header(2, 5), "unknown opcode 2"},
        {"unknown high opcode", Header(99, 5), "unknown opcode 99"},
        {"header cut short", Bytes{4, 9, 0}, "truncated CharAttribute"},
        {"payload cut short", DropLast(CharAttribute(1), 1), "truncated CharAttribute"},
        {"run cut short", DropLast(TextRun(u"abc"), 2), "truncated TextRun"},
        {"fixed size too large", Join({Header(12, 6), Bytes{0}}), "LineBreak size field 6"},
        {"fixed size too small", Header(13, 4), "ParagraphEnd size field 4"},
        {"size zero", Header(27, 0), "CharacterSet size field 0"},
        {"run size below its header", Header(0, 8), "outside 9..265"},
        {"run size far too large", Header(0, 0xFFFFFFFF), "outside 9..265"},
        {"run n not size - 9", runSizeMismatch, "does not match its size field"},
        {"odd run", oddRun, "is odd"},
        {"empty run", emptyRun, "empty TextRun"},
        {"run over 256",
         [] {
             // The size is 9 + 258 and the count is even and agrees with it, so nothing but the
             // limit of 265 can reject this run.
             Bytes b = Header(0, 267);
             Put32(b, 258);
             b.resize(267);
             return b;
         }(),
         "outside 9..265"},
        {"paragraph start reserved byte", nonzeroParagraph, "nonzero reserved byte"},
        {"font size reserved field", FontSize(10, 1), "reserved field"},
        {"font size below 6", FontSize(5), "outside 6..250"},
        {"font size above 250", FontSize(251), "outside 6..250"},
        {"attribute of two bits", CharAttribute(0x8003), "not one bit"},
        {"attribute without a bit", CharAttribute(0x8000), "not one bit"},
        {"attribute with a stray bit", CharAttribute(0x4001), "not one bit"},
        {"page kind", PageLayout(wrongKind), "leading byte is 1"},
        {"page position 2 copy", PageLayout(copyDiffers), "its copy is 1141"},
        {"page tail", PageLayout(tailChanged), "not both -2"},
        {"setup flag 2", SetupFlag(2), "neither 0 nor 1"},
        {"colour lead byte", TextColour(0xFF, 1), "leading byte is 1"},
        {"colour top byte", TextColour(0x01000000), "bits 24-31"},
        {"shading lead byte", Shading(1, 2), "leading byte is 2"},
        {"character set", CharacterSet(50), "is not 51"},
    };
    // The offset reported is where the token starts, 123 here, even when the bad field lies
    // further in. The reason is matched as a substring, so the rest of the wording may change.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Token token;
        DecodeError error;
        EXPECT_FALSE(DecodeToken(row.bytes.data(), row.bytes.size(), 123, token, error));
        EXPECT_EQ(error.offset, 123u);
        EXPECT_NE(error.reason.find(row.reason), std::string::npos) << error.reason;
    }
}

TEST(TokenDecoderTest, SequenceStopsAtTheFirstFaultWithItsOffset)
{
    const Bytes good = Join({CharacterSet(), ParagraphStart(), TextRun(u"hi"), ParagraphEnd()});
    // The LineBreak after the bad token is valid, so a decoder that skipped the fault and went on
    // would return five tokens instead of four.
    const Bytes bytes = Join({good, Header(7, 5), LineBreak()});
    const DecodeResult result = DecodeTokens(bytes.data(), bytes.size(), 1000);
    ASSERT_EQ(result.tokens.size(), 4u);
    EXPECT_EQ(result.tokens[0].offset, 1000u);
    // The sizes are 9, 18, 13 and 5 bytes, so from a base of 1000 the tokens start at 1000, 1009,
    // 1027 and 1040, and the fault is at 1045.
    EXPECT_EQ(result.tokens[1].offset, 1009u);
    EXPECT_EQ(result.tokens[2].offset, 1027u);
    EXPECT_EQ(result.tokens[3].offset, 1040u);
    EXPECT_EQ(result.tokens[3].opcode, Opcode::ParagraphEnd);
    ASSERT_TRUE(result.error);
    // Tokens decoded before the fault are kept in the result beside the error, so a caller has to
    // look at both.
    EXPECT_EQ(result.error->offset, 1000u + good.size());
    EXPECT_EQ(oa2::host::FormatDecodeError(*result.error), "offset 1045: unknown opcode 7");
    EXPECT_EQ(oa2::host::FormatToken(result.tokens[2]), "    1027  TextRun 2 \"hi\"");

    // A buffer that ends inside a token is a fault too: tokens never
    // straddle two fills.
    const DecodeResult cut = DecodeTokens(good.data(), good.size() - 1);
    ASSERT_TRUE(cut.error);
    // With 44 of the 45 bytes present, the final ParagraphEnd has only 4 of its 5 header bytes. It
    // starts at 40, as no base offset was passed.
    EXPECT_EQ(cut.error->offset, 40u);
    // A null pointer is allowed when the length is zero, and yields no tokens.
    EXPECT_TRUE(DecodeTokens(nullptr, 0).tokens.empty());
}

// The quoted form must keep control characters from reaching the terminal raw, and must still
// produce valid UTF-8 when the text holds broken surrogates.
TEST(TokenDecoderTest, QuotesTextForATerminal)
{
    struct Row {
        const char *name;
        std::u16string text;
        const char *quoted;
    };
    const Row rows[] = {
        {"plain", u"abc", "\"abc\""},
        {"quote and backslash", u"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"named controls", u"\n\r\t", "\"\\n\\r\\t\""},
        {"other controls", std::u16string(u"\0\x1b\x7f\x85", 4), "\"\\u0000\\u001B\\u007F\\u0085\""},
        {"line separator", u"\u2028", "\"\\u2028\""},
        {"two- and three-byte UTF-8", u"\u00e9\u3042", "\"\xc3\xa9\xe3\x81\x82\""},
        {"surrogate pair", u"\U0001F600", "\"\xf0\x9f\x98\x80\""},
        {"lone high surrogate", std::u16string(1, char16_t(0xD800)) + u"x", "\"\\uD800x\""},
        {"lone low surrogate", std::u16string(1, char16_t(0xDC00)), "\"\\uDC00\""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(oa2::host::QuoteText(row.text), row.quoted);
    }
    EXPECT_EQ(oa2::host::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

// One token reused for a whole sequence holds each token's fields alone,
// as a fresh one would, and the visitor can end the walk.
TEST(TokenDecoderTest, ReusedTokenHoldsOnlyTheCurrentTokensFields)
{
    PageFields page;
    page.position3 = uint32_t(-576);
    // The order puts tokens without text after runs, and tokens without page fields after a page,
    // so that anything left from the previous token would show. The second run is shorter than the
    // first, which would reveal a leftover tail.
    const Bytes parts[] = {TextRun(u"abc"), PageLayout(page), FontSize(12),  TextRun(u"x"),
                           ParagraphEnd(),  Shading(3),       CharacterSet()};
    Bytes bytes;
    for (const Bytes &part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());

    // The reference for all the walks below. They use the same base offset of 7, so that the
    // offsets can be compared directly.
    const DecodeResult fresh = DecodeTokens(bytes.data(), bytes.size(), 7);
    ASSERT_FALSE(fresh.error);
    Token token;
    DecodeError error;
    std::size_t seen = 0;
    // Compares the visited token with the reference at the same position and moves seen on. The
    // use of at() makes one visit too many throw instead of reading past the end, and returning
    // true keeps the walk going.
    const auto same = [&](const Token &visited) {
        const Token &expected = fresh.tokens.at(seen++);
        EXPECT_EQ(visited.opcode, expected.opcode);
        EXPECT_EQ(visited.offset, expected.offset);
        EXPECT_EQ(visited.size, expected.size);
        EXPECT_EQ(visited.text, expected.text);
        EXPECT_EQ(visited.value, expected.value);
        EXPECT_EQ(visited.page.position3, expected.page.position3);
        EXPECT_EQ(visited.page.width, expected.page.width);
        return true;
    };
    // Start from a token left over from elsewhere.
    token.text = u"left over";
    // Neither this value nor the text above belongs to the first token, a run, so the first visit
    // already checks that old fields are cleared.
    token.value = 99;
    EXPECT_EQ(oa2::host::DecodeEach(bytes.data(), bytes.size(), 7, token, error, same), oa2::host::DecodeStop::End);
    // Catches a walk that ends early, which the comparisons inside the visitor cannot notice.
    EXPECT_EQ(seen, fresh.tokens.size());

    // The visitor returns true for the first token and false for the second, so the walk ends with
    // Stopped after two visits. The token that ends it has been counted too.
    seen = 0;
    EXPECT_EQ(oa2::host::DecodeEach(bytes.data(), bytes.size(), 7, token, error,
                                    [&](const Token &) { return ++seen < 2; }),
              oa2::host::DecodeStop::Stopped);
    EXPECT_EQ(seen, 2u);

    // Without the copy the units come from the bytes themselves, and only
    // while the token is the one visited: a copy kept borrows nothing.
    token.copyText = false;
    // seen indexes the reference tokens again, so it has to go back to zero before another full
    // walk.
    seen = 0;
    std::vector<Token> kept;
    EXPECT_EQ(oa2::host::DecodeEach(bytes.data(), bytes.size(), 7, token, error,
                                    [&](const Token &visited) {
                                        const Token &expected = fresh.tokens.at(seen++);
                                        std::u16string units;
                                        // Reads the units through the token, which works only
                                        // during the visit because visited.text stays empty in
                                        // this mode.
                                        oa2::host::ForEachUnit(visited, [&](char16_t u) { units += u; });
                                        EXPECT_EQ(units, expected.text);
                                        EXPECT_TRUE(visited.text.empty());
                                        // The copy is made while the visited token still borrows
                                        // from the buffer, which is the case where a pointer could
                                        // leak into it.
                                        kept.push_back(visited);
                                        return true;
                                    }),
              oa2::host::DecodeStop::End);
    for (const Token &copy : kept)
        EXPECT_EQ(copy.borrowed.bytes, nullptr);

    // One good token before the bad one, so the error offset must be 5, the size of the LineBreak,
    // and not 0.
    const Bytes bad = Join({LineBreak(), Header(7, 5)});
    EXPECT_EQ(oa2::host::DecodeEach(bad.data(), bad.size(), 0, token, error, [](const Token &) { return true; }),
              oa2::host::DecodeStop::Malformed);
    EXPECT_EQ(error.offset, LineBreak().size());
}
