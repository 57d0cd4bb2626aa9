// SPDX-License-Identifier: Apache-2.0
// The table of output formats.
#include "output/OutputFormat.h"

#include "output/HtmlWriter.h"
#include "output/JsonWriter.h"
#include "output/PandocWriter.h"
#include "output/TextRenderer.h"

namespace oa2::host {

const std::vector<OutputFormat> &OutputFormats()
{
    // Built once, at the first call, and kept until the program ends, so references and pointers
    // into it stay valid. The lambdas capture nothing, which lets them convert to the plain
    // function pointer in make. The "json" row uses JsonWriter's default content, the model, so
    // the token list cannot be had through this table.
    static const std::vector<OutputFormat> formats = {
        {"text", ".txt", "UTF-8 plain text, a line per paragraph and line break", "text/plain; charset=UTF-8",
         [](ByteSink &sink) -> std::unique_ptr<DocumentWriter> { return std::make_unique<TextRenderer>(sink); }},
        {"html", ".html", "one standalone HTML5 page in the document's paper size", "text/html; charset=UTF-8",
         [](ByteSink &sink) -> std::unique_ptr<DocumentWriter> { return std::make_unique<HtmlWriter>(sink); }},
        {"json", ".json", "the JSON document model: page set-up, summary texts, paragraphs of styled runs",
         "application/json",
         [](ByteSink &sink) -> std::unique_ptr<DocumentWriter> { return std::make_unique<JsonWriter>(sink); }},
        {"pandoc", ".pandoc.json", "pandoc's JSON, for `pandoc -f json` to write DOCX, ODT, EPUB, ...",
         "application/json",
         [](ByteSink &sink) -> std::unique_ptr<DocumentWriter> { return std::make_unique<PandocWriter>(sink); }},
    };
    return formats;
}

const OutputFormat *FindOutputFormat(std::string_view name)
{
    // Compares the characters, not the pointers, and exactly: "json" finds its row, "JSON" gives
    // null. The pointer returned belongs to the table and must not be deleted.
    for (const OutputFormat &format : OutputFormats())
        if (name == format.name)
            return &format;
    return nullptr;
}

} // namespace oa2::host
