// SPDX-License-Identifier: Apache-2.0
// Sixteen-bit fields of the document, read from bytes in either order.
#pragma once

#include <cstdint>

namespace oa2 {

inline uint16_t ReadBe16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint16_t ReadLe16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[1] << 8 | p[0]);
}

} // namespace oa2
