// SPDX-License-Identifier: Apache-2.0
// The one JSON writer: how it escapes text, formats numbers and lays out
// containers, and that it writes to its sink as it goes.
#include "output/JsonStream.h"
#include "output/JsonWriter.h"
#include "output/PandocWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace oa2::clitest {
namespace {

using host::JsonStream;
using Shape = JsonStream::Shape;

// What the calls write, Finish's line end included.
std::string Written(const std::function<void(JsonStream &)> &calls,
                    JsonStream::Spacing spacing = JsonStream::Spacing::Spaced)
{
    // A fresh sink and stream for each call, as a stream holds one document.
    host::StringSink sink;
    JsonStream json(sink, spacing);
    calls(json);
    // Finish is called before the text is read because it adds the closing line end, which the
    // tests append to what they expect. It also proves that the calls left no container open.
    EXPECT_TRUE(json.Finish());
    return sink.Text();
}

std::string Quoted(const std::string &utf8)
{
    return Written([&](JsonStream &json) { json.String(utf8); });
}

TEST(JsonStreamTest, StringsAreEscapedAndAlwaysValidUtf8)
{
    const struct {
        const char *what;
        // The row with a NUL passes its length, 4, or the string would be empty. The literal after
        // \xC3 is split because "b" is a hex digit and would be read as part of the escape.
        std::string text;
        std::string json;
    } cases[] = {
        {"plain", "abc", R"("abc")"},
        {"empty", "", R"("")"},
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"line end and tab", "a\nb\tc", R"("a\nb\tc")"},
        {"carriage return as a code", "a\rb", R"("a\u000db")"},
        {"other controls", std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
        {"slash and space kept", "a/ b", R"("a/ b")"},
        {"two to four bytes kept", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", "\"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\""},
        {"lone lead byte",
         "a\xC3"
         "b",
         R"("a\ufffdb")"},
        {"lone continuation byte", "\x80", R"("\ufffd")"},
        {"overlong encoding", "\xC0\x80", R"("\ufffd\ufffd")"},
        {"encoded surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"cut short at the end", "a\xE6\x97", R"("a\ufffd\ufffd")"},
        {"invalid byte", "\xFF", R"("\ufffd")"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Quoted(c.text), c.json + "\n");
    }
}

TEST(JsonStreamTest, TextInPiecesIsEscapedAsAWholeString)
{
    // Text as the model keeps it, the characters to escape at every place
    // of an eight-byte stretch and across the pieces' seams.
    const std::string texts[] = {
        "",
        "plain",
        "\"quoted\" and back\\slash\tand tab",
        "見本文書の\"引用\"と\t表",
        "12345678\"12345678\\1234567\t",
        "\t\t\t\t\t\t\t\t\t",
        "ｶﾀｶﾅ ﾃﾞｰﾀ/<>&'",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        const std::string whole = Written([&](JsonStream &json) { json.String(text); });
        // Steps of three bytes also cut inside characters. In the fourth text the quote is byte 15
        // and the next character fills bytes 16 to 18, so the cut at 18 leaves two of its bytes in
        // the first piece. The cut at 0 gives an empty first piece, and "<=" lets the empty text
        // run once.
        for (std::size_t cut = 0; cut <= text.size(); cut += 3) {
            const std::string pieces = Written([&](JsonStream &json) {
                json.BeginString().TextPiece(text.substr(0, cut)).TextPiece(text.substr(cut)).EndString();
            });
            EXPECT_EQ(pieces, whole) << "cut at " << cut;
        }
    }
}

TEST(JsonStreamTest, Utf16TextBecomesUtf8WithUnpairedSurrogatesReplaced)
{
    const struct {
        const char *what;
        std::u16string text;
        std::string json;
    } cases[] = {
        {"pair", u"\xD83D\xDE00", "\"\xF0\x9F\x98\x80\""},
        {"lone high", u"a\xD83D", "\"a\xEF\xBF\xBD\""},
        {"lone low", u"\xDE00z", "\"\xEF\xBF\xBDz\""},
        {"escapes as for UTF-8", u"\"\n\x01", R"("\"\n\u0001")"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Written([&](JsonStream &json) { json.String(c.text); }), c.json + "\n");
    }
}

// Rounded to one decimal, with a zero decimal dropped: 12.96 rounds to 13.0 and is written "13".
// 1.25 is exact in binary, a true tie, and goes up to 1.3, where rounding half to even would give
// 1.2.
TEST(JsonStreamTest, NumbersHaveAtMostOneDecimal)
{
    const struct {
        double value;
        const char *text;
    } cases[] = {{210, "210"}, {30.14, "30.1"}, {1.25, "1.3"}, {12.96, "13"}, {0, "0"}, {-2.5, "-2.5"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // The free function and the stream must spell a number alike, so both are held to the same
        // text.
        EXPECT_EQ(host::JsonNumber(c.value), c.text);
        EXPECT_EQ(Written([&](JsonStream &json) { json.Number(c.value); }), std::string(c.text) + "\n");
    }
}

TEST(JsonStreamTest, IntegersAndLiterals)
{
    EXPECT_EQ(Written([](JsonStream &json) {
                  // The uint8_t must come out as the number 7 and not as a character. The largest
                  // uint64_t needs all its 20 digits, which a detour through double would lose. An
                  // empty optional and a null pointer both become null.
                  json.BeginArray()
                      .Integer(uint8_t(7))
                      .Integer(int32_t(-5))
                      .Integer(std::numeric_limits<uint64_t>::max())
                      .IntegerOrNull(std::optional<uint32_t>(3))
                      .IntegerOrNull(std::optional<uint32_t>())
                      .StringOrNull("s")
                      .StringOrNull(nullptr)
                      .Bool(true)
                      .Bool(false)
                      .Null()
                      .EndArray();
              }),
              "[7, -5, 18446744073709551615, 3, null, \"s\", null, true, false, null]\n");
}

TEST(JsonStreamTest, ContainersLaidOutByShapeAndSpacing)
{
    // Returns the calls as a function for the table to run later. The shapes are captured by value
    // because the parameters are gone by then.
    const auto nested = [](Shape outer, Shape inner) {
        return [outer, inner](JsonStream &json) {
            // The object that holds "c" is begun without a shape and stays on one line even inside
            // containers laid out on lines. A container's shape thus does not pass to those within
            // it.
            json.BeginObject(outer)
                .Key("a")
                .Integer(1)
                .Key("b")
                .BeginArray(inner)
                .BeginObject()
                .Key("c")
                .String("d")
                .EndObject()
                .BeginArray(inner)
                .EndArray()
                .EndArray()
                .Key("e")
                .BeginObject(inner)
                .EndObject()
                .EndObject();
        };
    };
    // An empty container closes right after its opening, whatever its shape. On lines, each level
    // indents by two spaces; compact spacing drops the space after colons and commas.
    const struct {
        const char *what;
        std::function<void(JsonStream &)> calls;
        JsonStream::Spacing spacing;
        std::string json;
    } cases[] = {
        {"empty object", [](JsonStream &json) { json.BeginObject().EndObject(); }, JsonStream::Spacing::Spaced, "{}"},
        {"empty object on lines", [](JsonStream &json) { json.BeginObject(Shape::Lines).EndObject(); },
         JsonStream::Spacing::Spaced, "{}"},
        {"empty array on lines", [](JsonStream &json) { json.BeginArray(Shape::Lines).EndArray(); },
         JsonStream::Spacing::Spaced, "[]"},
        {"inline", nested(Shape::Inline, Shape::Inline), JsonStream::Spacing::Spaced,
         R"({"a": 1, "b": [{"c": "d"}, []], "e": {}})"},
        {"compact", nested(Shape::Inline, Shape::Inline), JsonStream::Spacing::Compact,
         R"({"a":1,"b":[{"c":"d"},[]],"e":{}})"},
        {"lines at every level", nested(Shape::Lines, Shape::Lines), JsonStream::Spacing::Spaced,
         "{\n  \"a\": 1,\n  \"b\": [\n    {\"c\": \"d\"},\n    []\n  ],\n  \"e\": {}\n}"},
        {"lines outside, inline within", nested(Shape::Lines, Shape::Inline), JsonStream::Spacing::Spaced,
         "{\n  \"a\": 1,\n  \"b\": [{\"c\": \"d\"}, []],\n  \"e\": {}\n}"},
        {"keys escaped", [](JsonStream &json) { json.BeginObject().Key("k\"\n").Null().EndObject(); },
         JsonStream::Spacing::Spaced, R"({"k\"\n": null})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Written(c.calls, c.spacing), c.json + "\n");
    }
}

TEST(JsonStreamTest, IndentsDeeperThanOnePieceOfSpaces)
{
    const std::string json = Written([](JsonStream &stream) {
        for (int i = 0; i < 20; ++i)
            stream.BeginArray(Shape::Lines);
        stream.Null();
        for (int i = 0; i < 20; ++i)
            stream.EndArray();
    });
    // Twenty levels of two spaces put null at 40, and the innermost bracket closes one level out,
    // at 38.
    EXPECT_NE(json.find("\n" + std::string(40, ' ') + "null\n" + std::string(38, ' ') + "]"), std::string::npos);
}

TEST(JsonStreamTest, WritesToTheSinkAsItGoes)
{
    host::StringSink sink;
    JsonStream json(sink);
    json.BeginObject(Shape::Lines).Key("a").String("x\ty");
    // Read with the object still open and before Finish, so the text can only be here if each call
    // wrote it at once.
    EXPECT_EQ(sink.Text(), "{\n  \"a\": \"x\\ty\"");
    json.Key("b").BeginArray();
    // The comma and the line end before "b" come with the new key, not after the value before it,
    // since the stream cannot know earlier that another member follows.
    EXPECT_EQ(sink.Text(), "{\n  \"a\": \"x\\ty\",\n  \"b\": [");
}

// A sink whose every write fails.
class FullSink final : public host::ByteSink {
public:
    // Fails from the first byte on, so nothing a writer sends gets through.
    bool Write(const char *, std::size_t) override { return false; }
    bool Flush() override { return false; }
    const std::string &Error() const override { return error_; }

private:
    // A member because Error returns a reference, which has to stay valid after the call.
    std::string error_ = "no space left";
};

TEST(JsonStreamTest, AFailedWriteIsReportedAtTheEnd)
{
    FullSink sink;
    JsonStream json(sink);
    // The chained calls hand back the stream and not a result, so a failed write shows up at
    // Finish. The containers are closed properly here, which leaves the sink as the one cause of
    // the false.
    json.BeginObject().Key("a").Integer(1).EndObject();
    EXPECT_FALSE(json.Finish());
}

// What a writer ending a document after its memory ran out part-way may
// do: close what it never opened, or stop with containers open. The text
// is then known to be no JSON document, and nothing reads past the stack.
TEST(JsonStreamTest, ContainersOutOfOrderMakeTheTextBroken)
{
    // "Close after a key" fails because the key has no value. In "closed twice" the first object
    // is a whole document, and the closes after it still break the text.
    const std::vector<std::pair<const char *, std::function<void(JsonStream &)>>> cases = {
        {"close with nothing open", [](JsonStream &json) { json.EndArray(); }},
        {"close the wrong kind", [](JsonStream &json) { json.BeginArray().EndObject(); }},
        {"key with nothing open", [](JsonStream &json) { json.Key("a"); }},
        {"key in an array", [](JsonStream &json) { json.BeginArray().Key("a").EndArray(); }},
        {"close after a key", [](JsonStream &json) { json.BeginObject().Key("a").EndObject(); }},
        {"left open", [](JsonStream &json) { json.BeginObject().Key("a").BeginArray(); }},
        {"closed twice", [](JsonStream &json) { json.BeginObject().EndObject().EndObject().EndArray(); }},
    };
    for (const auto &[what, calls] : cases) {
        // A new sink and stream for each case, so that one broken text cannot make the next case
        // pass. This sink takes its writes, and the false therefore comes from the order of the
        // calls.
        host::StringSink sink;
        JsonStream json(sink);
        calls(json);
        EXPECT_FALSE(json.Finish()) << what;
    }
}

TEST(JsonStreamTest, TheJsonWritersEndFalseWhenTheSinkFails)
{
    FullSink sink;
    host::JsonWriter model(sink);
    // The same class writes either the model or the tokens, and both ways have to report the
    // failure.
    host::JsonWriter tokens(sink, host::JsonWriter::Content::Tokens);
    host::PandocWriter pandoc(sink);
    // The list's type is spelled out because the three pointers have different types, from which a
    // plain braced list could not find the common base.
    for (host::DocumentWriter *writer : std::initializer_list<host::DocumentWriter *>{&model, &tokens, &pandoc}) {
        // Begin succeeds even though the sink takes nothing, so a caller learns of the failure
        // from End and must check its result.
        EXPECT_TRUE(writer->Begin({"doc.oa2", host::Layout::Plain, 0}));
        EXPECT_FALSE(writer->End(true));
    }
}

} // namespace
} // namespace oa2::clitest
