// SPDX-License-Identifier: Apache-2.0
// Names as the reader passes them, decoded to UTF-16 units, and the
// format's case-insensitive comparison of names.
//
// The bytes come from the document's stream list. Valid UTF-8 (ASCII
// included) is decoded as UTF-8; anything else is taken as CP932, the code
// page of Japanese documents, and converted with iconv, opened and closed
// within the one call. Short CP932 text can be valid UTF-8 by chance (half-
// width ﾃｽ is C3 BD, UTF-8 for ý), so the caller may decode a non-ASCII name
// again as CP932 when its UTF-8 reading names nothing.
//
// Names compare as the compound format compares them: equal length, and
// equal units after simple uppercase folding. Folding covers ASCII, Latin-1,
// Latin Extended-A, Greek, basic Cyrillic and the full-width Latin letters;
// every other unit compares as it is.
#ifndef OA2_CFB_STREAMNAME_H
#define OA2_CFB_STREAMNAME_H

#include <cstdint>

namespace oa2::cfb {

uint16_t FoldCase(uint16_t unit);

bool SameName(const uint16_t *a, uint32_t aLength, const uint16_t *b, uint32_t bLength);

class StreamName {
public:
    // Longer names (in bytes) are refused; no stored name comes close.
    static constexpr uint32_t kMaxBytes = 1024;

    enum class Encoding {
        Utf8OrCp932, // UTF-8 when the bytes are valid UTF-8, else CP932
        Cp932
    };

    // False for a null, empty or over-long name, or one that the encoding
    // cannot decode.
    bool Decode(const char *bytes, Encoding encoding);

    const uint16_t *Units() const { return units_; }
    uint32_t Length() const { return length_; }
    // The name was decoded as UTF-8 and holds a byte above 0x7F.
    bool NonAsciiUtf8() const { return nonAsciiUtf8_; }

private:
    bool DecodeUtf8(const uint8_t *bytes, uint32_t count);
    bool DecodeCp932(const char *bytes, uint32_t count);

    // Neither decoding makes more units than there are bytes.
    uint16_t units_[kMaxBytes];
    uint32_t length_ = 0;
    bool nonAsciiUtf8_ = false;
};

} // namespace oa2::cfb

#endif
