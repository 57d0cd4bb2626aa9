// SPDX-License-Identifier: Apache-2.0
// Finding, opening and resolving the reader plug-in.
#include "host/ReaderLibrary.h"

#include "host/SharedObject.h"

#include <cstdlib>
#include <limits.h>
#include <unistd.h>

namespace oa2::host {

namespace {

std::string FolderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

template <typename Fn>
bool Resolve(void *handle, const char *name, Fn &slot, std::string &missing)
{
    void *address = shared_object::Entry(handle, name);
    if (!address) {
        if (!missing.empty())
            missing += ", ";
        missing += name;
        return false;
    }
    slot = reinterpret_cast<Fn>(address);
    return true;
}

} // namespace

std::string ReaderLibrary::ProgramFolder()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return ".";
    return FolderOf(std::string(buffer, std::size_t(length)));
}

std::string ReaderLibrary::DefaultPath()
{
    if (const char *overridden = std::getenv(kPathVariable); overridden && *overridden)
        return overridden;
    const std::string folder = ProgramFolder();
    // The installed plug-in folder, absolute or from the program's folder;
    // failing that the build tree, where everything lies in lib/.
    const std::string installed = OA2_PLUGIN_FROM_BINDIR;
    const std::string candidate =
        (!installed.empty() && installed.front() == '/' ? installed : folder + "/" + installed) + "/" + kFileName;
    if (::access(candidate.c_str(), F_OK) == 0)
        return candidate;
    return folder + "/../lib/" + kFileName;
}

std::unique_ptr<ReaderLibrary> ReaderLibrary::Open(const std::string &requested, std::string &error)
{
    std::string path = requested.empty() ? DefaultPath() : requested;
    // A bare name would make dlopen search the system paths.
    if (path.find('/') == std::string::npos)
        path = "./" + path;
    std::string reason;
    void *handle = shared_object::Open(path, reason);
    if (!handle) {
        error = "reader library " + path + " cannot be loaded: " + reason;
        return nullptr;
    }
    ReaderEntryPoints entries;
    std::string missing;
    bool complete = true;
    complete &= Resolve(handle, "oa2GetReaderInterface", entries.getReaderInterface, missing);
    complete &= Resolve(handle, "oa2AllocateContext", entries.allocateContext, missing);
    complete &= Resolve(handle, "oa2FreeContext", entries.freeContext, missing);
    complete &= Resolve(handle, "oa2InitDoc", entries.initDoc, missing);
    complete &= Resolve(handle, "oa2FillBuffer", entries.fillBuffer, missing);
    complete &= Resolve(handle, "oa2UNICharSet", entries.uniCharSet, missing);
    complete &= Resolve(handle, "oa2GetSummaryInfo", entries.getSummaryInfo, missing);
    if (!complete) {
        shared_object::Close(handle);
        error = "reader library " + path + " lacks the entry point" +
                (missing.find(',') == std::string::npos ? " " : "s ") + missing;
        return nullptr;
    }
    return std::unique_ptr<ReaderLibrary>(new ReaderLibrary(handle, path, entries));
}

ReaderLibrary::ReaderLibrary(void *handle, std::string path, const ReaderEntryPoints &entries)
    : handle_(handle), path_(std::move(path)), entries_(entries), loader_(FolderOf(path_))
{
    // The compound-file library stays loaded as long as the plug-in: each
    // document's own load and unload then only count references, and
    // documents in many threads never make the loader map or unmap it.
    std::string detail;
    compound_ = loader_.Open(LibraryLoader::kCompoundKey, detail);
}

ReaderLibrary::~ReaderLibrary()
{
    if (compound_)
        LibraryLoader::Close(compound_);
    shared_object::Close(handle_);
}

} // namespace oa2::host
