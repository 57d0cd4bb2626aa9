// SPDX-License-Identifier: Apache-2.0
// A process heap for the reader's byte strings that can be told to refuse
// the n-th request, once or from then on. Linked in place of the real one.
#pragma once

#include <cstdint>

namespace oa2::readertest {

enum class HeapFailure { Once, FromNthOn };

// Arms a failure of the n-th request from now (1-based); 0 disarms.
void FailHeapRequest(uint64_t n, HeapFailure mode = HeapFailure::Once);
uint64_t HeapRequests();
uint64_t LiveHeapBlocks();

} // namespace oa2::readertest
