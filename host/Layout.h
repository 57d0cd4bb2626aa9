// SPDX-License-Identifier: Apache-2.0
// The one place a file's layout is judged: the two OASYS layouts told apart
// by a file's first bytes, never its name, with the name, MIME type and
// reader format text of each.
#ifndef OA2_HOST_LAYOUT_H
#define OA2_HOST_LAYOUT_H

#include <oa2/records.h>

#include <cstddef>
#include <cstdint>

namespace oa2::host {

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
const char *MimeTypeOf(Layout layout); // null for None
// For the reader's format text, which selects its reading path.
const char *FormatTextOf(Layout layout); // the plain text for None

} // namespace oa2::host

#endif
