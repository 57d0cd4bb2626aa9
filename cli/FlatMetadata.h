// SPDX-License-Identifier: Apache-2.0
// The metadata of `oa2 serve`'s /meta and /rmeta answers: a flat map of
// strings, as Tika server's clients read it. The object `oa2 info --json`
// writes is flattened under "oa2:": a nested member's keys are joined with
// ':' ("oa2:paper:name"), an array's items are numbered from 1
// ("oa2:positions:1:twips"), numbers and true/false keep their JSON
// spelling, and null or empty values are left out: the rule of
// docs/python.md's "Metadata keys", which the Python package follows too.
#ifndef OA2_CLI_FLATMETADATA_H
#define OA2_CLI_FLATMETADATA_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oa2::cli {

using FlatPairs = std::vector<std::pair<std::string, std::string>>;

// The members of the JSON text json, flattened under prefix, appended to
// out in the order they appear; false, with out as far as it got, when json
// is not well-formed.
bool FlattenJson(std::string_view json, const std::string &prefix, FlatPairs &out);

} // namespace oa2::cli

#endif
