// SPDX-License-Identifier: Apache-2.0
// The writer calls of one document, in their one order.
#include "output/WriterReplay.h"

#include <algorithm>

namespace oa2::host {

void WriterCalls::Opening(const std::optional<SummaryTexts> &summary)
{
    if (summary && SummaryFirst())
        writer_.Summary(*summary);
}

bool WriterCalls::End(bool complete, const std::optional<SummaryTexts> &summary, const std::optional<Damage> &damage)
{
    if (complete && summary && !SummaryFirst())
        writer_.Summary(*summary);
    if (!complete && damage)
        writer_.Damaged(*damage);
    return writer_.End(complete);
}

ReplayResult Replay(const ReadDocument &document, DocumentWriter &writer)
{
    WriterCalls calls(writer);
    if (!calls.Begin(document.source))
        return ReplayResult::WriterFailed;
    calls.Opening(document.summary);
    // Each record goes just before the first token that names it or a later
    // one, as the reader reports it; those never named before End.
    const std::size_t records = document.shadings.size();
    std::size_t handed = 0;
    const auto handOver = [&](std::size_t upTo) {
        for (; handed < std::min(upTo, records); ++handed)
            calls.Shading(uint32_t(handed + 1), document.shadings[handed]);
    };
    for (const Token &token : document.tokens) {
        if (token.opcode == Opcode::Shading)
            handOver(token.value);
        if (!calls.Token(token))
            return ReplayResult::WriterFailed;
    }
    handOver(records);
    return calls.End(document.complete, document.summary, document.damage) ? ReplayResult::Written
                                                                           : ReplayResult::EndFailed;
}

} // namespace oa2::host
