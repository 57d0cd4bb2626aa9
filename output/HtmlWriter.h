// Writes a document as one standalone HTML5 page: the paper size as the
// printed page (@page) and as a page box on screen, the page positions as
// its margins, paragraphs and line breaks, and every run in its state of
// attributes, colour, size and shading, as output/Rendering.h shows them. The
// summary texts go into <title> and <meta>. Everything taken from the
// document is escaped; control characters never reach the page.
#ifndef OA2_OUTPUT_HTMLWRITER_H
#define OA2_OUTPUT_HTMLWRITER_H

#include "output/ModelWriter.h"

#include <string>

namespace oa2::host {

std::string RenderHtml(const DocumentModel &model);

// Text for HTML content and for attribute values in double or single
// quotes: & < > " ' as character references.
std::string EscapeHtml(const std::string &utf8);

class HtmlWriter final : public ModelWriter {
public:
    using ModelWriter::ModelWriter;

protected:
    std::string Render(const DocumentModel &model) override { return RenderHtml(model); }
};

} // namespace oa2::host

#endif
