// SPDX-License-Identifier: Apache-2.0
// /meta as CSV, the way Tika server answers it without an Accept and for
// text/csv: a line a key, "key","value", each field in double quotes with
// the quotes inside it doubled, a key of several values with each one more
// field on its line.
#ifndef OA2_SERVE_METACSV_H
#define OA2_SERVE_METACSV_H

#include "output/FlatMetadata.h"

#include <string>

namespace oa2::serve {

// The CSV of pairs, each line ended by "\n". A key that comes more than
// once has one line, where it first comes, with its values in their order.
std::string MetaCsv(const host::MetadataPairs &pairs);

} // namespace oa2::serve

#endif
