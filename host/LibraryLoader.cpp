// SPDX-License-Identifier: Apache-2.0
// The name map and the compound library's folder, over the library calls
// of host/SharedObject.h.
#include "host/LibraryLoader.h"

#include "host/SharedObject.h"

#include <cstdlib>
#include <cstring>

namespace oa2::host {

// Turns a library key into a path and opens it through shared_object. Open asks Resolve, which
// asks CompoundFolder, so the configured folder and the environment are consulted again on each
// open. The handle that Open returns is what ReaderEntry, Entry and Close work on, and the caller
// has to close it.
std::string LibraryLoader::CompoundFolder() const
{
    if (!compoundFolder_.empty())
        return compoundFolder_;
    if (const char *configured = std::getenv(kCompoundFolderVariable); configured && *configured)
        return configured;
    return folder_;
}

std::optional<std::string> LibraryLoader::Resolve(const char *key) const
{
    if (!key || std::strcmp(key, kCompoundKey) != 0)
        return std::nullopt;
    const std::string folder = CompoundFolder();
    // With no folder at all the bare file name is returned; Open then puts "./" before it.
    if (folder.empty())
        return std::string(kCompoundFile);
    return folder + "/" + kCompoundFile;
}

void *LibraryLoader::Open(const char *key, std::string &detail, bool *outOfMemory) const
{
    // Cleared first, so that the return for an unknown key also leaves a defined value.
    if (outOfMemory)
        *outOfMemory = false;
    std::optional<std::string> file = Resolve(key);
    if (!file) {
        detail = "unknown library name";
        return nullptr;
    }
    // A bare file name would make dlopen search the system paths.
    if (file->find('/') == std::string::npos)
        *file = "./" + *file;
    void *handle = shared_object::Open(*file, detail, outOfMemory);
    if (!handle)
        return nullptr;
    detail = *file;
    return handle;
}

void *LibraryLoader::ReaderEntry(void *handle, const char *name) const
{
    if (salvage_ && name && std::strcmp(name, OA2_CFB_ENTRY_NAME) == 0)
        return Entry(handle, OA2_CFB_SALVAGE_ENTRY_NAME);
    return Entry(handle, name);
}

void *LibraryLoader::Entry(void *handle, const char *name)
{
    // The linked-in shared_object::Entry dereferences the handle and passes the name to strcmp, so
    // nulls have to stop here.
    if (!handle || !name)
        return nullptr;
    return shared_object::Entry(handle, name);
}

void LibraryLoader::Close(void *handle)
{
    if (handle)
        shared_object::Close(handle);
}

} // namespace oa2::host
