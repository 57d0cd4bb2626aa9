// SPDX-License-Identifier: Apache-2.0
// The seven exported entry points. Each checks its pointers and forwards;
// a null pointer gives the entry point's failure result, never a crash.
#include <oa2/reader.h>

#include "decode/SummaryInfo.h"
#include "reader/DocumentDriver.h"
#include "reader/HostServices.h"
#include "reader/ReaderContext.h"

#include <cstring>

using namespace oa2;

namespace {
// Takes a null context because oa2FillBuffer calls this before it knows which of its pointers was
// missing; the error is recorded only when there is a host record to hold it.
void SetHostError(ReaderContext *context)
{
    if (context && context->host)
        context->host->error.errorCode = OA2_RESULT_FAILED;
}
} // namespace

extern "C" {

OA2_EXPORT void oa2GetReaderInterface(ReaderInterface *table)
{
    if (!table)
        return;
    table->allocateContext = oa2AllocateContext;
    table->freeContext = oa2FreeContext;
    table->initDoc = oa2InitDoc;
    table->fillBuffer = oa2FillBuffer;
    table->uniCharSet = oa2UNICharSet;
    table->getSummaryInfo = oa2GetSummaryInfo;
}

// The host record is kept by pointer, not copied, and later frees go through its allocator, so it
// must outlive the context. With a null success pointer the refusal shows only in the null result.
OA2_EXPORT ReaderContext *oa2AllocateContext(void *callbackContext, ObjectCallback objectCallback, int32_t *success,
                                             HostServices *host, void *)
{
    if (!success || !host || !host->allocator.allocate) {
        if (success)
            *success = 0;
        return nullptr;
    }
    auto *context = static_cast<ReaderContext *>(host->allocator.allocate(&host->allocator, sizeof(ReaderContext)));
    if (!context) {
        *success = 0;
        return nullptr;
    }
    // Zeroing makes driver null, which is how the free, init and fill calls tell that no document
    // is bound yet.
    std::memset(context, 0, sizeof *context);
    context->callbackContext = callbackContext;
    context->objectCallback = objectCallback;
    context->host = host;
    *success = 1;
    return context;
}

OA2_EXPORT int32_t oa2FreeContext(ReaderContext *context)
{
    if (!context)
        return OA2_RESULT_OK;
    if (context->driver) {
        // The driver's reader and translator go first, while the driver that points to them still
        // exists.
        context->driver->ReleaseDriver();
        ReleaseHostObject(context, context->driver);
    }
    // The context must go last: the releases above and HostFree itself reach the allocator through
    // context->host.
    HostFree(context, context);
    return OA2_RESULT_OK;
}

OA2_EXPORT int32_t oa2InitDoc(ReaderContext *context, const FormatInfo *format, void *, InputStream *stream)
{
    if (!context || !format || !stream)
        return OA2_RESULT_NO_DRIVER;
    // Bound first: the stream stays bound even when no driver can be had.
    SetInputStream(context, stream);
    if (context->driver) {
        // A second binding starts the document afresh.
        context->driver->ReleaseDriver();
        ReleaseHostObject(context, context->driver);
    }
    // The first context serves the allocation and the rest goes to the constructor, which also
    // clears the structure map and header left in the context by an earlier document.
    context->driver = MakeHostObject<DocumentDriver>(context, context, format);
    return context->driver ? OA2_RESULT_OK : OA2_RESULT_NO_DRIVER;
}

// Writes status and byteCount only on success; after a failure both keep the caller's old values.
// The count is the distance the cursor moved, so a cursor returned 40 bytes past buffer gives 40.
OA2_EXPORT int32_t oa2FillBuffer(ReaderContext *context, uint8_t *buffer, int32_t *byteCount, int32_t *status, void *)
{
    if (!context || !context->driver || !buffer || !byteCount || !status) {
        SetHostError(context);
        return OA2_RESULT_FAILED;
    }
    StepStatus step = StepFailed;
    uint8_t *end = context->driver->Fill(buffer, step);
    if (step != StepMore && step != StepComplete) {
        SetHostError(context);
        return OA2_RESULT_FAILED;
    }
    *status = step == StepMore ? OA2_STATUS_MORE : OA2_STATUS_COMPLETE;
    *byteCount = static_cast<int32_t>(end - buffer);
    return OA2_RESULT_OK;
}

// The out pointer is optional, and the result is the same constant with or without it.
OA2_EXPORT int32_t oa2UNICharSet(void *, int32_t *out)
{
    if (out)
        *out = 0;
    return OA2_CHARACTER_SET;
}

OA2_EXPORT int32_t oa2GetSummaryInfo(ReaderContext *context, SummaryRecord *summary, int32_t release)
{
    // A release always succeeds: with nothing to release it does nothing.
    if (!context || !summary)
        return release ? OA2_RESULT_OK : OA2_RESULT_NO_MEMORY;
    return GetSummaryInfo(context, summary, release);
}

} // extern "C"
