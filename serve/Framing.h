// SPDX-License-Identifier: Apache-2.0
// The strict reading of a request's head (RFC 9112) before the HTTP
// parser takes it: what a lenient parser would take one way and a proxy in
// front another (two lengths, a length and a coding, a folded or broken
// line) is refused, so that no two readers of the same bytes disagree on
// where a request ends.
#ifndef OA2_SERVE_FRAMING_H
#define OA2_SERVE_FRAMING_H

#include <cstddef>
#include <string>
#include <string_view>

namespace oa2::serve {

// How far the head reaches in the bytes received: the length through the
// blank line that ends it, or through the first byte that no head may
// hold (a NUL, a line feed without its carriage return), so that such a
// head is judged at once; 0 while more must come. The bytes before from
// were looked at before and hold neither.
std::size_t HeadLength(std::string_view received, std::size_t from = 0);

struct HeadVerdict {
    int status = 0; // 0: sound; else 400, 501 or 505
    std::string why;
};

// head: the request line and the header lines, through the blank line.
// Refused: a NUL, a bare CR or LF, a control character in a value, an
// obs-fold, a line without a colon or with space before it, a request
// line that is not METHOD SP TARGET SP HTTP/x.y (505 for a version other
// than 1.x), Content-Length that is not one number or comes twice,
// Content-Length with Transfer-Encoding, Transfer-Encoding in HTTP/1.0,
// a coding other than a single chunked (501), HTTP/1.1 without one Host.
HeadVerdict CheckHead(std::string_view head);

} // namespace oa2::serve

#endif
