// Writes a document as the JSON model of docs/json.md: layout, page set-up
// in twips and millimetres, default font size, the summary texts under the
// info names of `oa2 info --json`, and the paragraphs as runs with their
// text, attributes, colour, size and shading. Or, with Content::Tokens,
// the reader's token list as it came, with the shading records. Members
// always come in the order the schema lists them.
#ifndef OA2_OUTPUT_JSONWRITER_H
#define OA2_OUTPUT_JSONWRITER_H

#include "output/ModelWriter.h"

#include <vector>

namespace oa2::host {

// The "format" member of each kind of output, and its "version".
constexpr const char *kJsonModelFormat = "oa2-document";
constexpr const char *kJsonTokensFormat = "oa2-tokens";
constexpr int kJsonVersion = 1;

// The model to sink; false when a write failed.
bool WriteJsonModel(const DocumentModel &model, ByteSink &sink);
// The tokens of a document; model gives the file, layout, completeness,
// summary and shadings.
bool WriteJsonTokens(const DocumentModel &model, const std::vector<Token> &tokens, ByteSink &sink);

class JsonWriter final : public ModelWriter {
public:
    enum class Content { Model, Tokens };
    explicit JsonWriter(ByteSink &sink, Content content = Content::Model) : ModelWriter(sink), content_(content) {}

    bool Token(const oa2::host::Token &token) override;

protected:
    bool Write(const DocumentModel &model, ByteSink &sink) override;

private:
    Content content_;
    std::vector<oa2::host::Token> tokens_; // for Content::Tokens
};

} // namespace oa2::host

#endif
