// SPDX-License-Identifier: Apache-2.0
// Content negotiation by the Accept header (RFC 9110, 12.5.1): which of the
// media types a route can answer the client prefers, or that it accepts
// none of them (406).
#ifndef OA2_SERVE_NEGOTIATION_H
#define OA2_SERVE_NEGOTIATION_H

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace oa2::serve {

// The index in offers of the type to answer for accept, the Accept field's
// value (several fields joined with ", "); offers are bare "type/subtype"
// names in the server's order of preference. None: the client accepts
// none of them.
//
// Each media range weighs its q (1 without one; q=0 refuses). An offer
// takes the weight of the most specific range that matches it
// (type/subtype with parameters, then without, then type/*, then */*; the
// first listed among equals) and 0 when none does; the heaviest offer wins,
// ties going to the server's order. A range's parameters (a charset) do not
// keep it from matching, since the offers carry none.
//
// Where clients are known to stray it is lenient: "*" is "*/*" and "q=.2"
// is 0.2 (Java's default Accept sends both). A range it cannot read (no
// '/', a q that is not a number from 0 to 1) is passed over; an Accept of
// which nothing can be read, or that is empty, counts as absent: the first
// offer.
std::optional<std::size_t> Negotiate(std::string_view accept, const std::vector<std::string_view> &offers);

} // namespace oa2::serve

#endif
