// The table of output formats.
#include "host/OutputFormat.h"

#include "host/TextRenderer.h"

namespace oa2::host {

// Holds the table of output formats, built on the first call, and looks entries up by exact name,
// giving null when none matches. The table is static, so returned pointers stay valid between
// calls.
const std::vector<OutputFormat> &OutputFormats()
{
    static const std::vector<OutputFormat> formats = {
        {"text", ".txt", "UTF-8 plain text, a line per paragraph and line break",
         [](ByteSink &sink) -> std::unique_ptr<DocumentWriter> { return std::make_unique<TextRenderer>(sink); }},
    };
    return formats;
}

const OutputFormat *FindOutputFormat(std::string_view name)
{
    for (const OutputFormat &format : OutputFormats())
        if (name == format.name)
            return &format;
    return nullptr;
}

} // namespace oa2::host
