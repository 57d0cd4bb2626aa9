// SPDX-License-Identifier: Apache-2.0
// The process heap as the reader's byte strings use it. It lives in a
// library of its own so that a test can link a heap that runs out.
#pragma once

#include <cstddef>

namespace oa2 {

// A block of size bytes, or null.
void *HeapAllocate(std::size_t size);
void HeapFree(void *block);

} // namespace oa2
