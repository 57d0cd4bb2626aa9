// SPDX-License-Identifier: Apache-2.0
// Writing a document a run at a time.
#include "output/ParagraphWriter.h"

#include <algorithm>

namespace oa2::host {

bool ParagraphWriter::Begin(const DocumentSource &source)
{
    builder_.Source(source.name, source.layout);
    return true;
}

bool ParagraphWriter::Token(const oa2::host::Token &token)
{
    builder_.Add(token);
    if (token.opcode == Opcode::Shading)
        latestNamed_ = std::max(latestNamed_, token.value);
    if (builder_.HasParagraphs()) {
        builder_.TakeParagraphs(ended_);
        WriteParagraphs(ended_);
    } else if (builder_.TakeFinishedRuns(runs_)) {
        WriteRuns(runs_);
    }
    WriteOpenText();
    // What is written held the last text of every record up to the latest
    // named, but those of the run still open and of the state now.
    shadings_.Forget(latestNamed_, builder_.OpenShading(), builder_.Style().shading);
    return sink_.Error().empty();
}

bool ParagraphWriter::End(bool complete)
{
    WriteHeadOnce();
    const DocumentModel rest = builder_.Finish(complete);
    WriteParagraphs(rest.paragraphs);
    return WriteTail(complete) && sink_.Flush();
}

void ParagraphWriter::WriteHeadOnce()
{
    if (headWritten_)
        return;
    head_ = builder_.Head();
    head_.paragraphs.clear();
    WriteHead(head_);
    headWritten_ = true;
}

void ParagraphWriter::OpenParagraphOnce()
{
    WriteHeadOnce();
    if (paragraphOpen_)
        return;
    OpenParagraph();
    paragraphOpen_ = true;
}

// Runs that can grow no more; the first may be the one begun already.
void ParagraphWriter::WriteRuns(const std::vector<Run> &runs)
{
    for (const Run &run : runs) {
        OpenParagraphOnce();
        if (!runBegun_)
            BeginRun(run);
        runBegun_ = false;
        if (!run.text.empty())
            RunText(run.text);
        EndRun(run);
        lastWasBreak_ = run.kind == RunKind::LineBreak;
    }
}

void ParagraphWriter::WriteParagraphs(const std::vector<Paragraph> &paragraphs)
{
    WriteHeadOnce();
    for (const Paragraph &paragraph : paragraphs) {
        const bool empty = !paragraphOpen_ && paragraph.runs.empty();
        OpenParagraphOnce();
        WriteRuns(paragraph.runs);
        CloseParagraph(empty, !empty && lastWasBreak_);
        paragraphOpen_ = false;
        lastWasBreak_ = false;
    }
}

// The text of the run still open, which goes out now.
void ParagraphWriter::WriteOpenText()
{
    const Run *open = builder_.TakeOpenText(text_);
    if (!open)
        return;
    OpenParagraphOnce();
    if (!runBegun_)
        BeginRun(*open);
    runBegun_ = true;
    lastWasBreak_ = false;
    RunText(text_);
}

} // namespace oa2::host
