// SPDX-License-Identifier: Apache-2.0
// The text walk: dropped pairs, one-byte and two-byte characters, control
// codes in order with the text, the end of text, and the share per step.
#include "translate/TextTranslator.h"

#include "host/Host.h"
#include "host/MemoryStream.h"
#include "host/TokenDecoder.h"
#include "tests/builders/CompactTokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace oa2 {
namespace {

using Bytes = std::vector<uint8_t>;

class TextTranslatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(&context, 0, sizeof context);
        context.host = host.Services();
    }

    // One step over the whole of text; returns the compact tokens.
    std::string Step(TextTranslator &translator, int32_t &status, size_t *bytes = nullptr)
    {
        std::vector<uint8_t> buffer(16384);
        uint8_t *end = translator.TranslateText(buffer.data(), status);
        const size_t written = static_cast<size_t>(end - buffer.data());
        if (bytes)
            *bytes = written;
        host::DecodeResult decoded = host::DecodeTokens(buffer.data(), written);
        EXPECT_FALSE(decoded.error) << host::FormatDecodeError(*decoded.error);
        return testdoc::CompactTokens(decoded.tokens);
    }

    // Opens translator over the whole of stream, made current.
    void OpenOver(TextTranslator &translator, host::MemoryStream &stream)
    {
        context.inputStream = stream.Stream();
        ASSERT_EQ(translator.OpenTranslator(), 1);
        translator.SetTextRange(0, static_cast<int32_t>(stream.Size()));
    }

    std::string Translate(const Bytes &text, int32_t &status)
    {
        host::MemoryStream stream(text);
        TextTranslator translator(&context);
        OpenOver(translator, stream);
        std::string tokens = Step(translator, status);
        translator.CloseTranslator();
        return tokens;
    }

    host::Host host;
    ReaderContext context;
};

TEST_F(TextTranslatorTest, WalksLinesInTwoByteSteps)
{
    struct Row {
        const char *name;
        Bytes text;
        std::string tokens;
        int32_t status;
    } rows[] = {
        {"one-byte characters step back", {0x41, 0x42, 0x0D, 0x0A}, "[P]\"AB\"", TextFinished},
        {"text before a paragraph end goes first", {0x41, 0xEF, 0xA0, 0x0D, 0x0A}, "[P]\"A\"[E][P]", TextFinished},
        {"EF A2 dropped", {0xEF, 0xA2, 0x41, 0x0D, 0x0A}, "[P]\"A\"", TextFinished},
        {"EF A3 dropped", {0xEF, 0xA3, 0x41, 0x0D, 0x0A}, "[P]\"A\"", TextFinished},
        {"EF A2 after a one-byte character", {0x41, 0xEF, 0xA2, 0x0D, 0x0A}, "[P]\"A\"", TextFinished},
        {"EF A4 is a character", {0xEF, 0xA4, 0x41, 0x0D, 0x0A}, "[P]\"\u3013A\"", TextFinished},
        {"1A ends a line, the text goes on", {0x41, 0x1A, 0x42, 0x0D, 0x0A}, "[P]\"AB\"", TextFinished},
        {"two-byte characters", {0x82, 0xA0, 0x82, 0xA2, 0x0D, 0x0A}, "[P]\"\u3042\u3044\"", TextFinished},
        {"half-width katakana", {0xB1, 0xB2, 0x0D, 0x0A}, "[P]\"\uFF71\uFF72\"", TextFinished},
        {"EE85 and EDE0 dropped, EDE4 kept",
         {0xEE, 0x85, 0xED, 0xE0, 0xED, 0xE4, 0x0D, 0x0A},
         "[P]\"\u2500\"",
         TextFinished},
        {"line break between runs", {0x41, 0xEF, 0xA1, 0x42, 0x0D, 0x0A}, "[P]\"A\"[L]\"B\"", TextFinished},
        {"runs across lines", {0x41, 0x0D, 0x0A, 0x42, 0x0D, 0x0A}, "[P]\"AB\"", TextFinished},
        {"chunk header inside a line", {0x41, 0xF0, 0x04, 0x00, 0x10, 0x42, 0x0D, 0x0A}, "[P]\"AB\"", TextFinished},
        {"chunk header inside a two-byte code",
         {0x82, 0xF0, 0x04, 0x00, 0x01, 0xA0, 0x0D, 0x0A},
         "[P]\"\u3042\"",
         TextFinished},
        {"empty line ends the text", {0x41, 0x0D, 0x0A, 0x0D, 0x0A, 0x42, 0x0D, 0x0A}, "[P]\"A\"", TextFinished},
        {"1A at a line start ends the text", {0x41, 0x0D, 0x0A, 0x1A, 0x42}, "[P]\"A\"", TextFinished},
        {"last line without a line end", {0x41, 0x42}, "[P]\"AB\"", TextFinished},
        {"control code parameters past the line end",
         {0x41, 0xEF, 0xAF, 0x0D, 0x0A, 0x42, 0x0D, 0x0A},
         "[P]\"A\"\"B\"",
         TextFinished},
        {"513-byte line fails", Bytes(513, 0x41), "[P]", TextFailed},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        int32_t status = -7;
        EXPECT_EQ(Translate(row.text, status), row.tokens);
        EXPECT_EQ(status, row.status);
    }
}

