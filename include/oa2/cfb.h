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

#ifdef __cplusplus
}
#endif

#endif
