// SPDX-License-Identifier: Apache-2.0
// Loads the libraries a reader may ask its host for. The reader names a
// library by a fixed key; the loader maps each known key to a file of this
// project and refuses every other name, so no path taken from a document is
// ever opened. The compound-file library is taken from the plug-in's folder,
// or from a folder the host is configured with.
#ifndef OA2_HOST_LIBRARYLOADER_H
#define OA2_HOST_LIBRARYLOADER_H

#include <oa2/cfb.h>

#include <optional>
#include <string>

namespace oa2::host {

class LibraryLoader {
public:
    // The key the reader uses for the compound-file library, and the file
    // that serves it.
    static constexpr const char *kCompoundKey = OA2_CFB_LIBRARY_NAME;
    static constexpr const char *kCompoundFile = OA2_CFB_FILE_NAME;
    // Names the folder to take the compound-file library from.
    static constexpr const char *kCompoundFolderVariable = "OA2_CFB_DIRECTORY";

    // folder holds the libraries, normally the plug-in's own folder;
    // compoundFolder, when not empty, holds the compound-file library instead.
    explicit LibraryLoader(std::string folder, std::string compoundFolder = {})
        : folder_(std::move(folder)), compoundFolder_(std::move(compoundFolder))
    {
    }

    const std::string &Folder() const { return folder_; }

    void SetCompoundFolder(std::string folder) { compoundFolder_ = std::move(folder); }

    // Where the compound-file library is loaded from: the folder configured
    // here, else $OA2_CFB_DIRECTORY when set and not empty, else Folder().
    std::string CompoundFolder() const;

    // The file a key stands for, or nothing for an unknown key. Keys match
    // exactly, case included.
    std::optional<std::string> Resolve(const char *key) const;

    // Opens the library behind key. Null on failure, with the reason in
    // detail; on success detail names the file opened. outOfMemory, when
    // given, says whether the failure was the loader's want of memory.
    void *Open(const char *key, std::string &detail, bool *outOfMemory = nullptr) const;

    // Salvage mode: the reader's request for the compound-file library's
    // table is answered with the library's salvage table, which opens the
    // streams of a damaged file as far as they can be read.
    void SetSalvage(bool salvage) { salvage_ = salvage; }
    bool Salvage() const { return salvage_; }

    // The entry point the reader gets for name from a library this loader
    // opened: Entry, but in salvage mode the salvage table's in place of
    // the compound-file library's table.
    void *ReaderEntry(void *handle, const char *name) const;

    // The library's entry point and its closing (host/SharedObject.h).
    static void *Entry(void *handle, const char *name);
    static void Close(void *handle);

private:
    std::string folder_;
    std::string compoundFolder_; // empty: not configured
    bool salvage_ = false;
};

} // namespace oa2::host

#endif
