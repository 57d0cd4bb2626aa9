// SPDX-License-Identifier: Apache-2.0
// The driver's construction, the choice of reading path and its release.
#include "reader/DocumentDriver.h"

#include "support/ByteString.h"

#include <cstring>

namespace oa2 {

namespace {
// Marks in the host's format text that name a compound file.
const char kCompoundMarkOle[] = "OLE";
const char kCompoundMarkV30[] = "V3.0";

// The format text, bounded by its record so an unterminated text is not
// read past the record's end.
int32_t FormatTextLength(const FormatInfo *format)
{
    const void *terminator = std::memchr(format->text, 0, sizeof format->text);
    return terminator ? static_cast<int32_t>(static_cast<const char *>(terminator) - format->text)
                      : static_cast<int32_t>(sizeof format->text);
}
} // namespace

DocumentDriver::DocumentDriver(ReaderContext *context, const FormatInfo *format) : failed(false)
{
    plain.step = 0;
    plain.context = context;
    plain.reader = nullptr;
    plain.translator = nullptr;

    compound.step = 0;
    compound.reader = nullptr;
    compound.translator = nullptr;
    compound.context = context;
    compound.savedTextPosition = 0;
    compound.headerRead = false;

    std::memset(&context->structureMap, 0, sizeof context->structureMap);
    std::memset(&context->header, 0, sizeof context->header);
    ChooseReadingPath(format);
}

void DocumentDriver::ChooseReadingPath(const FormatInfo *format)
{
    // A text whose storage cannot be had is empty and reads as plain.
    ByteString text(format->text, FormatTextLength(format));
    const ByteString ole(kCompoundMarkOle);
    const ByteString v30(kCompoundMarkV30);
    if (text.Find(ole, 0) != text.notFound || text.Find(v30, 0) != text.notFound)
        readingPath = FillCompound;
    else
        readingPath = FillPlain;
}

bool DocumentDriver::ReadsCompound() const
{
    return readingPath == FillCompound;
}

uint8_t *DocumentDriver::Fill(uint8_t *cursor, StepStatus &status)
{
    if (failed) {
        status = StepFailed;
        return cursor;
    }
    cursor = readingPath(*this, cursor, status);
    if (status == StepFailed)
        failed = true;
    return cursor;
}

void DocumentDriver::ReleaseDriver()
{
    ReleasePlainObjects(*this);
    ReleaseCompoundObjects(*this);
    streamList.Release();
}

const DocumentHeader *DocumentDriver::CompoundHeader() const
{
    return compound.headerRead ? &compound.context->header : nullptr;
}

} // namespace oa2
