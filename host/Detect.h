// Tells the two OASYS layouts apart by a file's first bytes, never its name,
// names their MIME types, and checks a compound file for the OASYS stream
// list through the project's compound-file library.
#ifndef OA2_HOST_DETECT_H
#define OA2_HOST_DETECT_H

#include <oa2/cfb.h>
#include <oa2/records.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace oa2::host {

class LibraryLoader;

enum class Layout {
    None,    // neither mark: not an OASYS document
    Plain,   // starts with the file mark F1 10 80 00
    Compound // starts with the compound signature D0 CF 11 E0 A1 B1 1A E1
};

// The MIME types, one per layout, used by every command and file.
constexpr const char *kPlainMimeType = "application/x-oasys";
constexpr const char *kCompoundMimeType = "application/x-oasys-compound";
// What every compound file is; the compound type is a sub-class of it.
constexpr const char *kCompoundFileMimeType = "application/x-ole-storage";

// The bytes that decide the layout: the longer of the two marks.
constexpr std::size_t kLayoutBytes = 8;

// The layout of a file that starts with bytes[0..size).
Layout LayoutOf(const uint8_t *bytes, std::size_t size);
// Reads the first kLayoutBytes of the stream; leaves it at 0.
Layout LayoutOf(InputStream *stream);

const char *LayoutName(Layout layout);   // "plain", "compound", "none"
const char *MimeTypeOf(Layout layout);   // null for None
// For the reader's format text, which selects its reading path.
const char *FormatTextOf(Layout layout); // the plain text for None

// What a look into a compound file found.
enum class StreamListState {
    Present,    // the "OasysStreamFileList" stream opens
    Missing,    // the storage opens but holds no such stream
    BadStorage, // the compound-file library cannot open the storage
    Unchecked   // the compound-file library is not available
};

// Opens compound files with the compound-file library that lies beside the
// reader plug-in, to see whether they hold the stream list. One probe may
// serve several threads: each check uses a storage and an allocator of its
// own.
class StreamListProbe {
public:
    static constexpr const char *kStreamListName = "OasysStreamFileList";

    // Loads the library through loader; when that fails, every check
    // answers Unchecked and Problem() says why.
    explicit StreamListProbe(const LibraryLoader &loader);
    ~StreamListProbe();
    StreamListProbe(const StreamListProbe &) = delete;
    StreamListProbe &operator=(const StreamListProbe &) = delete;

    bool Available() const { return handle_ != nullptr; }
    const std::string &Problem() const { return problem_; }

    // Looks into the compound file behind stream; leaves the stream at 0.
    StreamListState Check(InputStream *stream) const;

private:
    void *handle_ = nullptr;
    OLEInterface table_{};
    std::string problem_;
};

} // namespace oa2::host

#endif
