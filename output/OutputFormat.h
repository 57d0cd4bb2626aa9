// SPDX-License-Identifier: Apache-2.0
// The table of output formats: each names its DocumentWriter
// (output/DocumentWriter.h) and its file extension: text, HTML, the JSON
// model and pandoc's JSON.
#ifndef OA2_OUTPUT_OUTPUTFORMAT_H
#define OA2_OUTPUT_OUTPUTFORMAT_H

#include "output/ByteSink.h"
#include "output/DocumentWriter.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace oa2::host {

struct OutputFormat {
    const char *name;        // as `--to` takes it: "text"
    const char *extension;   // of each output file: ".txt"
    const char *description; // for a help text
    const char *mediaType;   // of the output, as an HTTP answer names it
    std::unique_ptr<DocumentWriter> (*make)(ByteSink &sink);
};

// Every output format, in the order a help text lists them.
const std::vector<OutputFormat> &OutputFormats();
// The format of that name, or null.
const OutputFormat *FindOutputFormat(std::string_view name);

} // namespace oa2::host

#endif
