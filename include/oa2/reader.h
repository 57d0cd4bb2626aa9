/* SPDX-License-Identifier: Apache-2.0 */
/* The reader plug-in's entry points, as a host loads them. */
#ifndef OA2_READER_H
#define OA2_READER_H

#include <oa2/records.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define OA2_EXPORT __attribute__((visibility("default")))
#else
#define OA2_EXPORT
#endif

/* The least host buffer one oa2FillBuffer call may need: the 66 bytes of
 * document setup plus the most one text step can write. */
enum { OA2_SETUP_BYTES = 66, OA2_TEXT_STEP_MAX_BYTES = 8198 };
enum { OA2_MIN_FILL_BUFFER = OA2_SETUP_BYTES + OA2_TEXT_STEP_MAX_BYTES };

/* The character set of the text: UTF-16LE. */
enum { OA2_CHARACTER_SET = 51 };

/* oa2FillBuffer statuses and results; other entry points' results. */
enum {
    OA2_STATUS_MORE = 1,       /* more output follows */
    OA2_STATUS_COMPLETE = 100, /* the document is complete */
    OA2_RESULT_OK = 0,
    OA2_RESULT_NO_MEMORY = 2, /* oa2GetSummaryInfo */
    OA2_RESULT_FAILED = 4,    /* oa2FillBuffer; also the host's error code */
    OA2_RESULT_NO_DRIVER = 6  /* oa2InitDoc */
};

typedef ReaderContext *(*Oa2AllocateContextFn)(void *callbackContext, ObjectCallback objectCallback, int32_t *success,
                                               HostServices *host, void *unused);
typedef int32_t (*Oa2FreeContextFn)(ReaderContext *context);
typedef int32_t (*Oa2InitDocFn)(ReaderContext *context, const FormatInfo *format, void *unused, InputStream *stream);
typedef int32_t (*Oa2FillBufferFn)(ReaderContext *context, uint8_t *buffer, int32_t *byteCount, int32_t *status,
                                   void *unused);
typedef int32_t (*Oa2UNICharSetFn)(void *unused, int32_t *out);
typedef int32_t (*Oa2GetSummaryInfoFn)(ReaderContext *context, SummaryRecord *summary, int32_t release);

/* The host's table of entry points; the reader writes slots 0, 1, 2, 3, 9
 * and 5 and leaves the others as the host set them. */
struct ReaderInterface {
    Oa2AllocateContextFn allocateContext; /* slot 0 */
    Oa2FreeContextFn freeContext;         /* slot 1 */
    Oa2InitDocFn initDoc;                 /* slot 2 */
    Oa2FillBufferFn fillBuffer;           /* slot 3 */
    void *hostSlot4;
    Oa2GetSummaryInfoFn getSummaryInfo; /* slot 5 */
    void *hostSlots6[3];
    Oa2UNICharSetFn uniCharSet; /* slot 9 */
};

OA2_EXPORT void oa2GetReaderInterface(ReaderInterface *table);
OA2_EXPORT ReaderContext *oa2AllocateContext(void *callbackContext, ObjectCallback objectCallback, int32_t *success,
                                             HostServices *host, void *unused);
OA2_EXPORT int32_t oa2FreeContext(ReaderContext *context);
OA2_EXPORT int32_t oa2InitDoc(ReaderContext *context, const FormatInfo *format, void *unused, InputStream *stream);
OA2_EXPORT int32_t oa2FillBuffer(ReaderContext *context, uint8_t *buffer, int32_t *byteCount, int32_t *status,
                                 void *unused);
OA2_EXPORT int32_t oa2UNICharSet(void *unused, int32_t *out);
OA2_EXPORT int32_t oa2GetSummaryInfo(ReaderContext *context, SummaryRecord *summary, int32_t release);

#ifdef __cplusplus
}
#endif

#endif
