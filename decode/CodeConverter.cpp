// SPDX-License-Identifier: Apache-2.0
// Field conversion for the header's text fields.
#include "decode/CodeConverter.h"

namespace oa2 {

void CodeConverter::ConvertString(uint8_t *output, uint32_t &count, const uint8_t *input, int32_t length)
{
    count = 0;
    const uint32_t total = length > 0 ? static_cast<uint32_t>(length) : 0u;
    for (uint32_t i = 0; i < total;) {
        // A lead byte in the last position pairs with trail 0, which no
        // two-byte code accepts: it gives the replacement unit and nothing
        // past the input is read.
        const uint32_t next = i + 1 < total ? input[i + 1] : 0u;
        uint16_t unit;
        const bool twoBytes = ConvertCharacter(static_cast<uint16_t>(uint32_t{input[i]} << 8 | next), unit);
        output[count] = static_cast<uint8_t>(unit);
        output[count + 1] = static_cast<uint8_t>(unit >> 8);
        count += 2;
        i += twoBytes ? 2 : 1;
    }
}

} // namespace oa2
