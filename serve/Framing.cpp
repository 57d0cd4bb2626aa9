// SPDX-License-Identifier: Apache-2.0
// The strict head check.
#include "serve/Framing.h"

#include "serve/Http.h"

#include <vector>

namespace oa2::serve {

namespace {

// RFC 9110's tchar.
bool IsTokenChar(unsigned char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    // The view leaves out the literal's terminating NUL, so a NUL is no token character, and
    // neither is a byte from 0x80 up.
    return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

bool IsToken(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text)
        if (!IsTokenChar(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

HeadVerdict Refused(int status, std::string why)
{
    return HeadVerdict{status, std::move(why)};
}

} // namespace

std::size_t HeadLength(std::string_view received, std::size_t from)
{
    // Only new bytes are visited, but the tests look back before from, so a blank line split
    // between two reads is still found: after 10 bytes ending in CR LF CR, a line feed at index 10
    // matches bytes 7 to 10 and gives 11.
    for (std::size_t i = from; i < received.size(); ++i) {
        const char c = received[i];
        // A lone carriage return does not stop the scan; CheckHead refuses it once the head is
        // complete.
        if (c == '\0' || (c == '\n' && (i == 0 || received[i - 1] != '\r')))
            return i + 1;
        if (c == '\n' && i >= 3 && received.compare(i - 3, 4, "\r\n\r\n") == 0)
            return i + 1;
    }
    return 0;
}

HeadVerdict CheckHead(std::string_view head)
{
    // Lines, each checked for what no line may hold.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < head.size(); ++i) {
        const char c = head[i];
        if (c == '\0')
            return Refused(400, "a NUL in the request's head");
        if (c == '\r' && (i + 1 == head.size() || head[i + 1] != '\n'))
            return Refused(400, "a carriage return without its line feed in the request's head");
        if (c == '\n') {
            if (i == 0 || head[i - 1] != '\r')
                return Refused(400, "a line feed without its carriage return in the request's head");
            // The line goes in without its CR LF: for "GET / HTTP/1.1" the line feed is at 15, so
            // the length is 15 - 1 - 0 = 14. The views point into head.
            lines.push_back(head.substr(start, i - 1 - start));
            start = i + 1;
        }
    }
    // Two lines are the least, the request line and the blank one, so lines.front() exists after
    // the pop below. A blank line further up is refused in the header loop.
    if (start != head.size() || lines.size() < 2 || !lines.back().empty())
        return Refused(400, "the request's head does not end with an empty line");
    lines.pop_back();

    // METHOD SP TARGET SP HTTP/x.y
    const std::string_view line = lines.front();
    const std::size_t first = line.find(' ');
    // A missing first space is carried on as npos, so the one test below covers both spaces. It
    // also refuses a third space, an empty method and an empty target.
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos ||
        !IsToken(line.substr(0, first)) || second == first + 1)
        return Refused(400, "a malformed request line");
    // The cast matters where char is signed: a byte from 0x80 up would be negative there and be
    // refused as a control character.
    for (const char c : line.substr(first + 1, second - first - 1))
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return Refused(400, "a malformed request target");
    const std::string_view version = line.substr(second + 1);
    // The size is tested first, which makes the fixed indexes valid. HTTP/1.10 has nine characters
    // and gets 400, while the well-formed HTTP/2.0 goes on to the 505.
    if (version.size() != 8 || version.compare(0, 5, "HTTP/") != 0 || version[6] != '.' || version[5] < '0' ||
        version[5] > '9' || version[7] < '0' || version[7] > '9')
        return Refused(400, "a malformed HTTP version");
    if (version[5] != '1')
        return Refused(505, "HTTP/1.0 and HTTP/1.1 are answered");
    // A minor version other than 0 counts as 1.1, so HTTP/1.2 needs a Host too.
    const bool http11 = version[7] != '0';

    // Gathered over all the header lines and judged after the loop, because the fields that
    // conflict may come in either order.
    int lengths = 0;
    int hosts = 0;
    bool lengthValid = true;
    std::vector<std::string> codings;
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const std::string_view field = lines[n];
        if (field.empty() || field.front() == ' ' || field.front() == '\t')
            return Refused(400, "a folded header line (obs-fold)");
        const std::size_t colon = field.find(':');
        if (colon == std::string_view::npos)
            return Refused(400, "a header line without a colon");
        // The name is not trimmed, so "Host : a" fails on the space before its colon, and a line
        // that starts with a colon fails on its empty name.
        if (!IsToken(field.substr(0, colon)))
            return Refused(400, "a malformed header name");
        const std::string_view value = Trimmed(field.substr(colon + 1));
        for (const char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
                return Refused(400, "a control character in a header value");
        }
        const std::string name = Lower(field.substr(0, colon));
        if (name == "content-length") {
            ++lengths;
            // Eighteen digits fit in 64 bits whatever they are. A sign or a list such as "5, 5"
            // fails the digit test, and one bad value keeps lengthValid false.
            lengthValid = lengthValid && !value.empty() && value.size() <= 18 &&
                          value.find_first_not_of("0123456789") == std::string_view::npos;
        } else if (name == "host") {
            ++hosts;
        } else if (name == "transfer-encoding") {
            std::string_view rest = value;
            // Splits at commas and keeps empty items: "chunked," gives "chunked" and "", which is
            // refused below. A blank value also adds one empty item, so the header still counts as
            // present.
            for (;;) {
                const std::size_t comma = rest.find(',');
                codings.push_back(Lower(Trimmed(rest.substr(0, comma))));
                if (comma == std::string_view::npos)
                    break;
                rest = rest.substr(comma + 1);
            }
        }
    }
    if (lengths > 1)
        return Refused(400, "more than one Content-Length");
    if (!lengthValid)
        return Refused(400, "a malformed Content-Length");
    if (!codings.empty()) {
        if (lengths)
            return Refused(400, "both Content-Length and Transfer-Encoding");
        if (!http11)
            return Refused(400, "Transfer-Encoding in an HTTP/1.0 request");
        // The first item that is not chunked decides the status: "gzip, chunked" gets 501, ",
        // gzip" gets 400. What passes the loop is chunked throughout, so only its count is left to
        // check.
        for (const std::string &coding : codings) {
            if (coding.empty())
                return Refused(400, "a malformed Transfer-Encoding");
            if (coding != "chunked")
                return Refused(501, "the transfer coding '" + coding + "' is not supported; send the body chunked");
        }
        if (codings.size() > 1)
            return Refused(400, "chunked more than once in Transfer-Encoding");
    }
    // HTTP/1.0 requests pass with any number of Host lines.
    if (http11 && hosts != 1)
        return Refused(400, hosts ? "more than one Host" : "an HTTP/1.1 request without Host");
    return {};
}

} // namespace oa2::serve
