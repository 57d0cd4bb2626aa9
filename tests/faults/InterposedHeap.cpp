// SPDX-License-Identifier: Apache-2.0
// A malloc for the whole process that can refuse its k-th request, counting
// only while armed (and, when asked, only the requests of one object), and
// that keeps the blocks it gave out so a test can see what is left. It replaces the C library's allocator by
// interposition, so it reaches the plug-in's and the compound-file library's
// heap use (glibc's iconv included); it cannot run under a sanitizer.
#include "tests/faults/InterposedHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <dlfcn.h>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);
}

namespace {

bool armed = false;
const void *onlyFrom = nullptr; // the base of the object whose requests count; null: all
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

const void *ObjectOf(const void *address)
{
    Dl_info info{};
    return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

// Whether a request from caller counts.
bool Counted(const void *caller)
{
    return armed && (!onlyFrom || ObjectOf(caller) == onlyFrom);
}

bool Refuse(const void *caller)
{
    if (!Counted(caller))
        return false;
    ++requests;
    return failAt && (requests == failAt || (failFromThenOn && requests > failAt));
}

} // namespace

extern "C" {

void *malloc(size_t size)
{
    const void *caller = __builtin_return_address(0);
    if (Refuse(caller))
        return nullptr;
    void *block = __libc_malloc(size);
    if (Counted(caller))
        Track(block);
    return block;
}

void *calloc(size_t count, size_t size)
{
    const void *caller = __builtin_return_address(0);
    if (Refuse(caller))
        return nullptr;
    void *block = __libc_calloc(count, size);
    if (Counted(caller))
        Track(block);
    return block;
}

void *realloc(void *block, size_t size)
{
    const void *caller = __builtin_return_address(0);
    if (Refuse(caller))
        return nullptr;
    Untrack(block);
    void *moved = __libc_realloc(block, size);
    if (Counted(caller))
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

void HeapOnlyFrom(const void *address)
{
    onlyFrom = address ? ObjectOf(address) : nullptr;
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
