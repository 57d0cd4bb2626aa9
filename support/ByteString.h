// SPDX-License-Identifier: Apache-2.0
// The one string and buffer type of the reader: bytes, not characters.
// Storage comes from the process heap in steps of 256 bytes, and Find is a
// Horspool search whose shift table lives in the searched string, so that
// searching one string again and again for one marker builds no table twice.
#pragma once

#include <cstdint>

namespace oa2 {

// The shift table of the last search made in a string.
struct SearchTable {
    enum : int32_t { CopySize = 256, MaxTablePattern = 255, NoTable = -1 };
    uint8_t patternCopy[CopySize]; // the first bytes, at most 255, of the pattern
    uint8_t shift[256];            // one 8-bit shift for each byte value
    int32_t patternLength;         // the pattern the table was built for, or NoTable

    void Reset();
};

class ByteString {
public:
    enum : int32_t { StorageStep = 256, NotFound = -1 };

    ByteString() { Init(); }
    explicit ByteString(const char *text);
    ByteString(const void *bytes, int32_t count);
    ~ByteString() { Clear(); }
    ByteString(const ByteString &) = delete;
    ByteString &operator=(const ByteString &) = delete;

    // Sets the empty state without releasing anything.
    void Init();
    // Releases the storage, then the empty state.
    void Clear();

    void Assign(const char *text);
    void Assign(const void *bytes, int32_t count);
    ByteString &Assign(const ByteString &other);
    // Appends the byte count times; on a failed allocation the string is
    // empty. One byte into room already there is the per-character path of
    // the pending text run, so it stays inline.
    void AppendRepeated(int32_t count, uint8_t byte)
    {
        if (count == 1 && length < capacity) {
            data[length++] = byte;
            return;
        }
        AppendGrowing(count, byte);
    }

    // Offset of the first match counted from start, or NotFound. An empty
    // pattern matches nothing.
    int32_t Find(const ByteString &pattern, int32_t start);
    // 0, -1 or +1 over the other's length, bytes taken unsigned.
    int32_t Compare(const ByteString &other) const;

    // Appends two bytes, growing as AppendRepeated would: the pending text
    // run's one call per character.
    void AppendPair(uint8_t first, uint8_t second)
    {
        if (length + 2 <= capacity) {
            // Through a local pointer, so the byte stores do not make the
            // compiler reload the members.
            uint8_t *at = data + length;
            at[0] = first;
            at[1] = second;
            length += 2;
            return;
        }
        AppendRepeated(1, first);
        AppendRepeated(1, second);
    }

    // Empties the string and keeps its storage for the next content.
    void Truncate() { length = 0; }
    // For bytes written through Data() into room already there: count, at
    // most Capacity(), becomes the length.
    void SetLength(int32_t count) { length = count; }

    bool IsEmpty() const { return length < 1; }
    const uint8_t *Data() const { return data; }
    uint8_t *Data() { return data; }
    int32_t Length() const { return length; }
    int32_t Capacity() const { return capacity; }

    int32_t notFound; // always NotFound; callers compare Find's result with it

private:
    static int32_t StorageFor(int32_t count) { return (count / StorageStep + 1) * StorageStep; }
    void AppendGrowing(int32_t count, uint8_t byte);
    void BuildTable(const ByteString &pattern, int32_t tableBytes);

    SearchTable table;
    uint8_t *data;    // null when the string has no storage
    int32_t capacity; // 0, or a multiple of 256
    int32_t length;
};

} // namespace oa2
