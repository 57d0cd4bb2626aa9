// Writing a document a paragraph at a time.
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
    if (!builder_.HasParagraphs())
        return true;
    builder_.TakeParagraphs(ready_);
    WriteReady(ready_);
    // The paragraph just ended was the last text of every record up to the
    // latest named but the one the text is in now.
    shadings_.Forget(latestNamed_, builder_.Style().shading);
    return sink_.Error().empty();
}

bool ParagraphWriter::End(bool complete)
{
    WriteHeadOnce();
    const DocumentModel rest = builder_.Finish(complete);
    WriteReady(rest.paragraphs);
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

void ParagraphWriter::WriteReady(const std::vector<Paragraph> &paragraphs)
{
    WriteHeadOnce();
    for (const Paragraph &paragraph : paragraphs)
        WriteParagraph(paragraph);
}

} // namespace oa2::host
