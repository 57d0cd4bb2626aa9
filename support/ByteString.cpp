// SPDX-License-Identifier: Apache-2.0
// Byte string storage, assignment, appending, Horspool search and comparison.
#include "support/ByteString.h"

#include "support/Heap.h"

#include <cstring>

namespace oa2 {

// Keeps bytes in zero-filled heap blocks and searches them with a cached shift table. A capacity
// of zero means that no storage is owned. Assigning bytes takes a fresh block each time, while
// appending takes one only when the present block is full; if the heap gives none, both leave the
// string empty. Changing the content keeps the table, because it depends on the pattern alone.
void SearchTable::Reset()
{
    std::memset(patternCopy, 0, sizeof patternCopy);
    std::memset(shift, 0, sizeof shift);
    patternLength = NoTable;
}

ByteString::ByteString(const char *text)
{
    Init();
    Assign(text);
}

ByteString::ByteString(const void *bytes, int32_t count)
{
    Init();
    Assign(bytes, count);
}

void ByteString::Init()
{
    table.Reset();
    data = nullptr;
    capacity = 0;
    length = 0;
    notFound = NotFound;
}

void ByteString::Clear()
{
    if (capacity > 0)
        HeapFree(data);
    Init();
}

void ByteString::Assign(const char *text)
{
    Assign(text, text ? static_cast<int32_t>(std::strlen(text)) : 0);
}

void ByteString::Assign(const void *bytes, int32_t count)
{
    if (count < 0)
        count = 0;
    // The new storage is filled before the old is freed, since bytes may
    // lie inside the old storage.
    const int32_t grown = StorageFor(count);
    // StorageFor goes past the count, so at least one zero byte follows the assigned content: 0
    // and 255 bytes take 256, and 256 bytes take 512.
    auto *storage = static_cast<uint8_t *>(HeapAllocate(static_cast<std::size_t>(grown)));
    if (storage) {
        std::memset(storage, 0, static_cast<std::size_t>(grown));
        if (count > 0)
            std::memcpy(storage, bytes, static_cast<std::size_t>(count));
    }
    if (capacity > 0 && data)
        HeapFree(data);
    if (!storage) {
        Init();
        return;
    }
    data = storage;
    capacity = grown;
    length = count;
}

ByteString &ByteString::Assign(const ByteString &other)
{
    if (&other != this)
        Assign(other.data, other.length);
    return *this;
}

void ByteString::AppendGrowing(int32_t count, uint8_t byte)
{
    for (int32_t copy = 0; copy < count; ++copy) {
        if (length < capacity) {
            data[length++] = byte;
            continue;
        }
        // Here length equals capacity, so this adds exactly one step: 0 becomes 256, 256 becomes
        // 512.
        const int32_t grown = StorageFor(length);
        auto *storage = static_cast<uint8_t *>(HeapAllocate(static_cast<std::size_t>(grown)));
        if (!storage) {
            // The content so far is lost too, and the remaining copies are not appended.
            Clear();
            return;
        }
        std::memset(storage, 0, static_cast<std::size_t>(grown));
        if (length > 0)
            std::memcpy(storage, data, static_cast<std::size_t>(length));
        storage[length++] = byte;
        if (capacity > 0)
            HeapFree(data);
        data = storage;
        capacity = grown;
    }
}

void ByteString::BuildTable(const ByteString &pattern, int32_t tableBytes)
{
    // Shifts come from the first tableBytes bytes, the part of the pattern
    // the search aligns on; for the patterns of the format that is all of it.
    std::memset(table.shift, static_cast<uint8_t>(tableBytes), sizeof table.shift);
    // Later occurrences overwrite earlier ones, leaving the smaller shift. For "V3.0" the shifts
    // are V 3, 3 2 and . 1, and any other byte gets 4. The last pattern byte is left out, so no
    // shift is 0 and the search always advances.
    for (int32_t i = 0; i + 1 < tableBytes; ++i)
        table.shift[pattern.data[i]] = static_cast<uint8_t>(tableBytes - 1 - i);
    std::memset(table.patternCopy, 0, sizeof table.patternCopy);
    std::memcpy(table.patternCopy, pattern.data, static_cast<std::size_t>(tableBytes));
    table.patternLength = pattern.length;
}

int32_t ByteString::Find(const ByteString &pattern, int32_t start)
{
    const int32_t m = pattern.length;
    if (m < 1 || !pattern.data)
        return NotFound;
    // The cap keeps the largest shift within one byte; 256 would be stored as 0 and the search
    // would stand still.
    const int32_t k = m < SearchTable::MaxTablePattern ? m : SearchTable::MaxTablePattern;
    const bool tableFits = table.patternLength == m &&
                           std::memcmp(table.patternCopy, pattern.data, static_cast<std::size_t>(k)) == 0;
    if (!tableFits)
        BuildTable(pattern, k);

    if (start < 0 || start > length || !data)
        return NotFound;
    const uint8_t *h = data + start;
    // The last position, counted from start, where the whole pattern still fits: length 10, start
    // 2 and a 3-byte pattern give 5.
    const int32_t limit = length - start - m;
    if (limit < 0)
        return NotFound;
    int32_t pos = 0;
    for (;;) {
        if (h[pos] == pattern.data[0] && h[pos + m - 1] == pattern.data[m - 1] &&
            std::memcmp(h + pos, pattern.data, static_cast<std::size_t>(m)) == 0)
            return pos;
        // A pattern over 255 bytes is aligned on its first 255 and compared
        // over all of them above.
        pos += table.shift[h[pos + k - 1]];
        // Tested before the next round reads, so the comparison stays inside the string.
        if (pos > limit)
            return NotFound;
    }
}

int32_t ByteString::Compare(const ByteString &other) const
{
    // The other's length decides how much is compared, so swapping the operands can change the
    // answer: "OLE2" against "OLE" gives 0, "OLE" against "OLE2" gives -1. An empty other gives 0.
    const int32_t n = other.length;
    if (n <= 0)
        return 0;
    const int32_t own = length < n ? length : n;
    for (int32_t i = 0; i < own; ++i) {
        if (data[i] != other.data[i])
            return data[i] < other.data[i] ? -1 : 1;
    }
    // Fewer bytes than the other holds sort first.
    return own < n ? -1 : 0;
}

} // namespace oa2
