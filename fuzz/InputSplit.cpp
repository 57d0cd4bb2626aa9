// SPDX-License-Identifier: Apache-2.0
// The length-prefixed split of a fuzz input.
#include "fuzz/InputSplit.h"

#include <stdexcept>

namespace oa2::fuzz {

// Turns one flat byte input into four stream parts and back, with a 16-bit little-endian length
// before each of the first three. SplitInput copies nothing: its parts point into the caller's
// buffer, which must outlive them. JoinInput writes the same layout, so splitting its result gives
// the same streams again.
InputParts SplitInput(const uint8_t *data, std::size_t size)
{
    InputParts parts;
    std::size_t at = 0;
    for (std::size_t index = PartList; index < PartDoc; ++index) {
        uint16_t length = 0;
        if (at < size)
            length = data[at++];
        if (at < size)
            length = uint16_t(length | data[at++] << 8);
        InputPart &part = parts.part[index];
        if (length == kAbsentPart)
            continue;
        part.present = true;
        part.data = data + at;
        // Cuts a length that runs past the end: for the four bytes 05 00 61 62 the list claims 5
        // bytes but gets the 2 left, and the later parts are present with size 0. As at never
        // passes size, size - at cannot wrap.
        part.size = length < size - at ? length : size - at;
        at += part.size;
    }
    parts.part[PartDoc] = {data + at, size - at, true};
    return parts;
}

std::vector<uint8_t> JoinInput(const PartBytes &list, const PartBytes &fmt, const PartBytes &grp,
                               const std::vector<uint8_t> &doc)
{
    std::vector<uint8_t> out;
    for (const PartBytes *part : {&list, &fmt, &grp}) {
        if (!*part) {
            out.push_back(uint8_t(kAbsentPart));
            out.push_back(uint8_t(kAbsentPart >> 8));
            continue;
        }
        const std::vector<uint8_t> &bytes = **part;
        // A stream of 65,535 bytes would write the length FF FF, which SplitInput reads as an
        // absent part.
        if (bytes.size() >= kAbsentPart)
            throw std::length_error("a stream of the split input holds at most 65,534 bytes");
        out.push_back(uint8_t(bytes.size()));
        out.push_back(uint8_t(bytes.size() >> 8));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    out.insert(out.end(), doc.begin(), doc.end());
    return out;
}

} // namespace oa2::fuzz
