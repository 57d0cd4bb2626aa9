// SPDX-License-Identifier: Apache-2.0
// The base of a writer that wants a document whole before it writes it (a
// binding's own): it builds the DocumentModel from the tokens as they come
// and writes the rendering at End. The writers of this project's formats
// write as the tokens arrive instead (output/ParagraphWriter.h).
#ifndef OA2_OUTPUT_MODELWRITER_H
#define OA2_OUTPUT_MODELWRITER_H

#include "output/ByteSink.h"
#include "output/DocumentModel.h"
#include "output/DocumentWriter.h"

#include <string>
#include <vector>

namespace oa2::host {

class ModelWriter : public DocumentWriter {
public:
    explicit ModelWriter(ByteSink &sink) : sink_(sink) {}

    bool Begin(const DocumentSource &source) override;
    void Summary(const SummaryTexts &summary) override { builder_.Summary(summary); }
    bool Token(const oa2::host::Token &token) override;
    void Shading(uint32_t reference, const ShadingRecord &record) override { builder_.Shading(reference, record); }
    // A document cut short is written too, as far as it went; the rendering
    // says that it is incomplete.
    bool End(bool complete) override;
    std::string Error() const override { return sink_.Error(); }

protected:
    // Writes the rendering of model to sink; false when a write failed. By
    // default the text Render gives; the JSON writers stream theirs instead.
    virtual bool Write(const DocumentModel &model, ByteSink &sink) { return sink.Write(Render(model)); }
    // The whole rendering as one text, for a writer that builds it so.
    virtual std::string Render(const DocumentModel &model)
    {
        (void)model;
        return {};
    }

private:
    ByteSink &sink_;
    ModelBuilder builder_;
};

} // namespace oa2::host

#endif
