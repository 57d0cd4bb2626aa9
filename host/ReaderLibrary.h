// SPDX-License-Identifier: Apache-2.0
// The reader plug-in, opened with dlopen (or found linked in, see
// host/SharedObject.h), with its seven entry points resolved, and the
// loader for the libraries that lie beside it.
#ifndef OA2_HOST_READERLIBRARY_H
#define OA2_HOST_READERLIBRARY_H

#include <oa2/reader.h>

#include "host/LibraryLoader.h"

#include <memory>
#include <string>

namespace oa2::host {

// The seven exported names, each resolved by name.
struct ReaderEntryPoints {
    void (*getReaderInterface)(ReaderInterface *table) = nullptr;
    Oa2AllocateContextFn allocateContext = nullptr;
    Oa2FreeContextFn freeContext = nullptr;
    Oa2InitDocFn initDoc = nullptr;
    Oa2FillBufferFn fillBuffer = nullptr;
    Oa2UNICharSetFn uniCharSet = nullptr;
    Oa2GetSummaryInfoFn getSummaryInfo = nullptr;
};

class ReaderLibrary {
public:
    static constexpr const char *kFileName = "liboa2reader.so";
    // Names a plug-in file to use instead of the default.
    static constexpr const char *kPathVariable = "OA2_READER_LIBRARY";

    // Where the plug-in is looked for: $OA2_READER_LIBRARY when set and not
    // empty, else the installed plug-in folder (OA2_PLUGIN_DIR) of the tree
    // that the running program (in bin/) or the host library (in the
    // library folder) was installed in, when it holds the plug-in, else
    // <folder of the running program>/../lib/liboa2reader.so (the build
    // tree).
    static std::string DefaultPath();
    // The folder of the running program, from which the installed parts
    // are found; "." when it cannot be told.
    static std::string ProgramFolder();

    // Opens the plug-in at path (DefaultPath() when empty). Null on failure,
    // with a message naming the file and what is wrong: it cannot be loaded,
    // or an entry point is missing. outOfMemory, when given, says whether
    // it could not be loaded for want of memory.
    static std::unique_ptr<ReaderLibrary> Open(const std::string &path, std::string &error,
                                               bool *outOfMemory = nullptr);

    ~ReaderLibrary();
    ReaderLibrary(const ReaderLibrary &) = delete;
    ReaderLibrary &operator=(const ReaderLibrary &) = delete;

    const std::string &Path() const { return path_; }
    const ReaderEntryPoints &Entries() const { return entries_; }
    // Serves the reader's loadLibrary requests from the plug-in's folder.
    const LibraryLoader &Loader() const { return loader_; }
    // Every document run through this library in salvage mode
    // (LibraryLoader::SetSalvage); set before the first run, not during one.
    void SetSalvage(bool salvage) { loader_.SetSalvage(salvage); }

private:
    ReaderLibrary(void *handle, std::string path, const ReaderEntryPoints &entries);

    void *handle_;
    std::string path_;
    ReaderEntryPoints entries_;
    LibraryLoader loader_;
    void *compound_ = nullptr; // the compound-file library, kept loaded; may be null
};

} // namespace oa2::host

#endif
