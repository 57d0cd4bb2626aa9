// SPDX-License-Identifier: Apache-2.0
// A request as the routes see it and the answer they give, apart from the
// HTTP library: the front fills the one and writes the other.
#ifndef OA2_SERVE_HTTP_H
#define OA2_SERVE_HTTP_H

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oa2::serve {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method; // "PUT"
    std::string path;   // the target without its query
    std::string query;  // what follows '?', as sent
    std::string peer;   // the client's address
    HeaderList headers; // names in lower case, in the order sent
    // The body, when the route takes one, inflated when it came gzipped;
    // its size never passes --max-bytes.
    std::string body;

    // The first header of that name (lower case), or empty.
    std::string Header(std::string_view name) const;
    // Every header of that name, joined with ", " as a list header reads.
    std::string Joined(std::string_view name) const;
    bool Has(std::string_view name) const;
    // The first query parameter of that name, %XX decoded.
    std::optional<std::string> Parameter(std::string_view name) const;
};

struct Answer {
    int status = 200;
    std::string type = "text/plain; charset=UTF-8";
    std::string body;
    // Headers besides Content-Type, Content-Length and Connection, which
    // the front writes; each name at most once (Set replaces).
    HeaderList headers;
    bool close = false; // the connection closes after it

    Answer &Set(std::string name, std::string value);
    // The value of a header set, or null.
    const std::string *Find(std::string_view name) const;
};

// The answer of a status with a plain text line.
Answer Plain(int status, std::string line);

// The reason phrase of a status ("Not Found").
const char *StatusText(int status);

// text in lower case (ASCII).
std::string Lower(std::string_view text);

// A %XX-encoded text decoded; bytes that do not form an escape stay.
std::string PercentDecoded(std::string_view text);

} // namespace oa2::serve

#endif
