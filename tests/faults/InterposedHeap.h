// SPDX-License-Identifier: Apache-2.0
// Control of the interposed process heap (InterposedHeap.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace oa2::faulttest {

// Only requests made while armed are counted, refused and kept.
void ArmHeap(bool on);
// Only requests made from the object (a shared library, the program) that
// holds address are counted, refused and kept; null: from anywhere.
void HeapOnlyFrom(const void *address);
// Refuses the n-th armed request (1-based; 0: none), once or from then on;
// the count starts again.
void FailHeapRequest(uint64_t n, bool fromThenOn);
uint64_t HeapRequests();
// Blocks given out while armed and not freed since.
size_t HeapBlocksLeft();
void ForgetHeapBlocks();

} // namespace oa2::faulttest
