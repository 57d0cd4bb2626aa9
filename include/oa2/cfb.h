/* SPDX-License-Identifier: Apache-2.0 */
/* The compound-file library's one entry point and its table of operations,
 * as the reader asks for them from the host. */
#ifndef OA2_CFB_H
#define OA2_CFB_H

#include <oa2/records.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library name the reader hands the host's loadLibrary, the file the
 * host loads for it, and the entry point the reader then asks for. */
#define OA2_CFB_LIBRARY_NAME "diveveri.dll"
#define OA2_CFB_FILE_NAME "liboa2cfb.so"
#define OA2_CFB_ENTRY_NAME "GetOLEInterface"

/* 22 slots; the reader calls slots 0, 2, 8, 10, 11 and 12. */
typedef struct OLEInterface {
    void *(*OpenStorage)(InputStream *base, AllocatorRecord *allocator); /* 0 */
    void *slot1;
    int32_t (*OpenStream)(void *root, const char *name); /* 2 */
    void *slots3[5];
    int32_t (*CloseStorage)(void *root); /* 8 */
    void *slot9;
    int32_t (*CloseStream)(void *root, const char *name); /* 10 */
    InputStream *(*GetStream)(void *root);                /* 11 */
    InputStream *(*GetBaseStream)(void *root);            /* 12 */
    void *slots13[9];
} OLEInterface;

typedef int32_t (*GetOLEInterfaceFn)(OLEInterface *table);

/* The same table in salvage mode, which a host hands the reader in place of
 * the first when asked to salvage a damaged file: a stream whose sector
 * chain is broken or runs past the end of the file opens as the readable
 * sectors before the break, its size cut to them. The header, allocation
 * table and directory must be sound as ever. A whole file reads the same in
 * either mode. */
#define OA2_CFB_SALVAGE_ENTRY_NAME "GetOLEInterfaceSalvage"

/* For a host's structure check: where the sector chain of the named stream
 * breaks. Opens its own storage over base (in salvage mode) and closes it.
 * On OA2_CFB_CHAIN_BROKEN, *sector is the first sector (or mini sector) of
 * the stream that cannot be read, k from 0, and *offset the file offset of
 * the fault: the table entry holding the wrong link, or where the file ends
 * inside or before sector k. A null name asks about the mini stream, the
 * regular sectors that hold the small streams. */
#define OA2_CFB_FIND_BREAK_NAME "FindStreamBreak"
enum {
    OA2_CFB_NO_CONTAINER = 0, /* the file does not open as a compound file */
    OA2_CFB_NO_STREAM = 1,    /* no stream has that name */
    OA2_CFB_CHAIN_WHOLE = 2,
    OA2_CFB_CHAIN_BROKEN = 3
};
typedef int32_t (*FindStreamBreakFn)(InputStream *base, AllocatorRecord *allocator, const char *name, uint32_t *sector,
                                     uint32_t *offset);

#ifdef __cplusplus
}
#endif

#endif
