// SPDX-License-Identifier: Apache-2.0
// A stand-in for the compound-file library, for the loader tests: its one
// entry point fills slot 0 of the table with a marker.
#include <oa2/cfb.h>

namespace {
void *OpenStorage(InputStream *, AllocatorRecord *)
{
    return nullptr;
}
} // namespace

extern "C" __attribute__((visibility("default"))) int32_t GetOLEInterface(OLEInterface *table)
{
    table->OpenStorage = OpenStorage;
    return 1;
}
