// SPDX-License-Identifier: Apache-2.0
// The library's exported functions: GetOLEInterface and its salvage twin,
// with the six operations they put in the table (each checks its handle and
// forwards to the Storage), and the chain check FindStreamBreak.
#include <oa2/cfb.h>

#include "cfb/Storage.h"

#include <cstring>

using oa2::cfb::Storage;

namespace {

// The handle given out is the Storage pointer itself as void *, which the functions below cast
// back, so only a pointer from one of the two open functions may be passed to them.
void *OpenStorage(InputStream *base, AllocatorRecord *allocator)
{
    return Storage::Open(base, allocator);
}

void *OpenStorageSalvage(InputStream *base, AllocatorRecord *allocator)
{
    return Storage::Open(base, allocator, true);
}

// A null root short-circuits to 0 before the Storage is touched.
int32_t OpenStream(void *root, const char *name)
{
    return root && static_cast<Storage *>(root)->OpenStream(name) ? 1 : 0;
}

int32_t CloseStorage(void *root)
{
    Storage::Close(static_cast<Storage *>(root));
    // Reports 1 whatever the handle was; Storage::Close passes nothing back.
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

// Only the open function differs between the two tables; the other five work on handles from
// either.
int32_t Fill(OLEInterface *table, void *(*openStorage)(InputStream *, AllocatorRecord *))
{
    if (!table)
        return 0;
    // Must come before the assignments, since it clears the whole table, including slots this
    // library doesn't fill.
    std::memset(table, 0, sizeof *table);
    table->OpenStorage = openStorage;
    table->OpenStream = OpenStream;
    table->CloseStorage = CloseStorage;
    table->CloseStream = CloseStream;
    table->GetStream = GetStream;
    table->GetBaseStream = GetBaseStream;
    return 1;
}

} // namespace

// Fill slots 0, 2, 8, 10, 11 and 12; every other slot is left null.
extern "C" __attribute__((visibility("default"))) int32_t GetOLEInterface(OLEInterface *table)
{
    return Fill(table, OpenStorage);
}

extern "C" __attribute__((visibility("default"))) int32_t GetOLEInterfaceSalvage(OLEInterface *table)
{
    return Fill(table, OpenStorageSalvage);
}

extern "C" __attribute__((visibility("default"))) int32_t
FindStreamBreak(InputStream *base, AllocatorRecord *allocator, const char *name, uint32_t *sector, uint32_t *offset)
{
    Storage *storage = Storage::Open(base, allocator, true);
    if (!storage)
        return OA2_CFB_NO_CONTAINER;
    uint32_t unit = 0;
    uint32_t at = 0;
    // A null name asks about the mini stream instead of a named stream.
    const Storage::Chain chain = name ? storage->FindBreak(name, unit, at) : storage->FindMiniStreamBreak(unit, at);
    // Closed before the result is judged, so every return below has released the storage; chain,
    // unit and at are local copies that outlive it.
    Storage::Close(storage);
    if (chain == Storage::Chain::Missing)
        return OA2_CFB_NO_STREAM;
    if (chain == Storage::Chain::Whole)
        return OA2_CFB_CHAIN_WHOLE;
    // Either output may be null, and both stay untouched unless the chain is broken.
    if (sector)
        *sector = unit;
    if (offset)
        *offset = at;
    return OA2_CFB_CHAIN_BROKEN;
}
