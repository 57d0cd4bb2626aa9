// Layout marks and what each layout is called.
#include "host/Layout.h"

#include <algorithm>
#include <cstring>

namespace oa2::host {

namespace {

// Judges a file by comparing its opening bytes with two fixed marks, then turns the resulting
// Layout into names, MIME types and format text. The stream overload only gathers the bytes and
// hands them to the byte overload, so both judge by the same rule. MimeTypeWithLayout builds on
// MimeTypeOf, whose null for None becomes an empty string there.
constexpr uint8_t kPlainFileMark[4] = {0xF1, 0x10, 0x80, 0x00};
constexpr uint8_t kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
static_assert(sizeof kCompoundSignature == kLayoutBytes);

bool StartsWith(const uint8_t *bytes, std::size_t size, const uint8_t *mark, std::size_t markSize)
{
    // The size test comes before memcmp, so input shorter than the mark is a mismatch and is never
    // read past its end.
    return bytes && size >= markSize && std::memcmp(bytes, mark, markSize) == 0;
}

bool NamedOa3(std::string_view name)
{
    if (name.size() < kOa3Extension.size())
        return false;
    const std::string_view end = name.substr(name.size() - kOa3Extension.size());
    // Only the name's side is lowered, and only for ASCII letters, so kOa3Extension itself must
    // stay in lower case: "A.OA3" yields ".OA3", which compares as ".oa3".
    return std::equal(end.begin(), end.end(), kOa3Extension.begin(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; });
}

} // namespace

Layout LayoutOf(const uint8_t *bytes, std::size_t size)
{
    if (StartsWith(bytes, size, kPlainFileMark, sizeof kPlainFileMark))
        return Layout::Plain;
    if (StartsWith(bytes, size, kCompoundSignature, sizeof kCompoundSignature))
        return Layout::Compound;
    return Layout::None;
}

Layout LayoutOf(InputStream *stream)
{
    uint8_t first[kLayoutBytes] = {};
    int32_t got = 0;
    if (stream && stream->seek && stream->read && stream->seek(stream, 0, OA2_SEEK_START) == 1)
        got = stream->read(stream, first, int32_t(sizeof first));
    if (stream && stream->seek)
        stream->seek(stream, 0, OA2_SEEK_START);
    // A failed seek leaves got at 0 and a negative read result is raised to 0, so both end as
    // None. A file of just four bytes can still be Plain, while Compound needs all eight.
    return LayoutOf(first, std::size_t(std::max(got, 0)));
}

const char *LayoutName(Layout layout)
{
    switch (layout) {
    case Layout::Plain: return "plain";
    case Layout::Compound: return "compound";
    case Layout::None: break;
    }
    return "none";
}

const char *MimeTypeOf(Layout layout, std::string_view name)
{
    switch (layout) {
    case Layout::Plain: return kMimeType;
    case Layout::Compound: return NamedOa3(name) ? kOa3MimeType : kMimeType;
    case Layout::None: break;
    }
    return nullptr;
}

std::string MimeTypeWithLayout(Layout layout, std::string_view name)
{
    const char *type = MimeTypeOf(layout, name);
    return type ? std::string(type) + "; layout=" + LayoutName(layout) : std::string();
}

const char *FormatTextOf(Layout layout)
{
    return layout == Layout::Compound ? kCompoundFormatText : kPlainFormatText;
}

} // namespace oa2::host