// The walk as it was before the lead-byte table: the dropped pairs, the
// control codes and the suppressed codes tested on every pair. It fills
// units and returns false when the line holds a control code.
bool ReferenceWalk(const Bytes &line, std::u16string &units)
{
    Bytes padded = line;
    padded.push_back(0); // the line buffer's cleared byte
    for (size_t i = 0; i < line.size();) {
        const uint8_t b0 = padded[i];
        const uint8_t b1 = padded[i + 1];
        i += 2;
        if (b0 == 0x1A || (b0 == 0xEF && (b1 == 0xA2 || b1 == 0xA3)))
            continue;
        const auto code = static_cast<uint16_t>(b0 << 8 | b1);
        if (ControlCodeInterpreter::IsControlCode(code))
            return false;
        if (TextTranslator::IsSuppressedCode(code))
            continue;
        uint16_t unit;
        if (!CodeConverter::ConvertCharacter(code, unit))
            --i;
        units.push_back(static_cast<char16_t>(unit));
    }
    return true;
}

// Every lead byte with every trail byte, between two one-byte characters so
// the pair falls on an odd offset and its neighbours are read in the same
// walk: the table must give what the per-pair tests gave.
TEST_F(TextTranslatorTest, EveryPairWalksAsThePerPairTestsDid)
{
    for (uint32_t lead = 0; lead < 0x100; ++lead) {
        for (uint32_t trail = 0; trail < 0x100; ++trail) {
            // Bytes the line reader acts on never reach the walk.
            if (lead == 0x1A || trail == 0x1A || (lead == 0x0D && trail == 0x0A) || (lead == 0xF0 && trail == 0x04))
                continue;
            const Bytes line = {0x41, static_cast<uint8_t>(lead), static_cast<uint8_t>(trail), 0x42};
            std::u16string units;
            if (!ReferenceWalk(line, units))
                continue;
            Bytes text = line;
            text.insert(text.end(), {0x0D, 0x0A});
            int32_t status = -7;
            const std::string expected = "[P]\"" + host::Utf16ToUtf8(units) + "\"";
            ASSERT_EQ(Translate(text, status), expected) << std::hex << "pair " << lead << " " << trail;
            ASSERT_EQ(status, TextFinished);
        }
    }
}

