// SPDX-License-Identifier: Apache-2.0
// The text renderer, token by token: which tokens and characters end lines,
// what becomes of control characters, NUL and surrogates, and where the
// output ends.
#include "output/TextRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oa2::clitest {
namespace {

using host::Opcode;
using host::Token;

// The text goes in as raw UTF-16 units, so a run can hold half of a surrogate pair, a NUL or a
// bare CR, which the tests below depend on.
Token TextRunOf(const std::u16string &text)
{
    Token token;
    token.opcode = Opcode::TextRun;
    token.text = text;
    return token;
}

// Sets nothing but the opcode; a test that needs a value in the token fills it in afterwards, as
// WhatEndsALine does.
Token Mark(Opcode opcode)
{
    Token token;
    token.opcode = opcode;
    return token;
}

const Token kStart = Mark(Opcode::ParagraphStart);
const Token kEnd = Mark(Opcode::ParagraphEnd);
const Token kBreak = Mark(Opcode::LineBreak);

// Takes a fresh renderer through Begin, one Token call per token and End, then returns all that
// reached the sink. With complete set, End gives an unfinished last line its line end; without it
// the output stays as it stopped. The steps are checked with EXPECT, so the caller still gets the
// text to compare after one of them fails.
std::string Render(const std::vector<Token> &tokens, bool complete = true)
{
    host::StringSink sink;
    host::TextRenderer renderer(sink);
    EXPECT_TRUE(renderer.Begin({}));
    for (const Token &token : tokens)
        EXPECT_TRUE(renderer.Token(token));
    EXPECT_TRUE(renderer.End(complete));
    return sink.Text();
}

TEST(TextRendererTest, WhatEndsALine)
{
    // The two state tokens carry values so that a row can show that neither value leaks into the
    // text.
    Token font = Mark(Opcode::FontSize);
    font.value = 12;
    Token attribute = Mark(Opcode::CharAttribute);
    attribute.value = 0x8001;
    // Several rows finish with a lone kStart, which must add no line: "ab", end, "cd", end, start
    // gives "ab\ncd\n" and no third line.
    const struct {
        const char *name;
        std::vector<Token> tokens;
        std::string text;
    } rows[] = {
        {"paragraph end ends a line",
         {kStart, TextRunOf(u"ab"), kEnd, kStart, TextRunOf(u"cd"), kEnd, kStart},
         "ab\ncd\n"},
        {"line break ends a line", {kStart, TextRunOf(u"ab"), kBreak, TextRunOf(u"cd"), kEnd, kStart}, "ab\ncd\n"},
        {"a start that follows no end splits nothing",
         {kStart, TextRunOf(u"ab"), kStart, TextRunOf(u"cd"), kEnd},
         "abcd\n"},
        {"empty paragraphs stay", {kStart, kEnd, kStart, kEnd, kStart}, "\n\n"},
        {"formatting tokens write nothing", {kStart, font, TextRunOf(u"a"), attribute, TextRunOf(u"b"), kEnd}, "ab\n"},
        {"a last line without its end gets one", {kStart, TextRunOf(u"ab")}, "ab\n"},
        {"no text, no line", {kStart}, ""},
        {"kana and kanji as UTF-8", {kStart, TextRunOf(u"かな漢字"), kEnd}, "かな漢字\n"},
        // Line ends that reach the text: one line break each, as a LineBreak.
        {"CR LF", {TextRunOf(u"a\r\nb"), kEnd}, "a\nb\n"},
        {"a lone CR", {TextRunOf(u"a\rb"), kEnd}, "a\nb\n"},
        {"a lone LF", {TextRunOf(u"a\nb"), kEnd}, "a\nb\n"},
        {"LF CR is two", {TextRunOf(u"a\n\rb"), kEnd}, "a\n\nb\n"},
        {"CR CR LF is two", {TextRunOf(u"a\r\r\nb"), kEnd}, "a\n\nb\n"},
        {"CR LF split between runs", {TextRunOf(u"a\r"), TextRunOf(u"\nb"), kEnd}, "a\nb\n"},
        {"CR LF split by a fill boundary", {TextRunOf(u"a\r"), kStart, TextRunOf(u"\nb"), kEnd}, "a\nb\n"},
        {"a state token between CR and LF parts them",
         {TextRunOf(u"a\r"), attribute, TextRunOf(u"\nb"), kEnd},
         "a\n\nb\n"},
        {"CR LF after a paragraph end is a line of its own",
         {TextRunOf(u"a"), kEnd, TextRunOf(u"\r\nb"), kEnd},
         "a\n\nb\n"},
        {"a line end ends the last line", {TextRunOf(u"a\r\n")}, "a\n"},
        {"a high half before CR LF", {TextRunOf(u"\xD83D\r\n")}, "\xEF\xBF\xBD\n"},
        {"kanji after CR LF", {TextRunOf(u"\r"), TextRunOf(u"\n漢字"), kEnd}, "\n漢字\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Render(row.tokens), row.text);
    }
}

// Control characters and unpaired surrogates come out as U+FFFD, the bytes EF BF BD, while a NUL
// vanishes and a tab passes. U+00A0 is the first unit past the C1 range and is kept, as C2 A0.
TEST(TextRendererTest, UnsafeUnits)
{
    const struct {
        const char *name;
        // The row with a NUL gives its length, 3, because a string built from the bare literal
        // would end at the NUL and lose the "b".
        std::u16string units;
        std::string text;
    } rows[] = {
        {"NUL is dropped", std::u16string(u"a\0b", 3), "ab"},
        {"tab stays", u"a\tb", "a\tb"},
        {"escape", u"\x1B[2J", "\xEF\xBF\xBD[2J"},
        {"bell and unit 1F", u"\x07\x1F", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"DEL", u"\x7F", "\xEF\xBF\xBD"},
        {"C1 controls, then the first character after them", u"\x80\x9B\xA0", "\xEF\xBF\xBD\xEF\xBF\xBD\xC2\xA0"},
        {"a pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"a lone high surrogate",
         u"\xD83D"
         "a",
         "\xEF\xBF\xBD"
         "a"},
        {"a lone low surrogate", u"\xDE00", "\xEF\xBF\xBD"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The added line end comes from kEnd, so the rows list just the characters.
        EXPECT_EQ(Render({TextRunOf(row.units), kEnd}), row.text + "\n");
    }
}

// The joining rule of TextUnits, one unit at a time, as UTF-8.
std::string ReferenceText(const std::u16string &units)
{
    std::string out;
    // The joiner keeps state between units: a high half or a CR waits in it until the next unit
    // shows whether the two belong together.
    host::TextUnits joiner;
    // Encodes by hand, so that the expected bytes don't come from the renderer under test. The
    // line break mark is tested first because it stands for a line end and must not be encoded as
    // a character. U+1F600 takes the last branch: the shifts by 18, 12, 6 and 0 leave 00, 1F, 18
    // and 00, which gives F0 9F 98 80.
    const auto emit = [&out](uint32_t c) {
        if (c == host::kLineBreakMark)
            out += '\n';
        else if (c < 0x80)
            out += char(c);
        else if (c < 0x800)
            out += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
        else if (c < 0x10000)
            out += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
        else
            out += {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)),
                    char(0x80 | (c & 0x3F))};
    };
    for (char16_t unit : units)
        joiner.Add(unit, emit);
    // Lets the joiner hand over what still waits when the units run out, such as a high half at
    // the very end.
    joiner.Break(emit);
    return out;
}

// Every unit, alone between two letters and after a high half or a CR that
// waits: the renderer's look-up gives what the joining rule gives.
TEST(TextRendererTest, EveryUnitShowsAsTheJoiningRuleSays)
{
    // The counter is wider than the unit: a 16-bit one would wrap to 0 after 0xFFFF and the loop
    // would never end.
    for (uint32_t value = 0; value < 0x10000; ++value) {
        const char16_t unit = char16_t(value);
        // After the high half, a low half must join it into one character; after the CR, an LF
        // must complete one line break, so "a\r\nb" gives "a\nb", while a second CR gives
        // "a\n\nb".
        for (const std::u16string &before :
             {std::u16string(u"a"), std::u16string(u"a\xD83D"), std::u16string(u"a\r")}) {
            const std::u16string units = before + unit + u"b";
            std::string expected = ReferenceText(units);
            // Render closes the last line through End and ReferenceText does not, so the missing
            // line end is added here.
            if (expected.empty() || expected.back() != '\n')
                expected += '\n';
            ASSERT_EQ(Render({TextRunOf(units)}), expected) << std::hex << "unit " << value;
        }
    }
}

TEST(TextRendererTest, APairSplitAcrossFillsJoins)
{
    // A fill ends after the high half; the next opens with its ParagraphStart.
    EXPECT_EQ(Render({kStart, TextRunOf(u"\xD83D"), kStart, TextRunOf(u"\xDE00"), kEnd}), "\xF0\x9F\x98\x80\n");
    // A ParagraphEnd, unlike a ParagraphStart, ends the wait: the half is written as U+FFFD before
    // the line end.
    EXPECT_EQ(Render({kStart, TextRunOf(u"\xD83D"), kEnd}), "\xEF\xBF\xBD\n");
}

TEST(TextRendererTest, ACutShortDocumentEndsWhereItStopped)
{
    // The finished line keeps its line end, but "cd" gets none, since End(false) must not make a
    // cut line look whole.
    EXPECT_EQ(Render({kStart, TextRunOf(u"ab"), kEnd, kStart, TextRunOf(u"cd")}, false), "ab\ncd");
}

// A sink that refuses the n-th write.
class FailingSink final : public host::ByteSink {
public:
    // failAt counts from 1, so 2 lets one write through.
    explicit FailingSink(int failAt) : failAt_(failAt) {}
    bool Write(const char *, std::size_t) override
    {
        // The text in error_ is also the failed state: once set it stays, so later writes and
        // Flush are refused too.
        if (++writes_ >= failAt_)
            error_ = "disk full";
        return error_.empty();
    }
    bool Flush() override { return error_.empty(); }
    const std::string &Error() const override { return error_; }

private:
    int failAt_;
    int writes_ = 0;
    std::string error_;
};

TEST(TextRendererTest, AFailedWriteIsReported)
{
    // The second Token call itself must return false; a renderer that kept the failure back until
    // End would not pass.
    FailingSink sink(2);
    host::TextRenderer renderer(sink);
    EXPECT_TRUE(renderer.Token(TextRunOf(u"a")));
    EXPECT_FALSE(renderer.Token(TextRunOf(u"b")));
    EXPECT_EQ(renderer.Error(), "disk full");
}

} // namespace
} // namespace oa2::clitest
