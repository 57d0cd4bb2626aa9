// SPDX-License-Identifier: Apache-2.0
// A small reader of JSON text that keeps only its leaves, by their path.
#include "cli/FlatMetadata.h"

#include "output/TextUnits.h"

#include <cstdint>

namespace oa2::cli {

namespace {

// A recursive descent over text_ with a single cursor, at_, which only moves forward. Value picks
// the kind of value; Members and Items call Value again with a longer key; Leaf stores the result.
// Each step returns false on the first error and its callers pass that up at once, so pairs found
// earlier stay in out_.
class Flattener {
public:
    Flattener(std::string_view json, FlatPairs &out) : text_(json), out_(out) {}

    // The text must hold one value and nothing but white space after it: "{} x" is refused. With
    // prefix "oa2", the text {"a":1} gives the pair "oa2:a", "1".
    bool Whole(const std::string &prefix)
    {
        if (!Value(prefix, 0))
            return false;
        Space();
        return at_ == text_.size();
    }

private:
    // Deeper than the info object ever goes: a bound on the recursion.
    static constexpr int kMaxDepth = 32;

    void Space()
    {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }

    // Skips white space even when c is not there, but consumes no other character then, so a
    // caller can try another one next.
    bool Take(char c)
    {
        Space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    // The one place that adds pairs, so the rule that empty values are left out holds for strings
    // and bare words alike.
    void Leaf(const std::string &key, std::string value)
    {
        if (!value.empty())
            out_.emplace_back(key, std::move(value));
    }

    bool Value(const std::string &key, int depth)
    {
        // The outermost value has depth 0 and each object or array adds 1, so depth 32 is still
        // read and 33 is refused.
        if (depth > kMaxDepth)
            return false;
        Space();
        if (at_ >= text_.size())
            return false;
        const char c = text_[at_];
        if (c == '{')
            return Members(key, depth);
        if (c == '[')
            return Items(key, depth);
        if (c == '"') {
            std::string value;
            if (!String(value))
                return false;
            Leaf(key, std::move(value));
            return true;
        }
        // Numbers, true and false are taken as they are spelled, up to the next delimiter, and not
        // converted: 1.50 stays "1.50".
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ']' && text_[at_] != ' ' &&
               text_[at_] != '\n')
            ++at_;
        const std::string_view word = text_.substr(start, at_ - start);
        // Nothing stood where a value was due, as in {"a":} or after the comma in [1,].
        if (word.empty())
            return false;
        // null adds no pair but is a valid value, so reading goes on and array numbering still
        // counts it: in [null,5] the 5 gets number 2.
        if (word != "null")
            Leaf(key, std::string(word));
        return true;
    }

    // Called with at_ on the opening brace. A name that occurs twice gives two pairs with the same
    // key, since out_ is a list.
    bool Members(const std::string &key, int depth)
    {
        ++at_;
        if (Take('}'))
            return true;
        do {
            // String expects the quote right at the cursor, so white space before a name has to be
            // skipped here.
            Space();
            std::string name;
            if (!String(name) || !Take(':') || !Value(key + ":" + name, depth + 1))
                return false;
        } while (Take(','));
        return Take('}');
    }

    bool Items(const std::string &key, int depth)
    {
        ++at_;
        if (Take(']'))
            return true;
        // The number goes up for each item, stored or not, so a key always tells the item's real
        // place in the array.
        std::size_t place = 1;
        do {
            if (!Value(key + ":" + std::to_string(place++), depth + 1))
                return false;
        } while (Take(','));
        return Take(']');
    }

    // Reads exactly four hex digits, of either case, from the cursor: "00e9" gives 14 * 16 + 9 =
    // 233. at_ never passes the end of text_, so the subtraction below cannot wrap.
    bool Hex4(uint32_t &code)
    {
        if (text_.size() - at_ < 4)
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return false;
            code = code * 16 + uint32_t(digit);
        }
        return true;
    }

    // Appends to out without clearing it, so callers pass an empty string. Bytes other than a
    // backslash or the closing quote are copied as they are, which keeps UTF-8 text intact. Text
    // that ends before the closing quote gives false.
    bool String(std::string &out)
    {
        if (at_ >= text_.size() || text_[at_] != '"')
            return false;
        ++at_;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size())
                return false;
            const char escaped = text_[at_++];
            switch (escaped) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                uint32_t code = 0;
                if (!Hex4(code))
                    return false;
                uint32_t low = 0;
                if (code >= 0xD800 && code < 0xDC00 && text_.substr(at_, 2) == "\\u") {
                    at_ += 2;
                    if (!Hex4(low) || low < 0xDC00 || low >= 0xE000)
                        return false;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                char bytes[4];
                // PutUtf8 returns the end of what it wrote, so the difference is the length, at
                // most the 4 bytes that UTF-8 needs.
                out.append(bytes, std::size_t(host::PutUtf8(bytes, code) - bytes));
                break;
            }
            // Covers the escapes that stand for themselves: the quote, the backslash and the
            // slash.
            default: out += escaped; break;
            }
        }
        return false;
    }

    // A view, not a copy: the JSON text must stay alive while the Flattener is in use.
    std::string_view text_;
    FlatPairs &out_;
    std::size_t at_ = 0;
};

} // namespace

bool FlattenJson(std::string_view json, const std::string &prefix, FlatPairs &out)
{
    return Flattener(json, out).Whole(prefix);
}

} // namespace oa2::cli
