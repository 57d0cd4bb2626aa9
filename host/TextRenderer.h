// Writes a document as UTF-8 plain text as its tokens arrive, so memory
// stays flat however long the document is. A ParagraphEnd and a LineBreak
// each end a line; a ParagraphStart starts nothing of its own (every fill
// call begins with one, so it must not split text). U+0000 units are
// dropped, and C0 controls other than tab and newline become U+FFFD, so the
// text is safe for terminals and for tools that read lines.
#ifndef OA2_HOST_TEXTRENDERER_H
#define OA2_HOST_TEXTRENDERER_H

#include "host/OutputFormat.h"

#include <string>

namespace oa2::host {

class TextRenderer final : public DocumentWriter {
public:
    explicit TextRenderer(ByteSink &sink) : sink_(sink) {}

    bool Begin(const DocumentSource &) override { return true; }
    void Summary(const SummaryTexts &) override {}
    bool Token(const oa2::host::Token &token) override;
    // A complete document whose last line has no end gets one, as a text
    // file should; a cut-short one ends where the text stopped.
    bool End(bool complete) override;
    std::string Error() const override { return sink_.Error(); }

private:
    // Write at at, which has room, and return the end.
    char *AppendUnit(char *at, char16_t unit);
    char *AppendCodePoint(char *at, uint32_t codePoint);
    void AppendCodePoint(uint32_t codePoint);
    void EndLine();
    void DropPendingHigh();
    bool Send();

    ByteSink &sink_;
    std::string out_;             // UTF-8 of the current token, handed on at its end
    char16_t pendingHigh_ = 0;    // a high surrogate waiting for its low half, which may come in the next run
    bool lineOpen_ = false;       // text since the last line end
};

} // namespace oa2::host

#endif
