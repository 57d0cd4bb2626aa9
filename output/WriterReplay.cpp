// The writer calls of one document, in their one order.
#include "output/WriterReplay.h"

namespace oa2::host {

void WriterCalls::Opening(const std::optional<SummaryTexts> &summary)
{
    if (summary && SummaryFirst())
        writer_.Summary(*summary);
}

bool WriterCalls::End(bool complete, const std::optional<SummaryTexts> &summary)
{
    if (complete && summary && !SummaryFirst())
        writer_.Summary(*summary);
    return writer_.End(complete);
}

ReplayResult Replay(const ReadDocument &document, DocumentWriter &writer)
{
    WriterCalls calls(writer);
    if (!calls.Begin(document.source))
        return ReplayResult::WriterFailed;
    calls.Opening(document.summary);
    for (const Token &token : document.tokens)
        if (!calls.Token(token))
            return ReplayResult::WriterFailed;
    calls.Shadings(document.shadings);
    return calls.End(document.complete, document.summary) ? ReplayResult::Written : ReplayResult::EndFailed;
}

} // namespace oa2::host
