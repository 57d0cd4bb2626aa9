// SPDX-License-Identifier: Apache-2.0
// The host's allocator and stream seek as the reader uses them, and the one
// pair of helpers that makes and releases every object kept between calls.
#pragma once

#include "reader/ReaderContext.h"

#include <cstdint>
#include <new>
#include <utility>

namespace oa2 {

// A block from the host, or null; any contents.
void *HostAllocate(ReaderContext *context, uint32_t size);
void HostFree(ReaderContext *context, void *block);

// Moves the stream's position; true when the stream's seek answered 1.
inline bool SeekStream(InputStream *stream, uint32_t offset, int32_t origin)
{
    return stream->seek(stream, offset, origin) == 1;
}

// Constructs a T in a block from the host; null when the host gives none.
template <class T, class... Args>
T *MakeHostObject(ReaderContext *context, Args &&...args)
{
    void *block = HostAllocate(context, static_cast<uint32_t>(sizeof(T)));
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

// Destroys the object, gives its block back and clears the owner's pointer.
template <class T>
void ReleaseHostObject(ReaderContext *context, T *&object)
{
    if (!object)
        return;
    object->~T();
    HostFree(context, object);
    object = nullptr;
}

} // namespace oa2
