// SPDX-License-Identifier: Apache-2.0
// Every block this library holds comes from the host's allocator through
// HostMemory, so the host's accounting sees all of it; HostArray is a table
// in such a block that gives it back when it goes.
#ifndef OA2_CFB_HOSTMEMORY_H
#define OA2_CFB_HOSTMEMORY_H

#include <oa2/records.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace oa2::cfb {

class HostMemory {
public:
    explicit HostMemory(AllocatorRecord *allocator) : allocator_(allocator) {}

    // Null when the host refuses, or when bytes is 0 or does not fit the
    // host's 32-bit size.
    void *Allocate(uint64_t bytes) const
    {
        if (bytes == 0 || bytes > UINT32_MAX)
            return nullptr;
        return allocator_->allocate(allocator_, uint32_t(bytes));
    }

    void Free(void *block) const
    {
        if (block)
            allocator_->free(allocator_, block);
    }

    // An object built in a host block (placement new), or null.
    template <typename T, typename... Args>
    T *Create(Args &&...args) const
    {
        void *block = Allocate(sizeof(T));
        return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
    }

    // Destroys an object from Create, gives its block back and clears the
    // owner's pointer.
    template <typename T>
    void Destroy(T *&object) const
    {
        if (!object)
            return;
        object->~T();
        Free(object);
        object = nullptr;
    }

private:
    AllocatorRecord *allocator_;
};

// A fixed-length table of plain values in one host block. An empty table
// holds no block.
template <typename T>
class HostArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    explicit HostArray(const HostMemory &memory) : memory_(memory) {}
    ~HostArray() { Reset(); }
    HostArray(const HostArray &) = delete;
    HostArray &operator=(const HostArray &) = delete;

    // Replaces the table with count uninitialised values; false (and empty)
    // when the host refuses.
    bool Allocate(uint32_t count)
    {
        Reset();
        if (count == 0)
            return true;
        data_ = static_cast<T *>(memory_.Allocate(uint64_t(count) * sizeof(T)));
        if (!data_)
            return false;
        count_ = count;
        return true;
    }

    bool AllocateZeroed(uint32_t count)
    {
        if (!Allocate(count))
            return false;
        if (count_)
            std::memset(static_cast<void *>(data_), 0, std::size_t(count_) * sizeof(T));
        return true;
    }

    void Reset()
    {
        memory_.Free(data_);
        data_ = nullptr;
        count_ = 0;
    }

    uint32_t Count() const { return count_; }
    T *Data() { return data_; }
    const T *Data() const { return data_; }
    T &operator[](uint32_t index) { return data_[index]; }
    const T &operator[](uint32_t index) const { return data_[index]; }

private:
    const HostMemory &memory_;
    T *data_ = nullptr;
    uint32_t count_ = 0;
};

// One bit per index, for following chains and trees without revisiting.
// Every walk clears the bits it set, so the map is all zero between walks.
class VisitMap {
public:
    explicit VisitMap(const HostMemory &memory) : bits_(memory) {}

    bool Allocate(uint32_t indexCount) { return bits_.AllocateZeroed(uint32_t((uint64_t(indexCount) + 7) / 8)); }

    bool Test(uint32_t index) const { return bits_[index >> 3] & (1u << (index & 7)); }
    void Set(uint32_t index) { bits_[index >> 3] = uint8_t(bits_[index >> 3] | (1u << (index & 7))); }
    void Clear(uint32_t index) { bits_[index >> 3] = uint8_t(bits_[index >> 3] & ~(1u << (index & 7))); }

private:
    HostArray<uint8_t> bits_;
};

} // namespace oa2::cfb

#endif
