// SPDX-License-Identifier: Apache-2.0
// Reading a hexadecimal field over a fixed run of characters.
#include "translate/HexField.h"

namespace oa2 {

namespace {
int HexDigit(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsSpace(uint8_t c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
} // namespace

bool ReadHexField(const uint8_t *characters, uint32_t count, uint32_t &value)
{
    uint32_t i = 0;
    while (i < count && IsSpace(characters[i]))
        ++i;
    bool negative = false;
    if (i < count && (characters[i] == '+' || characters[i] == '-')) {
        negative = characters[i] == '-';
        ++i;
    }
    // "0x" is a prefix only when a digit follows; "0" alone is the value 0.
    if (i + 2 < count && characters[i] == '0' && (characters[i + 1] == 'x' || characters[i + 1] == 'X') &&
        HexDigit(characters[i + 2]) >= 0)
        i += 2;
    uint32_t result = 0;
    bool digits = false;
    for (; i < count; ++i) {
        const int digit = HexDigit(characters[i]);
        if (digit < 0)
            break;
        result = result << 4 | static_cast<uint32_t>(digit);
        digits = true;
    }
    if (!digits)
        return false;
    value = negative ? 0u - result : result;
    return true;
}

} // namespace oa2
