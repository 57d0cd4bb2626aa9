// SPDX-License-Identifier: Apache-2.0
// What the server answers: one table of paths, the methods each takes,
// the media types it can answer (Accept chooses among them) and the
// function that makes its answer. The front looks a request up here,
// refuses what the table does not allow, reads the body of a PUT and hands
// request and format to the route's function on a worker.
#ifndef OA2_SERVE_ROUTES_H
#define OA2_SERVE_ROUTES_H

#include "serve/Http.h"
#include "serve/Server.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace oa2::serve {

enum Method : unsigned { kGet = 1, kHead = 2, kPut = 4 };

struct Route {
    std::string_view path;
    unsigned methods; // Method bits
    // The media types answered, the one given without an Accept first;
    // the rest of the places are empty.
    std::array<std::string_view, 4> formats;
    // What a document is converted to, for the answers that convert: an
    // output format's name, or "xhtml" for Tika's XHTML; empty for none.
    std::string_view content;
    // The answer to the request in the format chosen; for a PUT, run on a
    // worker once the body is in.
    Answer (*answer)(const Reader &reader, const Request &request, const Route &route, std::string_view format);
    const char *summary; // for the page at GET /
};

// The route of a path, or null.
const Route *FindRoute(std::string_view path);

// "GET, HEAD, PUT": what an Allow header says of the methods.
std::string Allowed(unsigned methods);

// The format of the route's that an Accept header asks for
// (serve/Negotiation.h); empty when it asks for none of them. A route of
// one format ignores Accept.
std::string_view FormatOf(const Route &route, std::string_view accept);

// What the request asks of the conversion besides its body.
struct DocumentOptions {
    std::string name = "-"; // as the lines and the writers call it
    bool named = false;     // a Content-Disposition gave the name
    bool salvage = false;
};
// The options, or the line of a 400 when the query is malformed.
std::optional<DocumentOptions> OptionsOf(const Request &request, std::string *why = nullptr);

// The file name of a Content-Disposition header ("attachment;
// filename=x.oa2", filename="x.oa2" or filename*=UTF-8''%E6%96%87.oa2,
// which wins), without a folder; empty when there is none.
std::string DispositionName(std::string_view header);

} // namespace oa2::serve

#endif
