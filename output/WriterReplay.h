// SPDX-License-Identifier: Apache-2.0
// The order of the calls a DocumentWriter gets, kept in one place for the
// converter, which makes them as the reader runs, and for a document kept
// in memory and written out again later: Begin; the summary at once when
// the writer wants it first; every token, each shading record before the
// first token that names it; the summary after a complete document
// otherwise; End.
#ifndef OA2_OUTPUT_WRITERREPLAY_H
#define OA2_OUTPUT_WRITERREPLAY_H

#include "output/DocumentWriter.h"

#include <optional>
#include <vector>

namespace oa2::host {

class WriterCalls {
public:
    explicit WriterCalls(DocumentWriter &writer) : writer_(writer) {}

    bool Begin(const DocumentSource &source) { return writer_.Begin(source); }
    // Whether the summary goes before the tokens; valid after Begin.
    bool SummaryFirst() const { return writer_.WantsSummaryFirst(); }
    // The summary as known before the tokens; nothing unless SummaryFirst.
    void Opening(const std::optional<SummaryTexts> &summary);
    bool ReadsBorrowedText() const { return writer_.ReadsBorrowedText(); }
    void Shading(uint32_t reference, const ShadingRecord &record) { writer_.Shading(reference, record); }
    bool Token(const Token &token) { return writer_.Token(token); }
    // The summary, when it goes last and the document is complete, the
    // damage of one that is not, then End.
    bool End(bool complete, const std::optional<SummaryTexts> &summary,
             const std::optional<Damage> &damage = std::nullopt);
    std::string Error() const { return writer_.Error(); }

private:
    DocumentWriter &writer_;
};

// A document already read, handed to a writer as one conversion would.
struct ReadDocument {
    const DocumentSource &source;
    const std::vector<Token> &tokens;
    const std::vector<ShadingRecord> &shadings;
    const std::optional<SummaryTexts> &summary;
    bool complete = false;
    std::optional<Damage> damage = std::nullopt; // where the host found it damaged
};
enum class ReplayResult {
    Written,
    WriterFailed, // Begin or a Token call failed, and the calls stopped there
    EndFailed     // End returned false
};
ReplayResult Replay(const ReadDocument &document, DocumentWriter &writer);

} // namespace oa2::host

#endif
