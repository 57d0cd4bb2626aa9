// SPDX-License-Identifier: Apache-2.0
// host/SharedObject.h for a build with the plug-in and the compound-file
// library linked into the program (WebAssembly, which has no dynamic
// loader): each library is a table of its exported entry points, found by
// the last component of the path the loader asks for, so the same names
// and the same refusals hold as with files.
#include "host/SharedObject.h"

#include "host/ReaderLibrary.h"

#include <oa2/cfb.h>
#include <oa2/reader.h>

#include <cstring>
#include <iterator>

// The compound-file library's exports, as cfb/EntryPoints.cpp defines them.
extern "C" {
int32_t GetOLEInterface(OLEInterface *table);
int32_t GetOLEInterfaceSalvage(OLEInterface *table);
int32_t FindStreamBreak(InputStream *base, AllocatorRecord *allocator, const char *name, uint32_t *sector,
                        uint32_t *offset);
}

namespace oa2::host::shared_object {

namespace {

struct LinkedEntry {
    const char *name;
    void *address;
};

struct LinkedLibrary {
    const char *file;
    const LinkedEntry *entries;
    std::size_t count;
};

template <typename Fn>
void *Address(Fn *function)
{
    return reinterpret_cast<void *>(function);
}

const LinkedEntry kReaderEntries[] = {
    {"oa2GetReaderInterface", Address(oa2GetReaderInterface)},
    {"oa2AllocateContext", Address(oa2AllocateContext)},
    {"oa2FreeContext", Address(oa2FreeContext)},
    {"oa2InitDoc", Address(oa2InitDoc)},
    {"oa2FillBuffer", Address(oa2FillBuffer)},
    {"oa2UNICharSet", Address(oa2UNICharSet)},
    {"oa2GetSummaryInfo", Address(oa2GetSummaryInfo)},
};

const LinkedEntry kCompoundEntries[] = {
    {OA2_CFB_ENTRY_NAME, Address(GetOLEInterface)},
    {OA2_CFB_SALVAGE_ENTRY_NAME, Address(GetOLEInterfaceSalvage)},
    {OA2_CFB_FIND_BREAK_NAME, Address(FindStreamBreak)},
};

const LinkedLibrary kLibraries[] = {
    {ReaderLibrary::kFileName, kReaderEntries, std::size(kReaderEntries)},
    {OA2_CFB_FILE_NAME, kCompoundEntries, std::size(kCompoundEntries)},
};

} // namespace

void *Open(const std::string &path, std::string &error, bool *outOfMemory)
{
    if (outOfMemory)
        *outOfMemory = false;
    const std::size_t slash = path.rfind('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const LinkedLibrary &library : kLibraries)
        if (file == library.file)
            return const_cast<LinkedLibrary *>(&library);
    error = file + " is not linked into this program";
    return nullptr;
}

void *Entry(void *handle, const char *name)
{
    const auto *library = static_cast<const LinkedLibrary *>(handle);
    for (std::size_t i = 0; i < library->count; ++i)
        if (std::strcmp(library->entries[i].name, name) == 0)
            return library->entries[i].address;
    return nullptr;
}

void Close(void *)
{
}

} // namespace oa2::host::shared_object
