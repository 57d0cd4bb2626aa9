// Loads the libraries a reader may ask its host for. The reader names a
// library by a fixed key; the loader maps each known key to a file of this
// project in one folder and refuses every other name, so no path taken from
// a document is ever opened.
#ifndef OA2_HOST_LIBRARYLOADER_H
#define OA2_HOST_LIBRARYLOADER_H

#include <optional>
#include <string>

namespace oa2::host {

class LibraryLoader {
public:
    // The key the reader uses for the compound-file library, and the file
    // that serves it.
    static constexpr const char *kCompoundKey = "diveveri.dll";
    static constexpr const char *kCompoundFile = "liboa2cfb.so";

    // folder holds the libraries, normally the plug-in's own folder.
    explicit LibraryLoader(std::string folder) : folder_(std::move(folder)) {}

    const std::string &Folder() const { return folder_; }

    // The file a key stands for, or nothing for an unknown key. Keys match
    // exactly, case included.
    std::optional<std::string> Resolve(const char *key) const;

    // Opens the library behind key. Null on failure, with the reason in
    // detail; on success detail names the file opened.
    void *Open(const char *key, std::string &detail) const;

    static void *Entry(void *handle, const char *name); // dlsym
    static void Close(void *handle);                    // dlclose

private:
    std::string folder_;
};

} // namespace oa2::host

#endif
