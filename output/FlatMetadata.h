// SPDX-License-Identifier: Apache-2.0
// A document's metadata as one flat list of strings, the shape Tika
// server's clients read (`oa2 serve`'s /meta and /rmeta, the Python
// package's Document.metadata): Content-Type, resourceName and dc:title,
// then every member of `oa2 info --json`'s object under "oa2:", a nested
// member's keys joined with ':' ("oa2:paper:name"), a list's items numbered
// from 1 ("oa2:positions:1:twips"), numbers and true/false spelled as that
// object spells them, and no key for a null, an empty text, object or list
// (docs/python.md, "Metadata keys"). Built from the description itself, in
// the object's order, so that every consumer gets the same pairs.
#ifndef OA2_OUTPUT_FLATMETADATA_H
#define OA2_OUTPUT_FLATMETADATA_H

#include "output/DocumentInfo.h"

#include <string>
#include <utility>
#include <vector>

namespace oa2::host {

// Key and value pairs in order; each key once, no value empty, every
// value well-formed UTF-8.
using MetadataPairs = std::vector<std::pair<std::string, std::string>>;

// The flat metadata of the document info describes. name is what
// WriteInfoJson takes: the "file" member (none when empty), and what picks
// the media type by its extension. resourceName is the file's name without
// its folders, when known (a request's Content-Disposition file name);
// empty for none.
MetadataPairs FlatMetadata(const DocumentInfo &info, const std::string &name, const std::string &resourceName);

} // namespace oa2::host

#endif
