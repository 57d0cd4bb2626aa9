// SPDX-License-Identifier: Apache-2.0
// Calls into the host's allocator record.
#include "reader/HostServices.h"

namespace oa2 {

// Forwards block requests to the host's allocator, passing it its own record; without an allocate
// function the result is null.
void *HostAllocate(ReaderContext *context, uint32_t size)
{
    AllocatorRecord *allocator = &context->host->allocator;
    return allocator->allocate ? allocator->allocate(allocator, size) : nullptr;
}

void HostFree(ReaderContext *context, void *block)
{
    AllocatorRecord *allocator = &context->host->allocator;
    if (block && allocator->free)
        allocator->free(allocator, block);
}

} // namespace oa2
