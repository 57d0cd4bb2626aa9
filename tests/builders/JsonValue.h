// SPDX-License-Identifier: Apache-2.0
// JSON text read into a value that compares as data: an object's members
// in any order are the same object, numbers compare by value. Enough for
// the JSON this project writes; a text that is not JSON gives nothing.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oa2::clitest {

// Only the fields that belong to kind are filled in; the others keep their defaults.
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text; // a string's content, escapes resolved as written
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    // Comparing every field works for each kind because unused fields are equal by default. The
    // map keeps members sorted by key, so their order in the text does not count, while items are
    // compared in sequence.
    bool operator==(const JsonValue &other) const
    {
        return kind == other.kind && boolean == other.boolean && number == other.number && text == other.text &&
               items == other.items && members == other.members;
    }
    bool operator!=(const JsonValue &other) const { return !(*this == other); }
};

namespace json_detail {

// A recursive descent reader: at_ is the next unread character, and an empty optional from any
// level is passed up until Document() returns it. It keeps a reference to the text, which must
// outlive it.
class Reader {
public:
    explicit Reader(const std::string &text) : text_(text) {}

    std::optional<JsonValue> Document()
    {
        std::optional<JsonValue> value = Value();
        Space();
        // Anything but white space after the first value makes the text invalid: "{} x" stops with
        // at_ on the x.
        if (!value || at_ != text_.size())
            return std::nullopt;
        return value;
    }

private:
    void Space()
    {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r'))
            ++at_;
    }
    // Skips white space, then consumes c if it is next. On a mismatch the character stays unread,
    // so the caller can try another one.
    bool Take(char c)
    {
        Space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // On a mismatch at_ does not move, so the words can be tried in turn. What follows the word is
    // not looked at here: in "nullx" the x is left over and makes Document() fail.
    bool Word(const char *word)
    {
        const std::string w = word;
        if (text_.compare(at_, w.size(), w) != 0)
            return false;
        at_ += w.size();
        return true;
    }
    std::optional<std::string> String()
    {
        if (!Take('"'))
            return std::nullopt;
        std::string out;
        while (at_ < text_.size() && text_[at_] != '"') {
            if (text_[at_] == '\\') {
                // Kept as written: both sides escape alike, so compare alike.
                out += text_.substr(at_, 2);
                // Taking the pair together keeps an escaped quote from ending the string. A
                // backslash at the very end moves at_ past the text, which stops the loop, and the
                // missing closing quote then gives nothing.
                at_ += 2;
            } else {
                out += text_[at_++];
            }
        }
        if (!Take('"'))
            return std::nullopt;
        return out;
    }
    std::optional<JsonValue> Value()
    {
        Space();
        JsonValue value;
        if (at_ >= text_.size())
            return std::nullopt;
        const char c = text_[at_];
        if (c == '{') {
            value.kind = JsonValue::Kind::Object;
            ++at_;
            // The empty object is handled first because the loop below demands a member on every
            // turn. That also refuses a trailing comma: after "," String() finds "}" instead of a
            // quote.
            if (Take('}'))
                return value;
            do {
                std::optional<std::string> key = String();
                if (!key || !Take(':'))
                    return std::nullopt;
                std::optional<JsonValue> member = Value();
                // A key that occurs twice makes the whole text invalid, so neither value silently
                // wins.
                if (!member || value.members.count(*key))
                    return std::nullopt;
                value.members.emplace(std::move(*key), std::move(*member));
            } while (Take(','));
            return Take('}') ? std::optional<JsonValue>(value) : std::nullopt;
        }
        if (c == '[') {
            value.kind = JsonValue::Kind::Array;
            ++at_;
            // As with objects, "[]" is taken here, and "[1,]" fails because Value() finds no value
            // at the "]".
            if (Take(']'))
                return value;
            do {
                std::optional<JsonValue> item = Value();
                if (!item)
                    return std::nullopt;
                value.items.push_back(std::move(*item));
            } while (Take(','));
            return Take(']') ? std::optional<JsonValue>(value) : std::nullopt;
        }
        if (c == '"') {
            std::optional<std::string> text = String();
            if (!text)
                return std::nullopt;
            value.kind = JsonValue::Kind::String;
            value.text = std::move(*text);
            return value;
        }
        if (Word("null"))
            return value;
        if (Word("true") || Word("false")) {
            value.kind = JsonValue::Kind::Bool;
            // The last two characters read tell the words apart: "true" ends in "ue", "false" in
            // "se".
            value.boolean = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
            return value;
        }
        char *end = nullptr;
        value.kind = JsonValue::Kind::Number;
        value.number = std::strtod(text_.c_str() + at_, &end);
        // strtod leaves end at the start when it finds no number, which is how any other
        // unexpected character is refused.
        if (end == text_.c_str() + at_)
            return std::nullopt;
        at_ = std::size_t(end - text_.c_str());
        return value;
    }

    const std::string &text_;
    std::size_t at_ = 0;
};

} // namespace json_detail

inline std::optional<JsonValue> ParseJson(const std::string &text)
{
    return json_detail::Reader(text).Document();
}

} // namespace oa2::clitest
