// SPDX-License-Identifier: Apache-2.0
// The base of the writers that write a document as its tokens arrive (HTML,
// the JSON model, pandoc's JSON), so that memory does not grow with the
// document: a run's text goes out piece by piece as the text tokens bring
// it, however long the run or its paragraph. They want the summary first:
// the head (title, set-up, metadata) is written once the set-up tokens are
// past, then the paragraphs and their runs, then the tail, which alone
// knows whether the document was read whole.
#ifndef OA2_OUTPUT_PARAGRAPHWRITER_H
#define OA2_OUTPUT_PARAGRAPHWRITER_H

#include "output/ByteSink.h"
#include "output/DocumentModel.h"
#include "output/DocumentWriter.h"
#include "output/ShadingTable.h"

#include <string>
#include <vector>

namespace oa2::host {

class ParagraphWriter : public DocumentWriter {
public:
    explicit ParagraphWriter(ByteSink &sink) : sink_(sink) {}

    bool WantsSummaryFirst() const override { return true; }
    bool ReadsBorrowedText() const override { return true; }
    bool Begin(const DocumentSource &source) override;
    void Summary(const SummaryTexts &summary) override { builder_.Summary(summary); }
    void Shading(uint32_t reference, const ShadingRecord &record) override { shadings_.Add(reference, record); }
    bool Token(const oa2::host::Token &token) override;
    // A document cut short is written too, as far as it went; the tail says
    // that it is incomplete.
    void Damaged(const Damage &damage) override { damage_ = damage; }
    bool End(bool complete) override;
    std::string Error() const override { return sink_.Error(); }

protected:
    // head is the model without paragraphs: source, set-up and summary.
    virtual void WriteHead(const DocumentModel &head) = 0;
    virtual void OpenParagraph() = 0;
    // A run: BeginRun with its kind and style, for a text run RunText with
    // each piece of its text (never empty), EndRun.
    virtual void BeginRun(const Run &run) = 0;
    virtual void RunText(const std::string &text) = 0;
    virtual void EndRun(const Run &run) = 0;
    // empty: the paragraph had no run; endsWithBreak: its last run was a
    // line break.
    virtual void CloseParagraph(bool empty, bool endsWithBreak) = 0;
    // False when the output failed, as far as the writer knows.
    virtual bool WriteTail(bool complete) = 0;

    ByteSink &Sink() { return sink_; }
    // The record behind a run's shading, or null.
    const ShadingRecord *ShadingOf(const TextStyle &style) const { return shadings_.Find(style.shading); }
    // The head as written; valid from WriteHead on.
    const DocumentModel &Head() const { return head_; }
    // Where the host found the document damaged, for the tail.
    const std::optional<Damage> &DamageFound() const { return damage_; }

private:
    void WriteHeadOnce();
    void OpenParagraphOnce();
    void WriteRuns(const std::vector<Run> &runs);
    void WriteParagraphs(const std::vector<Paragraph> &paragraphs);
    void WriteOpenText();

    ByteSink &sink_;
    ModelBuilder builder_;
    ShadingTable shadings_;
    uint32_t latestNamed_ = 0; // the greatest reference a Shading token named
    bool headWritten_ = false;
    DocumentModel head_;
    bool paragraphOpen_ = false;   // runs of the paragraph under way are written
    bool lastWasBreak_ = false;    // the last run written was a line break
    bool runBegun_ = false;        // the open run's BeginRun is written, its EndRun not
    std::vector<Run> runs_;        // reused from token to token
    std::string text_;             // likewise
    std::vector<Paragraph> ended_; // likewise
    std::optional<Damage> damage_;
};

} // namespace oa2::host

#endif
