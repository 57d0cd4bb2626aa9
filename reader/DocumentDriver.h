// SPDX-License-Identifier: Apache-2.0
// One per document, made by oa2InitDoc: the reading path chosen once from
// the host's format text, and the working state of both paths. Each fill
// path is a step machine whose step number lives here; one call runs steps
// until a text step ends it, the document completes or a step fails.
#pragma once

#include "compound/StreamList.h"
#include "reader/ReaderContext.h"

#include <cstdint>

namespace oa2 {

class CompoundDocumentReader;
class CompoundTextTranslator;
class DocumentReader;
class TextTranslator;

// What one run of a reading path reports.
enum StepStatus : int32_t {
    StepMore = 1,       // more output follows
    StepComplete = 100, // the document is complete
    StepFailed = -1,    // the document failed; the path's objects are released
};

class DocumentDriver;
using ReadingPath = uint8_t *(*)(DocumentDriver &driver, uint8_t *cursor, StepStatus &status);

class DocumentDriver {
public:
    DocumentDriver(ReaderContext *context, const FormatInfo *format);
    DocumentDriver(const DocumentDriver &) = delete;
    DocumentDriver &operator=(const DocumentDriver &) = delete;

    // Runs the chosen path once. After a failure the document is over: a
    // further call fails at once and touches nothing.
    uint8_t *Fill(uint8_t *cursor, StepStatus &status);
    void ReleaseDriver();

    bool ReadsCompound() const;

    // Plain-file part.
    struct PlainPart {
        int32_t step;
        ReaderContext *context;
        DocumentReader *reader;
        TextTranslator *translator;
    } plain;

    // Compound-file part.
    struct CompoundPart {
        int32_t step;
        CompoundDocumentReader *reader;
        CompoundTextTranslator *translator;
        ReaderContext *context;
        uint32_t savedTextPosition; // where the next fill enters the DOC stream
        bool headerRead;            // the FMT stream's header is in the context
    } compound;
    StreamList streamList; // the names the compound file's stream list declares

    // The compound path's header, once a fill has read it; null otherwise.
    const DocumentHeader *CompoundHeader() const;

private:
    void ChooseReadingPath(const FormatInfo *format);

    ReadingPath readingPath;
    bool failed; // a step failed; the document cannot go on
};

uint8_t *FillPlain(DocumentDriver &driver, uint8_t *cursor, StepStatus &status);
void ReleasePlainObjects(DocumentDriver &driver);
uint8_t *FillCompound(DocumentDriver &driver, uint8_t *cursor, StepStatus &status);
void ReleaseCompoundObjects(DocumentDriver &driver);

} // namespace oa2
