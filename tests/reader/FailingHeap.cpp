// SPDX-License-Identifier: Apache-2.0
// The failing heap behind HeapAllocate and HeapFree.
#include "tests/reader/FailingHeap.h"

#include "support/Heap.h"

#include <cstdlib>

namespace oa2 {

namespace {
uint64_t requests = 0;
uint64_t failAt = 0; // the request number that fails; 0: none
readertest::HeapFailure failMode = readertest::HeapFailure::Once;
uint64_t live = 0;
} // namespace

void *HeapAllocate(std::size_t size)
{
    ++requests;
    if (failAt && (requests == failAt || (failMode == readertest::HeapFailure::FromNthOn && requests > failAt)))
        return nullptr;
    void *block = std::malloc(size);
    if (block)
        ++live;
    return block;
}

void HeapFree(void *block)
{
    if (block)
        --live;
    std::free(block);
}

namespace readertest {

void FailHeapRequest(uint64_t n, HeapFailure mode)
{
    failAt = n ? requests + n : 0;
    failMode = mode;
}

uint64_t HeapRequests()
{
    return requests;
}
uint64_t LiveHeapBlocks()
{
    return live;
}

} // namespace readertest
} // namespace oa2
