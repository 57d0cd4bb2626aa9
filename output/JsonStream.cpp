// SPDX-License-Identifier: Apache-2.0
// Escaping, number formatting and layout of the JSON text.
#include "output/JsonStream.h"

#include "host/TokenDecoder.h"
#include "output/TextUnits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace oa2::host {

namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0.
inline std::size_t Utf8Length(std::string_view text, std::size_t i)
{
    // Only the length is wanted, so the decoded code point in c is dropped.
    uint32_t c;
    return DecodeUtf8(text, i, c);
}

// The escape of an ASCII byte, or an empty view for one written as itself.
std::string_view EscapeOf(unsigned char c, char (&buffer)[8])
{
    switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\t': return "\\t";
    default: break;
    }
    if (c >= 0x20 && c != 0x7F)
        return {};
    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
    return buffer;
}

constexpr std::string_view kSpaces = "                                "; // indents come in pieces of this

} // namespace

std::string JsonNumber(double value)
{
    // Rounding comes before the choice of format, so a value that rounds to a whole number loses
    // its decimal: 209.97 becomes 210 and prints as "210", while 30.14 becomes 30.1.
    const double rounded = std::round(value * 10) / 10;
    char text[32];
    if (rounded == std::floor(rounded))
        std::snprintf(text, sizeof text, "%.0f", rounded);
    else
        std::snprintf(text, sizeof text, "%.1f", rounded);
    return text;
}

bool JsonStream::Inside(char closer)
{
    // A key still waiting for its value also fails here, so neither a second key nor a closing
    // bracket can follow it. The failure stays in ok_ until Finish reports it.
    if (!open_.empty() && open_.back().closer == closer && !afterKey_)
        return true;
    ok_ = false;
    return false;
}

JsonStream &JsonStream::Key(std::string_view key)
{
    if (!Inside('}'))
        return *this;
    // The key goes out as an ordinary string, which gives it the comma and indent. afterKey_ is
    // set only afterwards, so that the value, not the key, skips its separator.
    String(key);
    Put(spacing_ == Spacing::Spaced ? ": " : ":");
    afterKey_ = true;
    return *this;
}

JsonStream &JsonStream::String(std::string_view utf8)
{
    return BeginString().StringPiece(utf8).EndString();
}

JsonStream &JsonStream::BeginString()
{
    Separate();
    Put("\"");
    return *this;
}

JsonStream &JsonStream::StringPiece(std::string_view utf8)
{
    PutEscaped(utf8);
    return *this;
}

JsonStream &JsonStream::TextPiece(std::string_view utf8)
{
    // Only '"', '\\' and tab need an escape here, so eight bytes at a time
    // that hold none of them pass at once.
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighs = 0x8080808080808080u;
    // XOR with a repeated character turns each matching byte to zero, and this test finds a zero
    // byte: 0x00 - 0x01 borrows and sets the high bit, which ~word lets through. Only whether
    // there is one matters, so byte order does not.
    const auto hasZero = [](uint64_t word) { return ((word - kOnes) & ~word & kHighs) != 0; };
    std::size_t run = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        if (i + 8 <= utf8.size()) {
            uint64_t word;
            std::memcpy(&word, utf8.data() + i, 8);
            if (!hasZero(word ^ (kOnes * '"')) && !hasZero(word ^ (kOnes * '\\')) && !hasZero(word ^ (kOnes * '\t'))) {
                i += 8;
                continue;
            }
        }
        const char c = utf8[i];
        const std::string_view escape = c == '"' ? "\\\"" : c == '\\' ? "\\\\" : c == '\t' ? "\\t" : "";
        // run marks the first byte not yet written. For a"b the quote at 1 sends "a" and the
        // escape, run becomes 2, and the last Put sends "b".
        if (!escape.empty()) {
            Put(utf8.substr(run, i - run));
            Put(escape);
            run = i + 1;
        }
        ++i;
    }
    Put(utf8.substr(run));
    return *this;
}

JsonStream &JsonStream::EndString()
{
    Put("\"");
    return *this;
}

void JsonStream::PutEscaped(std::string_view utf8)
{
    // Runs of bytes that need no escape go to the sink whole.
    std::size_t run = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        // Printable ASCII but '"' and '\\' stands for itself: the common
        // case, decided without a call.
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        // So is a three-byte sequence whose lead allows neither an overlong
        // form nor a surrogate (most of Japanese text).
        if (c >= 0xE1 && c <= 0xEF && c != 0xED && i + 2 < utf8.size() &&
            (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80 &&
            (static_cast<unsigned char>(utf8[i + 2]) & 0xC0) == 0x80) {
            i += 3;
            continue;
        }
        const std::size_t length = Utf8Length(utf8, i);
        char buffer[8];
        const std::string_view escape = length == 0   ? std::string_view("\\ufffd")
                                        : length == 1 ? EscapeOf(static_cast<unsigned char>(utf8[i]), buffer)
                                                      : std::string_view();
        if (escape.empty()) {
            i += length;
            continue;
        }
        Put(utf8.substr(run, i - run));
        Put(escape);
        i += length == 0 ? 1 : length;
        run = i;
    }
    Put(utf8.substr(run));
}

JsonStream &JsonStream::String(const std::u16string &text)
{
    return String(Utf16ToUtf8(text));
}

bool JsonStream::Finish()
{
    if (!open_.empty())
        ok_ = false;
    Put("\n");
    return ok_;
}

JsonStream &JsonStream::Open(char opener, Shape shape)
{
    // The separator belongs to the enclosing container, so it must be written before the new one
    // is pushed.
    Separate();
    Put(std::string_view(&opener, 1));
    open_.push_back({opener == '{' ? '}' : ']', shape, true});
    return *this;
}

JsonStream &JsonStream::Close(char closer)
{
    if (!Inside(closer))
        return *this;
    // A copy, since pop_back destroys the element. The pop comes before the indent so that the
    // bracket lines up with the line that opened the container, one level out.
    const Container container = open_.back();
    open_.pop_back();
    if (container.shape == Shape::Lines && !container.empty)
        LineAndIndent(open_.size());
    Put(std::string_view(&closer, 1));
    return *this;
}

JsonStream &JsonStream::Literal(std::string_view text)
{
    Separate();
    Put(text);
    return *this;
}

void JsonStream::Separate()
{
    // The key has already written the separator and marked the container as not empty, so its
    // value only uses up the flag.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (open_.empty())
        return;
    Container &container = open_.back();
    if (container.shape == Shape::Lines) {
        if (!container.empty)
            Put(",");
        // The first item gets the line end and indent too, only without a comma. With one
        // container open the indent is two spaces.
        LineAndIndent(open_.size());
    } else if (!container.empty) {
        Put(spacing_ == Spacing::Spaced ? ", " : ",");
    }
    container.empty = false;
}

void JsonStream::Put(std::string_view text)
{
    // Write stands before ok_ so that it is called even after a failure; one failed write still
    // keeps ok_ false for good.
    if (!text.empty())
        ok_ = sink_.Write(text.data(), text.size()) && ok_;
}

void JsonStream::LineAndIndent(std::size_t depth)
{
    Put("\n");
    // A deep indent is written in several pieces, and depth 0 gives the line end alone.
    for (std::size_t spaces = 2 * depth; spaces > 0;) {
        const std::size_t piece = std::min(spaces, kSpaces.size());
        Put(kSpaces.substr(0, piece));
        spaces -= piece;
    }
}

} // namespace oa2::host
