// SPDX-License-Identifier: Apache-2.0
// Writes a document as UTF-8 plain text as its tokens arrive, so memory
// stays flat however long the document is. A ParagraphEnd and a LineBreak
// each end a line, and so does a line end inside the text (CR LF, CR or
// LF); a ParagraphStart starts nothing of its own (every fill call begins
// with one, so it must not split text). The text's characters follow the
// rule of output/TextUnits.h: U+0000 is dropped and control characters other
// than tab become U+FFFD, so the text is safe for terminals and for tools
// that read lines.
#ifndef OA2_OUTPUT_TEXTRENDERER_H
#define OA2_OUTPUT_TEXTRENDERER_H

#include "output/ByteSink.h"
#include "output/DocumentWriter.h"
#include "output/TextUnits.h"

#include <string>

namespace oa2::host {

class TextRenderer final : public DocumentWriter {
public:
    explicit TextRenderer(ByteSink &sink) : sink_(sink) {}

    bool ReadsBorrowedText() const override { return true; }
    bool Begin(const DocumentSource &) override { return true; }
    void Summary(const SummaryTexts &) override {}
    bool Token(const oa2::host::Token &token) override;
    // A complete document whose last line has no end gets one, as a text
    // file should; a cut-short one ends where the text stopped.
    bool End(bool complete) override;
    std::string Error() const override { return sink_.Error(); }

private:
    // Write c, a character or kLineBreakMark, at at, which has room, and
    // return the end.
    char *Put(char *at, uint32_t c);
    // Writes count units, unitAt(i) giving each, at at, which has room for
    // six bytes each, and returns the end.
    template <typename UnitAt>
    char *PutUnits(char *at, uint32_t count, UnitAt &&unitAt);

    ByteSink &sink_;
    TextUnits units_;       // a high half or a CR may wait for the next run
    bool lineOpen_ = false; // text since the last line end
};

} // namespace oa2::host

#endif