// Random lines of characters, dropped pairs and suppressed codes: the text
// must be the walk's, pair by pair, cut into runs of 128 units but the last
// wherever the runs fall across lines and fill steps.
TEST_F(TextTranslatorTest, RandomLinesGiveTheWalksTextInFullRuns)
{
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    // Leads mostly ordinary, some from the rows with dropped pairs; a line
    // holds no line end, chunk tag or 1A, which the line reader takes.
    const uint8_t leads[] = {0x41, 0x20, 0x82, 0x88, 0x93, 0xB1, 0xDF, 0xEA, 0xED, 0xEE, 0xEF, 0xFC, 0x00, 0x80};
    for (int round = 0; round < 200; ++round) {
        Bytes text;
        std::u16string expected;
        const int lines = 1 + next() % 4;
        for (int l = 0; l < lines; ++l) {
            Bytes line;
            const size_t length = 1 + (static_cast<size_t>(next()) << 1 | next() % 2) % 500;
            while (line.size() < length) {
                line.push_back(next() % 3 ? leads[next() % sizeof leads] : next());
                line.push_back(next());
            }
            line.resize(length);
            std::u16string units;
            bool plain = line.back() != 0x0D;
            for (size_t i = 0; i + 1 < line.size(); ++i)
                plain &= !(line[i] == 0x0D && line[i + 1] == 0x0A) && !(line[i] == 0xF0 && line[i + 1] == 0x04);
            if (!plain || std::count(line.begin(), line.end(), 0x1A) || !ReferenceWalk(line, units) || units.empty())
                continue;
            text.insert(text.end(), line.begin(), line.end());
            text.insert(text.end(), {0x0D, 0x0A});
            expected += units;
        }
        if (text.empty())
            continue;
        host::MemoryStream stream(text);
        context.inputStream = stream.Stream();
        TextTranslator translator(&context);
        ASSERT_EQ(translator.OpenTranslator(), 1);
        translator.SetTextRange(0, static_cast<int32_t>(text.size()));
        std::u16string got;
        std::vector<size_t> runs;
        int32_t status = TextMore;
        while (status == TextMore) {
            std::vector<uint8_t> buffer(16384);
            const uint8_t *end = translator.TranslateText(buffer.data(), status);
            host::DecodeResult decoded = host::DecodeTokens(buffer.data(), static_cast<size_t>(end - buffer.data()));
            ASSERT_FALSE(decoded.error);
            for (const host::Token &token : decoded.tokens)
                if (token.opcode == host::Opcode::TextRun) {
                    got += token.text;
                    runs.push_back(token.text.size());
                }
        }
        translator.CloseTranslator();
        ASSERT_EQ(status, TextFinished) << "round " << round;
        ASSERT_TRUE(got == expected) << "round " << round;
        for (size_t r = 0; r + 1 < runs.size(); ++r)
            ASSERT_EQ(runs[r], OA2_TEXT_RUN_MAX_BYTES / 2u) << "round " << round << ", run " << r;
    }
}

TEST_F(TextTranslatorTest, RefusesARangeNotSet)
{
    host::MemoryStream stream(Bytes{0x41});
    context.inputStream = stream.Stream();
    TextTranslator translator(&context);
    ASSERT_EQ(translator.OpenTranslator(), 1);
    int32_t status = 0;
    size_t bytes = 99;
    EXPECT_EQ(Step(translator, status, &bytes), "");
    EXPECT_EQ(status, TextFailed);
    EXPECT_EQ(bytes, 0u);
    translator.SetTextRange(0, 0);
    Step(translator, status, &bytes);
    EXPECT_EQ(status, TextFailed);
    EXPECT_EQ(bytes, 0u);
    translator.CloseTranslator();
    EXPECT_EQ(translator.TextPosition(), -1);
    EXPECT_EQ(host.LiveBlocks(), 0u);
}

