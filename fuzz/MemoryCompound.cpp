// SPDX-License-Identifier: Apache-2.0
// The in-memory compound library's six operations.
#include "fuzz/MemoryCompound.h"

#include "fuzz/Finding.h"
#include "host/MemoryStream.h"

#include <cstring>
#include <new>

namespace oa2::fuzz {

namespace {

// Answers compound-file calls from the parts of a split input held in memory. Serve records the
// parts and the expected base stream in one shared static; GetInterface then hands out a table of
// functions that read it. A reader opens a storage, opens a stream in it by name, fetches that
// stream and closes both. Storage and stream blocks come from the allocator given to OpenStorage,
// so a refused allocation shows up as a failed open.
constexpr char kListName[] = "OasysStreamFileList";
constexpr std::size_t kSuffixBytes = 4;
// Indexed by PartIndex, so the order must follow that enum; PartFor starts at PartFmt and never
// compares the list's entry.
constexpr char kSuffixes[PartCount][kSuffixBytes + 1] = {"", ".FMT", ".GRP", ".DOC"};
// One past the last valid index, so it must be ruled out before it indexes the parts.
constexpr std::size_t kNoPart = PartCount;

// What Serve set: one document's parts.
struct Served {
    InputParts parts;
    InputStream *base = nullptr;
};
// Holds pointers to the input's bytes and not the bytes, and is shared by every storage opened
// until the next Serve.
Served served;

struct Storage {
    AllocatorRecord *allocator;
    InputStream *base;
    host::MemoryStream *open; // a host block, or null
    std::size_t openPart;
};

std::size_t PartFor(const char *name)
{
    if (std::strcmp(name, kListName) == 0)
        return PartList;
    // Keeps name + length - kSuffixBytes from pointing before the name. For "DOC1.FMT" the length
    // is 8, and the four bytes from offset 4 select PartFmt.
    const std::size_t length = std::strlen(name);
    if (length < kSuffixBytes)
        return kNoPart;
    for (std::size_t index = PartFmt; index < PartCount; ++index)
        if (std::memcmp(name + length - kSuffixBytes, kSuffixes[index], kSuffixBytes) == 0)
            return index;
    return kNoPart;
}

Storage *StorageOf(void *root, const char *operation)
{
    OA2_FUZZ_CHECK(root, "%s with a null storage", operation);
    return static_cast<Storage *>(root);
}

void CloseOpen(Storage *storage)
{
    if (!storage->open)
        return;
    // The object was built by placement new in an allocator block, so its destructor runs by hand
    // before the block goes back to that same allocator.
    storage->open->~MemoryStream();
    storage->allocator->free(storage->allocator, storage->open);
    storage->open = nullptr;
    storage->openPart = kNoPart;
}

void *OpenStorage(InputStream *base, AllocatorRecord *allocator)
{
    OA2_FUZZ_CHECK(base == served.base, "OpenStorage on a stream other than the document's");
    OA2_FUZZ_CHECK(allocator && allocator->allocate && allocator->free, "OpenStorage without an allocator");
    void *block = allocator->allocate(allocator, sizeof(Storage));
    return block ? new (block) Storage{allocator, base, nullptr, kNoPart} : nullptr;
}

int32_t OpenStream(void *root, const char *name)
{
    Storage *storage = StorageOf(root, "OpenStream");
    OA2_FUZZ_CHECK(name, "OpenStream without a name");
    // Comes before the lookup, so an open that fails, for an unknown name, an absent part or a
    // refused allocation, also leaves no stream open.
    CloseOpen(storage);
    const std::size_t index = PartFor(name);
    if (index == kNoPart || !served.parts.part[index].present)
        return 0;
    void *block = storage->allocator->allocate(storage->allocator, sizeof(host::MemoryStream));
    if (!block)
        return 0;
    const InputPart &part = served.parts.part[index];
    storage->open = new (block) host::MemoryStream(part.data, part.size);
    storage->openPart = index;
    return 1;
}

int32_t CloseStorage(void *root)
{
    Storage *storage = StorageOf(root, "CloseStorage");
    CloseOpen(storage);
    // Copied out first, because the record that holds the pointer lies in the block about to be
    // freed.
    AllocatorRecord *allocator = storage->allocator;
    storage->~Storage();
    allocator->free(allocator, storage);
    return 1;
}

int32_t CloseStream(void *root, const char *name)
{
    Storage *storage = StorageOf(root, "CloseStream");
    OA2_FUZZ_CHECK(name, "CloseStream without a name");
    // Compares parts, not spellings: a stream opened as "A.FMT" also closes under "B.FMT". A name
    // for another part returns 0 and leaves the open stream alone.
    if (!storage->open || PartFor(name) != storage->openPart)
        return 0;
    CloseOpen(storage);
    return 1;
}

InputStream *GetStream(void *root)
{
    Storage *storage = StorageOf(root, "GetStream");
    return storage->open ? storage->open->Stream() : nullptr;
}

InputStream *GetBaseStream(void *root)
{
    return StorageOf(root, "GetBaseStream")->base;
}

} // namespace

void MemoryCompound::Serve(const InputParts &parts, InputStream *base)
{
    served.parts = parts;
    served.base = base;
}

int32_t MemoryCompound::GetInterface(OLEInterface *table)
{
    OA2_FUZZ_CHECK(table, "GetOLEInterface without a table");
    std::memset(table, 0, sizeof *table);
    table->OpenStorage = OpenStorage;
    table->OpenStream = OpenStream;
    table->CloseStorage = CloseStorage;
    table->CloseStream = CloseStream;
    table->GetStream = GetStream;
    table->GetBaseStream = GetBaseStream;
    return 1;
}

} // namespace oa2::fuzz
