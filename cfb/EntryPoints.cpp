// The library's one exported function, GetOLEInterface, and the six
// operations it puts in the table; each checks its handle and forwards to
// the Storage.
#include <oa2/cfb.h>

#include "cfb/Storage.h"

#include <cstring>

using oa2::cfb::Storage;

namespace {

void *OpenStorage(InputStream *base, AllocatorRecord *allocator)
{
    return Storage::Open(base, allocator);
}

int32_t OpenStream(void *root, const char *name)
{
    return root && static_cast<Storage *>(root)->OpenStream(name) ? 1 : 0;
}

int32_t CloseStorage(void *root)
{
    Storage::Close(static_cast<Storage *>(root));
    return 1;
}

int32_t CloseStream(void *root, const char *name)
{
    return root && static_cast<Storage *>(root)->CloseStream(name) ? 1 : 0;
}

InputStream *GetStream(void *root)
{
    return root ? static_cast<Storage *>(root)->Stream() : nullptr;
}

InputStream *GetBaseStream(void *root)
{
    return root ? static_cast<Storage *>(root)->Base() : nullptr;
}

} // namespace

// Fills slots 0, 2, 8, 10, 11 and 12; every other slot is left null.
extern "C" __attribute__((visibility("default"))) int32_t GetOLEInterface(OLEInterface *table)
{
    if (!table)
        return 0;
    std::memset(table, 0, sizeof *table);
    table->OpenStorage = OpenStorage;
    table->OpenStream = OpenStream;
    table->CloseStorage = CloseStorage;
    table->CloseStream = CloseStream;
    table->GetStream = GetStream;
    table->GetBaseStream = GetBaseStream;
    return 1;
}
