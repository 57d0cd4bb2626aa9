// The one place a file's layout is judged: the two OASYS layouts told apart
// by a file's first bytes, never its name, with the name, MIME type and
// reader format text of each. Only the MIME type looks at the name: a
// compound document named *.oa3 has the type registered for .oa3 files.
#ifndef OA2_HOST_LAYOUT_H
#define OA2_HOST_LAYOUT_H

#include <oa2/records.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace oa2::host {

enum class Layout {
    None,    // neither mark: not an OASYS document
    Plain,   // starts with the file mark F1 10 80 00
    Compound // starts with the compound signature D0 CF 11 E0 A1 B1 1A E1
};

// The type registered for .oa2 files, used for both layouts by every
// command and file.
constexpr const char *kMimeType = "application/vnd.fujitsu.oasys2";
// The type registered for .oa3 files, the compound documents of the same
// word processor: what a compound document named so is reported as.
constexpr const char *kOa3MimeType = "application/vnd.fujitsu.oasys3";
// What every compound file is; the .oa3 type is a sub-class of it.
constexpr const char *kCompoundFileMimeType = "application/x-ole-storage";
// The file name ending that selects kOa3MimeType, in any letter case.
constexpr std::string_view kOa3Extension = ".oa3";

// Format texts handed to oa2InitDoc when the caller gives none: the first
// carries "OLE", the second neither "OLE" nor "V3.0".
constexpr const char *kCompoundFormatText = "oa2 document in an OLE compound file";
constexpr const char *kPlainFormatText = "oa2 document in a plain file";

// The bytes that decide the layout: the longer of the two marks.
constexpr std::size_t kLayoutBytes = 8;

// The layout of a file that starts with bytes[0..size).
Layout LayoutOf(const uint8_t *bytes, std::size_t size);
// Reads the first kLayoutBytes of the stream; leaves it at 0.
Layout LayoutOf(InputStream *stream);

const char *LayoutName(Layout layout); // "plain", "compound", "none"
// The bare type, for consumers that match on it; name is the document's
// file name, empty when there is none (standard input). Null for None.
const char *MimeTypeOf(Layout layout, std::string_view name = {});
// The type with the layout as a parameter, "TYPE; layout=plain", for the
// outputs that describe the document; empty for None.
std::string MimeTypeWithLayout(Layout layout, std::string_view name = {});
// For the reader's format text, which selects its reading path.
const char *FormatTextOf(Layout layout); // the plain text for None

} // namespace oa2::host

#endif
