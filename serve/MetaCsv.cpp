// SPDX-License-Identifier: Apache-2.0
// The CSV lines of /meta.
#include "serve/MetaCsv.h"

#include <unordered_map>
#include <vector>

namespace oa2::serve {

namespace {

void AppendField(std::string &out, const std::string &text)
{
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

std::string MetaCsv(const host::MetadataPairs &pairs)
{
    // Each key's values, the keys in the order they first come.
    std::vector<std::vector<const std::string *>> lines;
    std::unordered_map<std::string, std::size_t> lineOf;
    for (const auto &[key, value] : pairs) {
        const auto [at, added] = lineOf.emplace(key, lines.size());
        if (added)
            lines.push_back({&key});
        lines[at->second].push_back(&value);
    }
    std::string out;
    for (const std::vector<const std::string *> &fields : lines) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0)
                out += ',';
            AppendField(out, *fields[i]);
        }
        out += '\n';
    }
    return out;
}

} // namespace oa2::serve
