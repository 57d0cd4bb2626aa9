// SPDX-License-Identifier: Apache-2.0
// Writes a document as one standalone HTML5 page: the paper size as the
// printed page (@page) and as a page box on screen, the page positions as
// its margins, paragraphs and line breaks, and every run in its state of
// attributes, colour, size and shading, as output/Rendering.h shows them. The
// summary texts go into <title> and <meta>. Everything taken from the
// document is escaped; control characters never reach the page.
#ifndef OA2_OUTPUT_HTMLWRITER_H
#define OA2_OUTPUT_HTMLWRITER_H

#include "output/ParagraphWriter.h"

#include <string>

namespace oa2::host {

// Text for HTML content and for attribute values in double or single
// quotes: & < > " ' as character references.
std::string EscapeHtml(const std::string &utf8);

class HtmlWriter final : public ParagraphWriter {
public:
    using ParagraphWriter::ParagraphWriter;

protected:
    void WriteHead(const DocumentModel &head) override;
    void OpenParagraph() override { Sink().Write("<p>", 3); }
    void BeginRun(const Run &run) override;
    void RunText(const std::string &text) override;
    void EndRun(const Run &run) override;
    void CloseParagraph(bool empty, bool endsWithBreak) override;
    bool WriteTail(bool complete) override;

private:
    std::string out_;      // markup on its way, reused
    bool spanned_ = false; // the run under way is in a span
};

} // namespace oa2::host

#endif
