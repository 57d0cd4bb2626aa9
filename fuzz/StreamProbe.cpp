// SPDX-License-Identifier: Apache-2.0
// The in-order and positioned reads of one stream, and their comparison.
#include "fuzz/StreamProbe.h"

#include "fuzz/Finding.h"

#include <cstring>

namespace oa2::fuzz {

namespace {
// Reads of up to this many bytes; the largest asks for a whole mini stream
// sector run and more at once.
constexpr uint32_t kLargestRead = 9000;
// Positioned reads per stream.
constexpr int kPositionedReads = 24;
// How far past the end positioned reads may start.
constexpr uint32_t kPastEnd = 600;
} // namespace

// Checks a stream in three passes that build on each other: Measure sets size_, ReadInOrder
// collects bytes_ up to that size, and ReadAtDrawnPositions compares later reads with both. The
// passes share the number generator, so their order also decides which sizes and positions are
// drawn. bytes_ is not cleared here and the in-order pass counts on it starting empty, so a probe
// serves for one Check.
void StreamProbe::Check(const char *what)
{
    what_ = what;
    OA2_FUZZ_CHECK(stream_->read && stream_->seek && stream_->tell, "stream %s lacks read, seek or tell", what_);
    Measure();
    ReadInOrder();
    ReadAtDrawnPositions();
}

// target is the absolute position expected from tell, whichever origin offset counts from.
void StreamProbe::SeekTo(uint32_t offset, int32_t origin, uint64_t target)
{
    const int32_t sought = stream_->seek(stream_, offset, origin);
    OA2_FUZZ_CHECK(sought == 1, "stream %s: seek(%u, %d) returned %d", what_, offset, origin, sought);
    const uint32_t told = stream_->tell(stream_);
    OA2_FUZZ_CHECK(told == target, "stream %s: tell after seek(%u, %d) is %u, not %llu", what_, offset, origin, told,
                   static_cast<unsigned long long>(target));
}

void StreamProbe::Measure()
{
    // Calls seek directly because SeekTo needs the resulting position beforehand, and here that
    // position is what is being found out. The rewind afterwards puts ReadInOrder at byte 0.
    OA2_FUZZ_CHECK(stream_->seek(stream_, 0, OA2_SEEK_END) == 1, "stream %s: seek to the end failed", what_);
    size_ = stream_->tell(stream_);
    SeekTo(0, OA2_SEEK_START, 0);
}

void StreamProbe::ReadInOrder()
{
    std::vector<uint8_t> chunk;
    for (;;) {
        // Asks for 1 to 600 bytes, or in about one draw of four for 1 to 9000. It never asks for
        // 0, so a read that delivers 0 can be taken as the end of the data.
        const uint32_t ask = 1 + numbers_.Below(numbers_.Below(4) == 0 ? kLargestRead : 600);
        chunk.assign(ask, 0);
        const int32_t got = stream_->read(stream_, chunk.data(), int32_t(ask));
        OA2_FUZZ_CHECK(got >= 0 && uint32_t(got) <= ask, "stream %s: read of %u at %zu delivered %d", what_, ask,
                       bytes_.size(), got);
        OA2_FUZZ_CHECK(bytes_.size() + uint32_t(got) <= size_,
                       "stream %s: reads in order delivered %zu bytes of a %u-byte stream", what_,
                       bytes_.size() + uint32_t(got), size_);
        bytes_.insert(bytes_.end(), chunk.begin(), chunk.begin() + got);
        const uint32_t told = stream_->tell(stream_);
        OA2_FUZZ_CHECK(told == bytes_.size(), "stream %s: tell after reading %zu bytes in order is %u", what_,
                       bytes_.size(), told);
        // Tested only after tell, so the read that ends the pass has its position checked too.
        if (got == 0)
            return;
    }
}

void StreamProbe::ReadAtDrawnPositions()
{
    std::vector<uint8_t> chunk;
    // May be less than size_, when the in-order pass stopped early.
    const uint32_t reached = uint32_t(bytes_.size());
    for (int i = 0; i < kPositionedReads; ++i) {
        const uint32_t position = numbers_.Below(uint64_t(size_) + kPastEnd);
        // Offsets are unsigned, so only positions at or past the end can be reached from
        // OA2_SEEK_END. With a size of 1000, position 1200 becomes seek(200, OA2_SEEK_END) in
        // about half the draws.
        if (position >= size_ && numbers_.Below(2))
            SeekTo(position - size_, OA2_SEEK_END, position);
        else
            SeekTo(position, OA2_SEEK_START, position);
        const uint32_t ask = numbers_.Below(8) == 0 ? 0 : 1 + numbers_.Below(kLargestRead);
        // The extra byte keeps the buffer non-empty when ask is 0.
        chunk.assign(ask + 1, 0);
        const int32_t got = stream_->read(stream_, chunk.data(), int32_t(ask));
        OA2_FUZZ_CHECK(got >= 0 && uint32_t(got) <= ask, "stream %s: read of %u at %u delivered %d", what_, ask,
                       position, got);
        const uint32_t left = position < size_ ? size_ - position : 0;
        OA2_FUZZ_CHECK(uint32_t(got) <= left, "stream %s: read of %u at %u delivered %d of the %u bytes left", what_,
                       ask, position, got, left);
        if (position < reached) {
            // With 1000 bytes reached, a read of 50 at 990 must deliver at least 10 bytes, equal
            // to those from the in-order pass. Bytes beyond reached have nothing to be compared
            // with, so only the limit in left applies to them.
            const uint32_t known = reached - position < ask ? reached - position : ask;
            OA2_FUZZ_CHECK(uint32_t(got) >= known,
                           "stream %s: read of %u at %u delivered %d bytes; reading in order gave %u there", what_, ask,
                           position, got, known);
            OA2_FUZZ_CHECK(std::memcmp(chunk.data(), bytes_.data() + position, known) == 0,
                           "stream %s: read of %u at %u delivered other bytes than reading in order", what_, ask,
                           position);
        }
        const uint32_t told = stream_->tell(stream_);
        OA2_FUZZ_CHECK(told == position + uint32_t(got), "stream %s: tell after a read of %d at %u is %u", what_, got,
                       position, told);
    }
}

} // namespace oa2::fuzz
