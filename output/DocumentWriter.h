// SPDX-License-Identifier: Apache-2.0
// The seam between reading a document and writing it out: a DocumentWriter
// receives a document's tokens and writes one output format to a ByteSink.
#ifndef OA2_OUTPUT_DOCUMENTWRITER_H
#define OA2_OUTPUT_DOCUMENTWRITER_H

#include <oa2/records.h>

#include "host/DamageCheck.h"
#include "host/DocumentRunner.h"
#include "host/Layout.h"
#include "host/TokenDecoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace oa2::host {

// What is known of a document before its first token.
struct DocumentSource {
    std::string name; // as the user gave it; "-" for standard input
    Layout layout = Layout::None;
    uint64_t size = 0; // bytes
};

class DocumentWriter {
public:
    virtual ~DocumentWriter() = default;

    // A writer that needs the summary texts before the first token (an HTML
    // head holds the title) says so; the converter then reads the first
    // fill twice, since the reader gives the summary only after it.
    virtual bool WantsSummaryFirst() const { return false; }

    // The calls come in this order: Begin; Summary when the summary is
    // wanted first; Shading and Token calls, in stream order; Summary
    // otherwise, if the reader gave one; Damaged when the host found damage;
    // End. Each returns false when the
    // output failed, and the converter then stops. WriterCalls
    // (output/WriterReplay.h) keeps that order for every caller.
    // A writer that reads a TextRun's units only through ForEachUnit
    // (host/TokenDecoder.h) says so; its tokens then come without a copy of
    // the text.
    virtual bool ReadsBorrowedText() const { return false; }

    virtual bool Begin(const DocumentSource &source) = 0;
    virtual void Summary(const SummaryTexts &summary) = 0;
    // A shading record the host received (host/ShadingCollector.h), before
    // any token that names its reference. References come in ascending
    // order, and the reader gives every Shading token a record of its own,
    // so a writer may forget a record once a later reference is named.
    virtual void Shading(uint32_t reference, const ShadingRecord &record)
    {
        (void)reference;
        (void)record;
    }
    virtual bool Token(const Token &token) = 0;
    // Where the host found the document damaged, just before End(false) of
    // a document that failed for it or was salvaged: a writer that says so
    // at its end keeps it.
    virtual void Damaged(const Damage &damage) { (void)damage; }
    // complete is false when the document stopped part-way: the writer ends
    // what it can without passing the output off as whole.
    virtual bool End(bool complete) = 0;
    // Why the output failed, once a call returned false.
    virtual std::string Error() const = 0;
};

} // namespace oa2::host

#endif
