// SPDX-License-Identifier: Apache-2.0
// The Accept header read as a list of weighted media ranges.
#include "serve/Negotiation.h"

namespace oa2::serve {

namespace {

// Integer thousandths let two weights be compared exactly, so equal q values really tie.
constexpr unsigned kFullWeight = 1000; // q=1, in thousandths

bool IsSpace(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Folds ASCII letters only, whatever the locale; other bytes compare as they are.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool SameWord(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// The pieces of text split at each separator outside a quoted string.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    // The pieces are views into text, so the caller's buffer must outlive them.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside quotes a backslash takes the next character with it, so an escaped quote does not
        // end the string.
        if (quoted && c == '\\')
            ++i;
        else if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == separator) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last piece is added even when empty, so the result has at least one element; ReadRange
    // reads parts[0] without a check on that ground.
    pieces.push_back(text.substr(start));
    return pieces;
}

// A qvalue in thousandths: "0", "0.5", "1.000", and ".5"; digits past the
// third decimal are dropped. None for anything else, or above 1.
std::optional<unsigned> Weight(std::string_view text)
{
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // At most one digit, 0 or 1, may stand before the point, and "" and "." are refused; "1."
    // passes as 1000.
    if (whole.size() > 1 || (whole.empty() && fraction.empty()) ||
        (!whole.empty() && whole[0] != '0' && whole[0] != '1'))
        return std::nullopt;
    unsigned value = whole.empty() ? 0 : unsigned(whole[0] - '0') * kFullWeight;
    // The scale runs 100, 10, 1, then 0: "0.2567" adds 200, 50, 6 and 0 for 256. Digits past the
    // third add nothing but must still be digits.
    unsigned scale = 100;
    for (char c : fraction) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value += unsigned(c - '0') * scale;
        scale /= 10;
    }
    // "1.001" comes to 1001 and is refused, while "1.0009" stays at 1000 and passes.
    if (value > kFullWeight)
        return std::nullopt;
    return value;
}

// Both names are views into the Accept value, so a Range must not outlive it.
struct Range {
    std::string_view type;    // "*" for */*
    std::string_view subtype; // "*" for type/* and */*
    unsigned parameters = 0;  // besides q and what follows it
    unsigned weight = kFullWeight;

    // How closely the range names the offer type/subtype; 0 when it does
    // not match it.
    unsigned Specificity(std::string_view offerType, std::string_view offerSubtype) const
    {
        // The subtype needs no look here, since ReadRange refuses "*" with any other subtype.
        if (type == "*")
            return 1;
        if (!SameWord(type, offerType))
            return 0;
        if (subtype == "*")
            return 2;
        if (!SameWord(subtype, offerSubtype))
            return 0;
        // Each parameter adds one: text/html;level=1 gives 4 and overrides plain text/html at 3.
        return 3 + parameters;
    }
};

std::optional<Range> ReadRange(std::string_view element)
{
    const std::vector<std::string_view> parts = Split(element, ';');
    std::string_view name = Trim(parts[0]);
    if (name == "*")
        name = "*/*";
    const std::size_t slash = name.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == name.size())
        return std::nullopt;
    Range range;
    range.type = name.substr(0, slash);
    range.subtype = name.substr(slash + 1);
    if (range.subtype.find('/') != std::string_view::npos || (range.type == "*" && range.subtype != "*"))
        return std::nullopt;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string_view parameter = Trim(parts[i]);
        const std::size_t equals = parameter.find('=');
        // Without '=', equals is npos and the whole parameter becomes the key, so a bare "q"
        // reaches the check below and drops the range.
        const std::string_view key = Trim(parameter.substr(0, equals));
        if (SameWord(key, "q")) {
            // What follows the weight are extensions, which say nothing here.
            const std::optional<unsigned> weight =
                equals == std::string_view::npos ? std::nullopt : Weight(Trim(parameter.substr(equals + 1)));
            if (!weight)
                return std::nullopt;
            range.weight = *weight;
            break;
        }
        // An empty piece, as after a trailing ';', must not raise the specificity.
        if (!key.empty())
            ++range.parameters;
    }
    return range;
}

} // namespace

std::optional<std::size_t> Negotiate(std::string_view accept, const std::vector<std::string_view> &offers)
{
    std::vector<Range> ranges;
    for (std::string_view element : Split(accept, ','))
        if (!Trim(element).empty())
            if (std::optional<Range> range = ReadRange(element))
                ranges.push_back(*range);
    // Index 0 would point past the end of an empty offers list.
    if (ranges.empty())
        return offers.empty() ? std::nullopt : std::optional<std::size_t>(0);

    std::optional<std::size_t> best;
    unsigned bestWeight = 0;
    for (std::size_t i = 0; i < offers.size(); ++i) {
        const std::size_t slash = offers[i].find('/');
        const std::string_view type = offers[i].substr(0, slash);
        const std::string_view subtype = slash == std::string_view::npos ? "" : offers[i].substr(slash + 1);
        unsigned specificity = 0;
        unsigned weight = 0;
        for (const Range &range : ranges) {
            const unsigned closeness = range.Specificity(type, subtype);
            if (closeness > specificity) {
                specificity = closeness;
                weight = range.weight;
            }
        }
        if (weight > bestWeight) {
            best = i;
            bestWeight = weight;
        }
    }
    return best;
}

} // namespace oa2::serve
