// The text renderer, token by token: which tokens end lines, what becomes
// of control characters, NUL and surrogates, and where the output ends.
#include "host/TextRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oa2::clitest {
namespace {

using host::Opcode;
using host::Token;

// Feeds hand-made tokens to the text renderer and compares the bytes that reach its sink. Render
// takes the renderer through its order of calls, Begin, then Token for each token, then End, and
// returns what a StringSink gathered. The tables give tokens or single text runs with the text
// expected of them. The last test replaces the sink with one that fails, to see the error come
// back through the renderer.
Token TextRunOf(const std::u16string &text)
{
    Token token;
    token.opcode = Opcode::TextRun;
    token.text = text;
    return token;
}

Token Mark(Opcode opcode)
{
    Token token;
    token.opcode = opcode;
    return token;
}

const Token kStart = Mark(Opcode::ParagraphStart);
const Token kEnd = Mark(Opcode::ParagraphEnd);
const Token kBreak = Mark(Opcode::LineBreak);

// The flag goes to End and decides about an open last line: a start and "ab" give "ab\n" when
// complete, but a document cut short gets no newline added.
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

TEST(TextRendererTest, Lines)
{
    // Both formatting tokens carry a value, so that the row using them would show it if it leaked
    // into the text.
    Token font = Mark(Opcode::FontSize);
    font.value = 12;
    Token attribute = Mark(Opcode::CharAttribute);
    attribute.value = 0x8001;
    const struct {
        const char *name;
        std::vector<Token> tokens;
        std::string text;
    } rows[] = {
        {"paragraph end ends a line", {kStart, TextRunOf(u"ab"), kEnd, kStart, TextRunOf(u"cd"), kEnd, kStart}, "ab\ncd\n"},
        {"line break ends a line", {kStart, TextRunOf(u"ab"), kBreak, TextRunOf(u"cd"), kEnd, kStart}, "ab\ncd\n"},
        {"a start that follows no end splits nothing", {kStart, TextRunOf(u"ab"), kStart, TextRunOf(u"cd"), kEnd}, "abcd\n"},
        {"empty paragraphs stay", {kStart, kEnd, kStart, kEnd, kStart}, "\n\n"},
        {"formatting tokens write nothing", {kStart, font, TextRunOf(u"a"), attribute, TextRunOf(u"b"), kEnd}, "ab\n"},
        {"a last line without its end gets one", {kStart, TextRunOf(u"ab")}, "ab\n"},
        {"no text, no line", {kStart}, ""},
        {"kana and kanji as UTF-8", {kStart, TextRunOf(u"かな漢字"), kEnd}, "かな漢字\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Render(row.tokens), row.text);
    }
}

TEST(TextRendererTest, UnsafeUnits)
{
    // The bytes EF BF BD are U+FFFD, the replacement character, in UTF-8. Literals are split
    // before "a" or "b" because a hex escape would take those letters as further digits. The NUL
    // row gives its length, as the string would otherwise end at the NUL. The pair D83D DE00 is
    // 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, four bytes in UTF-8.
    const struct {
        const char *name;
        std::u16string units;
        std::string text;
    } rows[] = {
        {"NUL is dropped", std::u16string(u"a\0b", 3), "ab"},
        {"tab and newline stay", u"a\tb\nc", "a\tb\nc"},
        {"carriage return", u"a\rb", "a\xEF\xBF\xBD" "b"},
        {"escape", u"\x1B[2J", "\xEF\xBF\xBD[2J"},
        {"bell and unit 1F", u"\x07\x1F", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"DEL is not C0", u"\x7F", "\x7F"},
        {"a pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"a lone high surrogate", u"\xD83D" "a", "\xEF\xBF\xBD" "a"},
        {"a lone low surrogate", u"\xDE00", "\xEF\xBF\xBD"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Render({TextRunOf(row.units), kEnd}), row.text + "\n");
    }
}

TEST(TextRendererTest, APairSplitAcrossFillsJoins)
{
    // A fill ends after the high half; the next opens with its ParagraphStart.
    EXPECT_EQ(Render({kStart, TextRunOf(u"\xD83D"), kStart, TextRunOf(u"\xDE00"), kEnd}), "\xF0\x9F\x98\x80\n");
    // Here the paragraph ends before a low half comes, so the waiting high half is replaced and
    // the newline follows it.
    EXPECT_EQ(Render({kStart, TextRunOf(u"\xD83D"), kEnd}), "\xEF\xBF\xBD\n");
}

TEST(TextRendererTest, ACutShortDocumentEndsWhereItStopped)
{
    EXPECT_EQ(Render({kStart, TextRunOf(u"ab"), kEnd, kStart, TextRunOf(u"cd")}, false), "ab\ncd");
}

// A sink that refuses the n-th write.
class FailingSink final : public host::ByteSink {
public:
    explicit FailingSink(int failAt) : failAt_(failAt) {}
    // Writes are counted from 1, and the error is never cleared, so every write after the refused
    // one fails too, as does Flush. With failAt 2 the first write succeeds and the second does
    // not.
    bool Write(const char *, std::size_t) override
    {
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
    FailingSink sink(2);
    host::TextRenderer renderer(sink);
    EXPECT_TRUE(renderer.Token(TextRunOf(u"a")));
    // The refusal must show in the very call that caused it, so the text of a run may not be held
    // back until End.
    EXPECT_FALSE(renderer.Token(TextRunOf(u"b")));
    EXPECT_EQ(renderer.Error(), "disk full");
}

} // namespace
} // namespace oa2::clitest
