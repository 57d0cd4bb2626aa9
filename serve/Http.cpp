// SPDX-License-Identifier: Apache-2.0
// The request and answer types' small helpers.
#include "serve/Http.h"

#include <cctype>

namespace oa2::serve {

namespace {

// Looks up headers and query parameters in a request, builds up an answer's headers, and holds the
// text helpers both sides use. Request lookups compare names exactly, so stored and requested
// names must agree in case, while Answer's Set and Find ignore case through SameName. Parameter
// relies on PercentDecoded for names and values alike.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// An absent header and one sent empty both give an empty string; Has tells them apart.
std::string Request::Header(std::string_view name) const
{
    for (const auto &[key, value] : headers)
        if (key == name)
            return value;
    return {};
}

std::string Request::Joined(std::string_view name) const
{
    std::string out;
    // The separator depends on out, not on position, so empty values at the start add no leading
    // comma.
    for (const auto &[key, value] : headers)
        if (key == name)
            out += (out.empty() ? "" : ", ") + value;
    return out;
}

bool Request::Has(std::string_view name) const
{
    for (const auto &header : headers)
        if (header.first == name)
            return true;
    return false;
}

// Nullopt means the name is absent; "flag" without an equals sign gives an empty string.
std::optional<std::string> Request::Parameter(std::string_view name) const
{
    std::string_view rest = query;
    while (!rest.empty()) {
        // Splitting comes before decoding, so an escaped separator stays data: in "a=1&b=x%26y", b
        // gives "x&y".
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        const std::size_t equals = pair.find('=');
        if (PercentDecoded(pair.substr(0, equals)) == name)
            return equals == std::string_view::npos ? std::string() : PercentDecoded(pair.substr(equals + 1));
    }
    return std::nullopt;
}

Answer &Answer::Set(std::string name, std::string value)
{
    for (auto &header : headers)
        if (SameName(header.first, name)) {
            // The header keeps its place and the spelling of its first Set.
            header.second = std::move(value);
            return *this;
        }
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

// The pointer is into headers, so a later Set may invalidate it.
const std::string *Answer::Find(std::string_view name) const
{
    for (const auto &header : headers)
        if (SameName(header.first, name))
            return &header.second;
    return nullptr;
}

// Type, headers and close keep Answer's defaults.
Answer Plain(int status, std::string line)
{
    Answer answer;
    answer.status = status;
    answer.body = std::move(line);
    return answer;
}

const char *StatusText(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    // Unlisted codes still get a non-null phrase.
    default: return "Unknown";
    }
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    // The cast matters because tolower is undefined for negative char values.
    for (char &c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string PercentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits are checked first, so stoi cannot throw; a trailing "%4" is copied as it
        // stands.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            // With the loop's own step this passes the whole escape, and output is never decoded
            // again: "%2541" gives "%41".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace oa2::serve
