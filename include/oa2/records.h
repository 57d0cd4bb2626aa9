/* SPDX-License-Identifier: Apache-2.0 */
/* Host records shared by the reader plug-in, its hosts and the compound-file
 * library. Each record is a run of pointer-sized slots: slot k at byte
 * k * sizeof(void *). The byte positions given below are those of a 32-bit
 * build (slot k at byte 4k); a 64-bit build keeps the slot numbers. */
#ifndef OA2_RECORDS_H
#define OA2_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AllocatorRecord AllocatorRecord;
typedef struct HostServices HostServices;
typedef struct InputStream InputStream;
typedef struct FormatInfo FormatInfo;
typedef struct ShadingRecord ShadingRecord;
typedef struct SummaryRecord SummaryRecord;
typedef struct ReaderInterface ReaderInterface;
typedef struct ReaderContext ReaderContext; /* opaque to the host */

/* The host's allocator, embedded in HostServices at slot 40.
 *   slot 40  byte 160  hostData  the host's own word
 *   slot 41  byte 164  allocate  a block of size bytes, or null
 *   slot 42  byte 168  free      takes back a block from allocate */
struct AllocatorRecord {
    void *hostData;
    void *(*allocate)(AllocatorRecord *allocator, uint32_t size);
    void (*free)(AllocatorRecord *allocator, void *block);
};

/* What the host offers the reader. Slots the reader does not use belong to
 * the host.
 *   slot 3     byte 12    loadLibrary  nonzero when loaded, handle written
 *   slot 4     byte 16    getEntry     the entry's address, 0 when absent
 *   slot 5     byte 20    freeLibrary
 *   slot 40    byte 160   allocator    (3 slots)
 *   slot 2205  byte 8820  errorCode    first 4 bytes of the slot */
struct HostServices {
    void *hostSlots0[3];
    int32_t (*loadLibrary)(HostServices *host, const char *fileName, void **handle);
    void *(*getEntry)(HostServices *host, void *handle, const char *entryName);
    void (*freeLibrary)(HostServices *host, void *handle);
    void *hostSlots6[34];
    AllocatorRecord allocator;
    void *hostSlots43[2162];
    union {
        int32_t errorCode;
        void *errorSlot; /* keeps the field one slot wide */
    } error;
};

/* A document stream. Slots 0-8 and 10 belong to the stream's owner.
 *   slot 9   byte 36  read  bytes delivered: the count asked for, or what
 *                           remains at the end
 *   slot 11  byte 44  seek  1 on success; origin 0 = start, 2 = end
 *   slot 12  byte 48  tell  the current position */
struct InputStream {
    void *ownerSlots0[9];
    int32_t (*read)(InputStream *stream, void *buffer, int32_t count);
    void *ownerSlot10;
    int32_t (*seek)(InputStream *stream, uint32_t offset, int32_t origin);
    uint32_t (*tell)(InputStream *stream);
};

enum { OA2_SEEK_START = 0, OA2_SEEK_END = 2 };

/* The host's identification of a document: a zero-terminated byte text at
 * byte 92 in every build. "OLE" or "V3.0" in it marks a compound file. */
enum { OA2_FORMAT_TEXT_OFFSET = 92, OA2_FORMAT_TEXT_SIZE = 164 };
struct FormatInfo {
    uint8_t hostBytes[OA2_FORMAT_TEXT_OFFSET];
    char text[OA2_FORMAT_TEXT_SIZE];
};

/* Handed to the object callback for each shading the document switches on. */
struct ShadingRecord {
    int32_t pattern;     /* the host's pattern number */
    int32_t level;       /* 100 for the fallback pattern 0 */
    uint32_t foreground; /* 0x00BBGGRR */
    uint32_t background; /* 0x00BBGGRR */
};

/* The object kind passed with every ShadingRecord. */
enum { OA2_OBJECT_SHADING = 10 };

/* Returns the reference written into the Shading token. */
typedef uint32_t (*ObjectCallback)(void *callbackContext, int32_t kind, const ShadingRecord *record);

/* Summary texts, each a zero-terminated UTF-16LE string from the host's
 * allocator, owned by the host until it asks the reader to release them. */
struct SummaryRecord {
    void *hostSlot0;         /* never touched by the reader */
    uint16_t *headerText;    /* slot 1: the header's 50-byte text field */
    uint16_t *summaryText80; /* slot 2: the summary block's 80-byte field */
    uint16_t *summaryText30; /* slot 3: the summary block's 30-byte field */
    uint16_t *spareText;     /* slot 4: null after every read */
};

#ifdef __cplusplus
}
#endif

#endif
