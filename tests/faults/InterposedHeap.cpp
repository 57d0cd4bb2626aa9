// SPDX-License-Identifier: Apache-2.0
// A malloc for the whole process that can refuse its k-th request, counting
// only while armed, and that keeps the blocks it gave out while armed so a
// test can see what is left. It replaces the C library's allocator by
// interposition, so it reaches the plug-in's and the compound-file library's
// heap use (glibc's iconv included); it cannot run under a sanitizer.
#include "tests/faults/InterposedHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);
}

namespace {

bool armed = false;
uint64_t requests = 0;
uint64_t failAt = 0; // the request that fails; 0: none
bool failFromThenOn = false;

// Blocks given out while armed and not yet freed: open addressing, no
// allocation of its own.
constexpr size_t kSlots = 1 << 16;
void *tracked[kSlots];
size_t trackedCount = 0;

size_t SlotOf(void *block)
{
    return (reinterpret_cast<uintptr_t>(block) >> 4) * 2654435761u % kSlots;
}

void Track(void *block)
{
    if (!block || trackedCount + 1 >= kSlots)
        return;
    size_t slot = SlotOf(block);
    while (tracked[slot])
        slot = (slot + 1) % kSlots;
    tracked[slot] = block;
    ++trackedCount;
}

void Untrack(void *block)
{
    if (!block || trackedCount == 0)
        return;
    for (size_t slot = SlotOf(block), n = 0; n < kSlots && tracked[slot]; slot = (slot + 1) % kSlots, ++n) {
        if (tracked[slot] == block) {
            // Remove and put back the rest of the cluster.
            tracked[slot] = nullptr;
            --trackedCount;
            for (size_t next = (slot + 1) % kSlots; tracked[next]; next = (next + 1) % kSlots) {
                void *moved = tracked[next];
                tracked[next] = nullptr;
                --trackedCount;
                Track(moved);
            }
            return;
        }
    }
}

bool Refuse()
{
    if (!armed)
        return false;
    ++requests;
    return failAt && (requests == failAt || (failFromThenOn && requests > failAt));
}

} // namespace

extern "C" {

void *malloc(size_t size)
{
    if (Refuse())
        return nullptr;
    void *block = __libc_malloc(size);
    if (armed)
        Track(block);
    return block;
}

void *calloc(size_t count, size_t size)
{
    if (Refuse())
        return nullptr;
    void *block = __libc_calloc(count, size);
    if (armed)
        Track(block);
    return block;
}

void *realloc(void *block, size_t size)
{
    if (Refuse())
        return nullptr;
    Untrack(block);
    void *moved = __libc_realloc(block, size);
    if (armed)
        Track(moved ? moved : block);
    return moved;
}

void free(void *block)
{
    Untrack(block);
    __libc_free(block);
}

} // extern "C"

namespace oa2::faulttest {

void ArmHeap(bool on)
{
    armed = on;
}

void FailHeapRequest(uint64_t n, bool fromThenOn)
{
    requests = 0;
    failAt = n;
    failFromThenOn = fromThenOn;
}

uint64_t HeapRequests()
{
    return requests;
}
size_t HeapBlocksLeft()
{
    return trackedCount;
}
void ForgetHeapBlocks()
{
    std::memset(tracked, 0, sizeof tracked);
    trackedCount = 0;
}

} // namespace oa2::faulttest
