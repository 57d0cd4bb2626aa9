// SPDX-License-Identifier: Apache-2.0
// Finding, opening and resolving the reader plug-in.
#include "host/ReaderLibrary.h"

#include "host/SharedObject.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace oa2::host {

namespace {

// Locates the reader plug-in, loads it and resolves its entry points, so that a ReaderLibrary is
// built only once all of them are found. Open takes the requested path or DefaultPath, runs
// Resolve for each name and passes the handle to the constructor, which also tries to load the
// compound-file library through its own loader. From then on the object owns both handles, and the
// destructor closes them.
std::string FolderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A slash at index 0 is the root folder itself, for which substr would give an empty string:
    // "/a.so" gives "/", "/lib/a.so" gives "/lib".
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

// The plug-in of the tree installed with folder (relative to the prefix) at
// place, or empty when place is not that folder of an installed tree.
std::string InstalledPlugin(const std::string &place, const std::string &folder)
{
    const std::string plugins = OA2_INSTALL_PLUGIN_DIR;
    const std::string suffix = "/" + folder;
    if (folder.empty() || folder.front() == '/' || place.size() <= suffix.size() ||
        place.compare(place.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    const std::string prefix = place.substr(0, place.size() - suffix.size());
    return (plugins.front() == '/' ? plugins : prefix + "/" + plugins) + "/" + ReaderLibrary::kFileName;
}

// The folder of the object this code is linked into: the shared host
// library, or the program when it is linked in.
std::string LibraryFolder()
{
#ifdef __EMSCRIPTEN__
    return ".";
#else
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&LibraryFolder), &info) == 0 || !info.dli_fname)
        return ".";
    char resolved[PATH_MAX];
    if (!::realpath(info.dli_fname, resolved))
        return ".";
    return FolderOf(resolved);
#endif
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
    const std::string program = ProgramFolder();
    // An installed tree: the prefix is what is left of the program's folder
    // (bin) or of the host library's folder without its configured install
    // folder, and the plug-in folder lies under it. The build tree has
    // everything in lib/ beside bin/.
    std::vector<std::string> installed;
    for (const auto &[place, folder] : {std::pair{program, std::string(OA2_INSTALL_BINDIR)},
                                        std::pair{LibraryFolder(), std::string(OA2_INSTALL_LIBDIR)}})
        if (std::string found = InstalledPlugin(place, folder); !found.empty())
            installed.push_back(found);
    for (const std::string &candidate : installed)
        if (::access(candidate.c_str(), F_OK) == 0)
            return candidate;
    const std::string built = program + "/../lib/" + kFileName;
    // Where nothing is found the message names where an installed program
    // expected it.
    if (::access(built.c_str(), F_OK) == 0 || installed.empty())
        return built;
    return installed.front();
}

std::unique_ptr<ReaderLibrary> ReaderLibrary::Open(const std::string &requested, std::string &error, bool *outOfMemory)
{
    if (outOfMemory)
        *outOfMemory = false;
    std::string path = requested.empty() ? DefaultPath() : requested;
    // A bare name would make dlopen search the system paths.
    if (path.find('/') == std::string::npos)
        path = "./" + path;
    std::string reason;
    void *handle = shared_object::Open(path, reason, outOfMemory);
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

// loader_ is built from path_, not from path, which has been moved from by then; this relies on
// path_ being declared before loader_.
ReaderLibrary::ReaderLibrary(void *handle, std::string path, const ReaderEntryPoints &entries)
    : handle_(handle), path_(std::move(path)), entries_(entries), loader_(FolderOf(path_))
{
    // The compound-file library stays loaded as long as the plug-in: each
    // document's own load and unload then only count references, and
    // documents in many threads never make the loader map or unmap it.
    std::string detail;
    // A failure here does not fail the construction: detail is dropped, compound_ stays null and
    // the destructor skips it.
    compound_ = loader_.Open(LibraryLoader::kCompoundKey, detail);
}

ReaderLibrary::~ReaderLibrary()
{
    if (compound_)
        LibraryLoader::Close(compound_);
    shared_object::Close(handle_);
}

} // namespace oa2::host
