// SPDX-License-Identifier: Apache-2.0
// Hexadecimal text fields inside the document text: leading white space
// skipped, a sign and a 0x prefix accepted, digits up to the first
// non-digit; a minus sign negates the value modulo 2^32.
#pragma once

#include <cstdint>

namespace oa2 {

// Converts exactly count characters. Without a hexadecimal digit the value
// is left unchanged and the result is false.
bool ReadHexField(const uint8_t *characters, uint32_t count, uint32_t &value);

// A six-character colour field gives 0xRRGGBB; the token layout wants
// 0x00BBGGRR. A field with a sign can come out negative: its high byte is
// dropped, since a colour has none.
inline uint32_t SwapColour(uint32_t rgb)
{
    return (rgb & 0x0000FF00u) | (rgb & 0xFFu) << 16 | (rgb >> 16 & 0xFFu);
}

} // namespace oa2
