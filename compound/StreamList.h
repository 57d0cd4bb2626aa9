// SPDX-License-Identifier: Apache-2.0
// The names a compound file's stream list declares, in the order read, and
// their lookup by a suffix such as ".DOC".
#pragma once

#include "support/ByteString.h"

#include <cstdint>

namespace oa2 {

struct StreamListEntry {
    int32_t sequence; // 0 for the first name read, then 1, 2, ...
    ByteString name;
    StreamListEntry *next;
};

class StreamList {
public:
    StreamList() : head(nullptr), nameIndex(nullptr), count(0) {}
    ~StreamList() { Release(); }
    StreamList(const StreamList &) = delete;
    StreamList &operator=(const StreamList &) = delete;

    // Puts a copy of the name in front; false when the heap gives no room.
    bool Add(const uint8_t *name, int32_t length);
    // The names in the order read, built on the first lookup; null when it
    // cannot be allocated (every lookup then finds nothing).
    ByteString **BuildNameIndex();
    // Copies into found the first name, in the order read, that contains
    // suffix; found is left empty when none does.
    void FindStreamName(const ByteString &suffix, ByteString &found);
    // Frees the entries with their names and the index.
    void Release();

    int32_t Count() const { return count; }

private:
    static StreamListEntry *SortBySequence(StreamListEntry *list);

    StreamListEntry *head;  // the name read last comes first until sorted
    ByteString **nameIndex; // the entries' names in ascending sequence
    int32_t count;
};

} // namespace oa2
