// SPDX-License-Identifier: Apache-2.0
// A hash of a fuzz input (FNV-1a, 64 bits), for choices a target makes from
// the input itself, so that a run repeats exactly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oa2::fuzz {

inline uint64_t InputHash(const uint8_t *data, std::size_t size)
{
    uint64_t hash = 0xCBF29CE484222325u;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 0x100000001B3u;
    return hash;
}

} // namespace oa2::fuzz
