// SPDX-License-Identifier: Apache-2.0
// The process heap behind ByteString storage and stream-list entries.
#include "support/Heap.h"

#include <cstdlib>

namespace oa2 {

void *HeapAllocate(std::size_t size)
{
    return std::malloc(size);
}

void HeapFree(void *block)
{
    std::free(block);
}

} // namespace oa2
