// SPDX-License-Identifier: Apache-2.0
// Stream-list entries on the process heap, the merge sort that puts them
// back in the order read, and the suffix lookup.
#include "compound/StreamList.h"

#include "support/Heap.h"

#include <new>

namespace oa2 {

bool StreamList::Add(const uint8_t *name, int32_t length)
{
    void *block = HeapAllocate(sizeof(StreamListEntry));
    if (!block)
        return false;
    // The sequence is the count before it grows, and each entry goes in front, so names A, B, C
    // are linked as C2, B1, A0.
    auto *entry = new (block) StreamListEntry{count, ByteString(), head};
    entry->name.Assign(name, length);
    // A failed copy shows only in the stored length or a null buffer. The entry is not linked yet,
    // so dropping it leaves head and count as they were.
    if (entry->name.Length() != length || !entry->name.Data()) {
        entry->~StreamListEntry();
        HeapFree(entry);
        return false;
    }
    head = entry;
    ++count;
    return true;
}

StreamListEntry *StreamList::SortBySequence(StreamListEntry *list)
{
    if (!list || !list->next)
        return list;
    // Split after the middle entry: one pointer steps one entry while the
    // other steps two.
    StreamListEntry *middle = list;
    // Starting fast one entry ahead splits two entries into one and one; starting both at list
    // would leave the second half empty and the recursion endless.
    for (StreamListEntry *fast = list->next; fast && fast->next; fast = fast->next->next)
        middle = middle->next;
    StreamListEntry *second = middle->next;
    middle->next = nullptr;
    StreamListEntry *a = SortBySequence(list);
    StreamListEntry *b = SortBySequence(second);

    StreamListEntry merged{0, ByteString(), nullptr};
    StreamListEntry *tail = &merged;
    while (a && b) {
        // A reference to a or b itself, so advancing smaller below moves the head of the run it
        // was taken from.
        StreamListEntry *&smaller = a->sequence <= b->sequence ? a : b;
        tail->next = smaller;
        tail = smaller;
        smaller = smaller->next;
    }
    tail->next = a ? a : b;
    return merged.next;
}

ByteString **StreamList::BuildNameIndex()
{
    if (nameIndex || count == 0)
        return nameIndex;
    head = SortBySequence(head);
    nameIndex = static_cast<ByteString **>(HeapAllocate(sizeof(ByteString *) * static_cast<std::size_t>(count)));
    if (!nameIndex)
        return nullptr;
    int32_t i = 0;
    // The index points into the entries, so it is valid only until Release frees them.
    for (StreamListEntry *entry = head; entry; entry = entry->next)
        nameIndex[i++] = &entry->name;
    return nameIndex;
}

void StreamList::FindStreamName(const ByteString &suffix, ByteString &found)
{
    found.Clear();
    ByteString **index = BuildNameIndex();
    if (!index)
        return;
    for (int32_t i = 0; i < count; ++i) {
        ByteString &name = *index[i];
        // A match anywhere in the name counts, not just at its end: ".DOC" also finds "A.DOC2".
        if (name.Find(suffix, 0) != name.notFound) {
            found.Assign(name);
            return;
        }
    }
}

void StreamList::Release()
{
    while (head) {
        StreamListEntry *next = head->next;
        head->~StreamListEntry();
        HeapFree(head);
        head = next;
    }
    HeapFree(nameIndex);
    // With these reset, the list can be filled again: sequences restart at 0 and the next lookup
    // builds a new index.
    nameIndex = nullptr;
    count = 0;
}

} // namespace oa2