TEST_F(TextTranslatorTest, StopsAfterTheLineThatReaches2048BytesAndResumes)
{
    // 200 lines of 10 one-byte characters: each line adds 20 text bytes.
    Bytes text;
    std::u16string expected;
    for (int line = 0; line < 200; ++line) {
        for (int i = 0; i < 10; ++i) {
            const char c = static_cast<char>('a' + (line + i) % 26);
            text.push_back(static_cast<uint8_t>(c));
            expected.push_back(static_cast<char16_t>(c));
        }
        text.push_back(0x0D);
        text.push_back(0x0A);
    }
    host::MemoryStream stream(text);
    TextTranslator translator(&context);
    OpenOver(translator, stream);

    std::u16string seen;
    int32_t status = TextMore;
    int steps = 0;
    while (status == TextMore) {
        std::vector<uint8_t> buffer(16384);
        uint8_t *end = translator.TranslateText(buffer.data(), status);
        const size_t written = static_cast<size_t>(end - buffer.data());
        host::DecodeResult decoded = host::DecodeTokens(buffer.data(), written);
        ASSERT_FALSE(decoded.error);
        ASSERT_FALSE(decoded.tokens.empty());
        EXPECT_EQ(decoded.tokens.front().opcode, host::Opcode::ParagraphStart) << "each step opens a paragraph";
        for (const host::Token &token : decoded.tokens)
            if (token.opcode == host::Opcode::TextRun)
                seen += token.text;
        if (status == TextMore) {
            EXPECT_GE(written, 2048u);
            EXPECT_LT(written, 2048u + 20 + 265);
        }
        ++steps;
    }
    EXPECT_EQ(status, TextFinished);
    EXPECT_EQ(seen, expected) << "no gap and no repeat between steps";
    EXPECT_GT(steps, 1);
    translator.CloseTranslator();
}

TEST_F(TextTranslatorTest, EachStepReadsItsTextAfresh)
{
    // Between fill calls the stream may be another one in the same place:
    // a step takes nothing that an earlier step read ahead.
    Bytes text;
    for (int line = 0; line < 200; ++line) {
        text.insert(text.end(), 10, 'a');
        text.insert(text.end(), {0x0D, 0x0A});
    }
    host::MemoryStream stream(text.data(), text.size());
    TextTranslator translator(&context);
    OpenOver(translator, stream);
    int32_t status = 0;
    Step(translator, status);
    ASSERT_EQ(status, TextMore);
    // The rest of the text changes in place; only the pending run is old.
    size_t changed = 0;
    for (size_t i = static_cast<size_t>(translator.TextPosition()); i < text.size(); ++i)
        if (text[i] == 'a') {
            text[i] = 'b';
            ++changed;
        }
    const std::string next = Step(translator, status);
    EXPECT_EQ(status, TextFinished);
    EXPECT_EQ(static_cast<size_t>(std::count(next.begin(), next.end(), 'b')), changed);
    EXPECT_EQ(next.find('a', next.find('b')), std::string::npos) << next;
    translator.CloseTranslator();
}

TEST_F(TextTranslatorTest, ShareReachedOnTheLastLineLeavesOnlyThePendingRun)
{
    // Lines of 128 characters each flush one full run and leave nothing
    // pending; just enough of them to pass 2,048 bytes at the range's end.
    Bytes text;
    int lines = 0;
    size_t output = 18;
    while (output < 2048) {
        for (int i = 0; i < 128; ++i)
            text.push_back('x');
        text.push_back(0x0D);
        text.push_back(0x0A);
        output += 265;
        ++lines;
    }
    host::MemoryStream stream(text);
    TextTranslator translator(&context);
    OpenOver(translator, stream);
    int32_t status = 0;
    Step(translator, status);
    EXPECT_EQ(status, TextMore);
    // Every line was exactly one run of 128 units: nothing is pending, so the
    // next step writes only its paragraph start.
    EXPECT_EQ(Step(translator, status), "[P]");
    EXPECT_EQ(status, TextFinished);
    translator.CloseTranslator();
    EXPECT_GT(lines, 1);
}

} // namespace
} // namespace oa2
