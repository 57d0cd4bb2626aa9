// What `oa2 info --json` writes of a document: one JSON object, the same
// for the tool and the Python package (which reads it back as its summary).
#ifndef OA2_OUTPUT_INFOJSON_H
#define OA2_OUTPUT_INFOJSON_H

#include "output/DocumentInfo.h"

#include <string>

namespace oa2::host {

// The object, two-space indented with one member a line, ending in a line
// end. name is the file as the user gave it, in any bytes.
std::string InfoJson(const std::string &name, const DocumentInfo &info);

} // namespace oa2::host

#endif
