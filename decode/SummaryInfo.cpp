// SPDX-License-Identifier: Apache-2.0
// Reading the header on a reader of its own, converting the three fields.
//
//   slot 1  header field at 11, 50 bytes          -> 110-byte string
//   slot 3  summary block field at 6, 30 bytes    ->  70-byte string
//   slot 2  summary block field at 36, 80 bytes   -> 170-byte string
//   slot 4  set to null
#include "decode/SummaryInfo.h"

#include "decode/CodeConverter.h"
#include "decode/DocumentHeader.h"
#include "decode/DocumentReader.h"
#include "reader/DocumentDriver.h"
#include "reader/HostServices.h"

namespace oa2 {

namespace {
// A string holds the converted field (one unit per byte at most) and a
// terminating unit, with room to spare.
constexpr uint32_t StringBytes(uint32_t fieldBytes)
{
    return fieldBytes * 2 + 10;
}

// Converts one field of header into a new string from the host; null when
// refused.
uint16_t *ConvertField(ReaderContext *context, const DocumentHeader &header, uint32_t offset, uint32_t fieldBytes)
{
    auto *text = static_cast<uint8_t *>(HostAllocate(context, StringBytes(fieldBytes)));
    if (!text)
        return nullptr;
    text[0] = 0;
    text[1] = 0;
    uint32_t count = 0;
    CodeConverter::ConvertString(text, count, header.bytes + offset, static_cast<int32_t>(fieldBytes));
    text[count] = 0;
    text[count + 1] = 0;
    return reinterpret_cast<uint16_t *>(text);
}

void FreeSlot(ReaderContext *context, uint16_t *&slot)
{
    if (slot)
        HostFree(context, slot);
    slot = nullptr;
}
} // namespace

void FreeSummary(ReaderContext *context, SummaryRecord *summary)
{
    FreeSlot(context, summary->summaryText30);
    FreeSlot(context, summary->headerText);
    FreeSlot(context, summary->summaryText80);
    FreeSlot(context, summary->spareText);
}

int32_t GetSummaryInfo(ReaderContext *context, SummaryRecord *summary, int32_t release)
{
    if (release) {
        FreeSummary(context, summary);
        return OA2_RESULT_OK;
    }
    // A compound document's header lies in its FMT stream, which only the
    // fill path opens: the texts come from the header it read, and are empty
    // until it has. Reading here would take the container's own bytes for a
    // header and overwrite the one in use.
    static const DocumentHeader kNoHeader = {};
    const DocumentHeader *source = &context->header;
    DocumentReader *reader = nullptr;
    if (context->driver && context->driver->ReadsCompound()) {
        const DocumentHeader *read = context->driver->CompoundHeader();
        source = read ? read : &kNoHeader;
    } else {
        reader = MakeHostObject<DocumentReader>(context, context);
        if (!reader)
            return OA2_RESULT_NO_MEMORY;
        // A header that cannot be read is no error here: the fields are
        // whatever the header area holds, zeros for a header never read.
        if (!reader->ReadHeader())
            ReleaseHostObject(context, reader);
    }

    // On a refusal only the strings this call obtained go back; the slots
    // not reached keep what they held.
    bool obtained[3] = {false, false, false};
    uint16_t **slots[3] = {&summary->headerText, &summary->summaryText30, &summary->summaryText80};
    auto refuse = [&]() {
        ReleaseHostObject(context, reader);
        for (int i = 0; i < 3; ++i)
            if (obtained[i])
                FreeSlot(context, *slots[i]);
        return OA2_RESULT_NO_MEMORY;
    };
    struct Field {
        uint32_t offset, bytes;
    };
    const Field fields[3] = {
        {header::TEXT_TITLE, header::TEXT_TITLE_BYTES},
        {header::SUMMARY + summary::TEXT_SHORT, summary::TEXT_SHORT_BYTES},
        {header::SUMMARY + summary::TEXT_LONG, summary::TEXT_LONG_BYTES},
    };
    for (int i = 0; i < 3; ++i) {
        uint16_t *text = ConvertField(context, *source, fields[i].offset, fields[i].bytes);
        if (!text)
            return refuse();
        *slots[i] = text;
        obtained[i] = true;
        if (i == 0)
            summary->spareText = nullptr;
    }
    ReleaseHostObject(context, reader);
    return OA2_RESULT_OK;
}

} // namespace oa2
