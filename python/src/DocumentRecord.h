// SPDX-License-Identifier: Apache-2.0
// One document read whole into memory: every token the reader wrote, the
// shading records and summary texts, what `oa2 info` reports of it, and how
// the reading ended. The tokens are kept so that any output format, and the
// host's document model, can be made from them later without reading the
// document again.
#ifndef OA2_PYTHON_DOCUMENTRECORD_H
#define OA2_PYTHON_DOCUMENTRECORD_H

#include "convert/DocumentConverter.h"
#include "convert/Failure.h"
#include "host/TokenDecoder.h"
#include "output/ByteSink.h"
#include "output/DocumentInfo.h"
#include "output/DocumentModel.h"
#include "output/OutputFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oa2::python {

class ReaderSession;

class DocumentRecord {
public:
    // Reads the file at path; name is what messages and the info's "file"
    // call it. A file that cannot be opened keeps the system's error number.
    // With salvage, a damaged document is read through its salvage view
    // (host::ConvertOptions::salvage).
    static DocumentRecord FromFile(const ReaderSession &session, const std::string &path, const std::string &name,
                                   bool salvage = false);
    // Reads a document held in memory.
    static DocumentRecord FromBytes(const ReaderSession &session, std::vector<uint8_t> bytes, const std::string &name,
                                    bool salvage = false);

    const host::DocumentSource &Source() const { return source_; }
    const std::vector<host::Token> &Tokens() const { return tokens_; }
    const host::DocumentInfo &Info() const { return info_; }
    // The reader's summary texts, whenever it gave them, even for a document
    // that failed part-way.
    const std::optional<host::SummaryTexts> &Summary() const { return summary_; }
    // Every shading record the host received; reference k is record k - 1.
    const std::vector<ShadingRecord> &Shadings() const { return shadings_; }

    bool Complete() const { return !failure_; }
    const std::optional<host::Failure> &Failure() const { return failure_; }
    // What a salvage recovered, when the document was salvaged.
    const std::optional<host::Salvaged> &Salvaged() const { return salvaged_; }
    // errno of a failed open or stat; 0 otherwise.
    int SystemError() const { return systemError_; }
    // Whether the reader got as far as the document's text: the document is
    // complete, or it is damaged and its tokens so far are kept.
    bool Described() const;

    // Writes the document in format to sink, handing the writer the calls a
    // conversion would make, in the same order. False with the writer's
    // message in error when the output failed.
    bool Render(const host::OutputFormat &format, host::ByteSink &sink, std::string &error) const;
    // The host's model of the document: paragraphs of styled runs.
    host::DocumentModel Model() const;

private:
    DocumentRecord() = default;
    void Finish(const host::ConversionResult &result);

    host::DocumentSource source_;
    std::vector<host::Token> tokens_;
    std::vector<ShadingRecord> shadings_;
    host::DocumentInfo info_;
    std::optional<host::SummaryTexts> summary_;
    std::optional<host::Failure> failure_;
    std::optional<host::Salvaged> salvaged_;
    int systemError_ = 0;
};

} // namespace oa2::python

#endif
