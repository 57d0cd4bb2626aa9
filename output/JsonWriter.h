// SPDX-License-Identifier: Apache-2.0
// Writes a document as the JSON model of docs/json.md: layout, page set-up
// in twips and millimetres, default font size, the summary texts under the
// info names of `oa2 info --json`, and the paragraphs as runs with their
// text, attributes, colour, size and shading. Or, with Content::Tokens,
// the reader's token list as it came, with the shading records. Both are
// written as the tokens arrive; members come in the order the schema lists
// them, which puts what only the end knows ("complete", the token list's
// "shadings") last.
#ifndef OA2_OUTPUT_JSONWRITER_H
#define OA2_OUTPUT_JSONWRITER_H

#include "output/ByteSink.h"
#include "output/DocumentWriter.h"

#include <memory>

namespace oa2::host {

// The "format" member of each kind of output, and its "version".
constexpr const char *kJsonModelFormat = "oa2-document";
constexpr const char *kJsonTokensFormat = "oa2-tokens";
constexpr int kJsonVersion = 1;

class JsonWriter final : public DocumentWriter {
public:
    enum class Content { Model, Tokens };
    explicit JsonWriter(ByteSink &sink, Content content = Content::Model);
    ~JsonWriter() override;

    bool WantsSummaryFirst() const override { return writer_->WantsSummaryFirst(); }
    bool ReadsBorrowedText() const override { return writer_->ReadsBorrowedText(); }
    bool Begin(const DocumentSource &source) override { return writer_->Begin(source); }
    void Summary(const SummaryTexts &summary) override { writer_->Summary(summary); }
    void Shading(uint32_t reference, const ShadingRecord &record) override { writer_->Shading(reference, record); }
    bool Token(const oa2::host::Token &token) override { return writer_->Token(token); }
    void Damaged(const Damage &damage) override { writer_->Damaged(damage); }
    bool End(bool complete) override { return writer_->End(complete); }
    std::string Error() const override { return writer_->Error(); }

private:
    std::unique_ptr<DocumentWriter> writer_; // the one of the content
};

} // namespace oa2::host

#endif
