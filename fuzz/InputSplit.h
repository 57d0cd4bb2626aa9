// SPDX-License-Identifier: Apache-2.0
// Cuts one fuzz input into the four streams of a compound document, and
// joins four streams into such an input for the seed corpus:
//
//   u16 (little-endian) n1, n1 bytes of the stream list
//   u16 n2, n2 bytes of the FMT stream
//   u16 n3, n3 bytes of the GRP stream
//   the DOC stream: every byte that is left
//
// Any input splits: a length past the end takes what is left, a missing
// length field reads as 0. The length 0xFFFF leaves the stream out of the
// file altogether (and takes no bytes), so a stream of 65,535 bytes cannot
// be written; the DOC stream is always there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace oa2::fuzz {

struct InputPart {
    const uint8_t *data = nullptr;
    std::size_t size = 0;
    bool present = false;
};

enum PartIndex : std::size_t { PartList = 0, PartFmt = 1, PartGrp = 2, PartDoc = 3, PartCount = 4 };

struct InputParts {
    InputPart part[PartCount];
};

constexpr uint16_t kAbsentPart = 0xFFFF;

InputParts SplitInput(const uint8_t *data, std::size_t size);

// The input that splits into these streams; an empty optional is a stream
// left out. Throws std::length_error for a stream of 65,535 bytes or more
// among the first three.
using PartBytes = std::optional<std::vector<uint8_t>>;
std::vector<uint8_t> JoinInput(const PartBytes &list, const PartBytes &fmt, const PartBytes &grp,
                               const std::vector<uint8_t> &doc);

} // namespace oa2::fuzz
