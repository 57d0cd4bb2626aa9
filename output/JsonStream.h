// SPDX-License-Identifier: Apache-2.0
// Every JSON the project writes goes through one JsonStream: it writes each
// piece to a ByteSink as it is called and holds nothing but the stack of
// open containers, so a document of any size costs no more memory than its
// nesting. Strings are always valid UTF-8 and escaped, numbers have at most
// one decimal.
#ifndef OA2_OUTPUT_JSONSTREAM_H
#define OA2_OUTPUT_JSONSTREAM_H

#include "output/ByteSink.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace oa2::host {

// A number with at most one decimal, e.g. 210 or 30.1; the CSS lengths and
// the lines of `oa2 info` use it too.
std::string JsonNumber(double value);

class JsonStream {
public:
    // Spaced puts ", " between items and ": " after a key; Compact "," and ":".
    enum class Spacing { Spaced, Compact };
    // How a container lays out its items: Inline on the line it opens on, or
    // Lines, each item on a line of its own indented two spaces a level and
    // the closing bracket on a line of its own. An empty one is {} or [].
    enum class Shape { Inline, Lines };

    explicit JsonStream(ByteSink &sink, Spacing spacing = Spacing::Spaced) : sink_(sink), spacing_(spacing) {}

    JsonStream &BeginObject(Shape shape = Shape::Inline) { return Open('{', shape); }
    JsonStream &EndObject() { return Close('}'); }
    JsonStream &BeginArray(Shape shape = Shape::Inline) { return Open('[', shape); }
    JsonStream &EndArray() { return Close(']'); }
    // The next member's name; its value follows.
    JsonStream &Key(std::string_view key);

    // UTF-8 text; a byte that is not part of a well-formed sequence (a file
    // name may hold any) becomes U+FFFD, control characters, '"' and '\' are
    // escaped.
    JsonStream &String(std::string_view utf8);
    // A string written in pieces, for a text that need not be held whole:
    // BeginString, StringPiece for each piece (whole UTF-8 sequences, else
    // as String takes them), EndString.
    JsonStream &BeginString();
    JsonStream &StringPiece(std::string_view utf8);
    // A piece of text known to be well-formed UTF-8 without a control
    // character but tab (as output/TextUnits.h leaves text): the same
    // escapes as StringPiece, found faster.
    JsonStream &TextPiece(std::string_view utf8);
    JsonStream &EndString();
    // UTF-16 text; an unpaired surrogate becomes U+FFFD.
    JsonStream &String(const std::u16string &text);
    // null for no text.
    JsonStream &StringOrNull(const char *utf8) { return utf8 ? String(utf8) : Null(); }
    JsonStream &Number(double value) { return Literal(JsonNumber(value)); }
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
    JsonStream &Integer(T value)
    {
        return Literal(std::to_string(value));
    }
    template <typename T>
    JsonStream &IntegerOrNull(const std::optional<T> &value)
    {
        return value ? Integer(*value) : Null();
    }
    JsonStream &Bool(bool value) { return Literal(value ? "true" : "false"); }
    // JSON text already formed, for the pieces a writer repeats most:
    // Verbatim starts an item (the separator before it written first),
    // VerbatimMore goes on with it. The caller keeps the text well-formed
    // and in the stream's spacing.
    JsonStream &Verbatim(std::string_view json) { return Literal(json); }
    JsonStream &VerbatimMore(std::string_view json)
    {
        Put(json);
        return *this;
    }
    JsonStream &Null() { return Literal("null"); }

    // Ends the text with a line end once the outermost value is closed. True
    // while every write to the sink succeeded and every container opened was
    // closed in order: a writer that ends a document after its memory ran
    // out part-way may close what it never opened, and that text is not
    // JSON.
    bool Finish();

private:
    struct Container {
        char closer;
        Shape shape;
        bool empty;
    };

    JsonStream &Open(char opener, Shape shape);
    JsonStream &Close(char closer);
    // True when the innermost open container closes with closer and takes
    // the next item; otherwise marks the text broken.
    bool Inside(char closer);
    JsonStream &Literal(std::string_view text);
    // What goes before the next item: a separator, a line end and indent.
    void Separate();
    void Put(std::string_view text);
    void PutEscaped(std::string_view utf8);
    void LineAndIndent(std::size_t depth);

    ByteSink &sink_;
    Spacing spacing_;
    std::vector<Container> open_;
    bool afterKey_ = false;
    bool ok_ = true;
};

} // namespace oa2::host

#endif
