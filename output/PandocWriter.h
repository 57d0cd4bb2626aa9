// SPDX-License-Identifier: Apache-2.0
// Writes a document as pandoc's JSON abstract syntax tree, so that pandoc
// turns it into any format it writes:
//
//     oa2 pandoc letter.oa2 | pandoc -f json -o letter.docx
//
// Paragraphs become Para blocks and line breaks LineBreak; each run's
// attributes wrap it in the inlines of output/Rendering.h (Emph, Strong,
// Underline, Strikeout), and its colour, size and shading in a Span whose
// style holds the CSS of the HTML writer. The summary texts are the title,
// description and author; the page set-up is the geometry a LaTeX page
// takes.
#ifndef OA2_OUTPUT_PANDOCWRITER_H
#define OA2_OUTPUT_PANDOCWRITER_H

#include "output/JsonStream.h"
#include "output/ParagraphWriter.h"

#include <string>
#include <string_view>
#include <vector>

namespace oa2::host {

// The "pandoc-api-version" written unless another is asked for: what the
// pandoc of the build machine reads (set at build time, by default that of
// Debian 12's pandoc 2.17).
std::vector<int> DefaultPandocApiVersion();

// "1.22.2.1" as its numbers: two to four of them, each 0 to 9999. False for
// anything else.
bool ParsePandocApiVersion(const std::string &text, std::vector<int> &version);

// Words as Str, the spaces and tabs between them as one Space, as pandoc's
// readers give them, of a text that may come in pieces, to a compact stream.
class PandocWords {
public:
    explicit PandocWords(JsonStream &json) : json_(json) {}
    void Add(std::string_view text);
    void End(); // the text is over

private:
    JsonStream &json_;
    bool inWord_ = false; // a Str is open
    bool space_ = false;  // spaces came since the last word
};

// The meta from the summary and the page, then each paragraph as a block.
class PandocWriter final : public ParagraphWriter {
public:
    explicit PandocWriter(ByteSink &sink, std::vector<int> apiVersion = DefaultPandocApiVersion())
        : ParagraphWriter(sink), apiVersion_(std::move(apiVersion)), json_(sink, JsonStream::Spacing::Compact)
    {
    }

protected:
    void WriteHead(const DocumentModel &head) override;
    void OpenParagraph() override;
    void BeginRun(const Run &run) override;
    void RunText(const std::string &text) override;
    void EndRun(const Run &run) override;
    void CloseParagraph(bool empty, bool endsWithBreak) override;
    bool WriteTail(bool complete) override;

private:
    std::vector<int> apiVersion_;
    JsonStream json_;
    PandocWords words_{json_};
    bool spanned_ = false; // the run under way is in a Span
};

} // namespace oa2::host

#endif
