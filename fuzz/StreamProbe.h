// SPDX-License-Identifier: Apache-2.0
// Reads one open InputStream the ways the reader does and checks that the
// answers agree: its size (seek to the end, tell), every byte in order in
// reads of varying sizes, then reads at positions drawn from a generator,
// compared with the bytes read in order. Findings:
//   - a read that delivers more than asked, or bytes past the stream's end;
//   - a read at a position the in-order pass reached that delivers fewer
//     bytes than that pass did, or other bytes;
//   - a tell that does not follow the seek and the reads before it;
//   - a seek inside 32 bits that fails.
// A stream may end early when its file does (the in-order pass then stops
// short of the size); positions past that are only held to the limits.
#pragma once

#include <oa2/records.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oa2::fuzz {

// xorshift64*, seeded from the input, so a run is repeatable.
class DrawnNumbers {
public:
    explicit DrawnNumbers(uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15u) {}
    uint64_t Next()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Du;
    }
    // A number in 0..bound-1; 0 when bound is 0.
    uint32_t Below(uint64_t bound) { return bound ? uint32_t(Next() % bound) : 0; }

private:
    uint64_t state_;
};

class StreamProbe {
public:
    StreamProbe(InputStream *stream, DrawnNumbers &numbers) : stream_(stream), numbers_(numbers) {}

    // Runs every check; what stands for the stream in a finding.
    void Check(const char *what);

    // The bytes the in-order pass delivered.
    const std::vector<uint8_t> &Bytes() const { return bytes_; }

private:
    void Measure();
    void ReadInOrder();
    void ReadAtDrawnPositions();
    void SeekTo(uint32_t offset, int32_t origin, uint64_t target);

    InputStream *stream_;
    DrawnNumbers &numbers_;
    const char *what_ = "";
    uint32_t size_ = 0;
    std::vector<uint8_t> bytes_;
};

} // namespace oa2::fuzz
