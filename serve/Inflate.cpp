// SPDX-License-Identifier: Apache-2.0
// gzip inflation through zlib's inflate, a bounded piece of output at a
// time.
#include "serve/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace oa2::serve {

namespace {

// Output is made this much at a time, or less near the cap.
constexpr uint64_t kOutputPiece = uint64_t(64) << 10;
// zlib counts input in uInt; a larger piece goes in parts.
constexpr std::size_t kInputPart = std::size_t(1) << 30;
// zlib's window bits, plus 16 for the gzip wrapper alone.
constexpr int kGzipOnly = 16 + MAX_WBITS;

} // namespace

GzipInflater::GzipInflater(uint64_t cap) : stream_(std::make_unique<z_stream_s>()), cap_(cap)
{
    const int result = inflateInit2(stream_.get(), kGzipOnly);
    initialised_ = result == Z_OK;
    if (!initialised_)
        status_ = result == Z_MEM_ERROR ? Status::OutOfMemory : Status::Corrupt;
}

GzipInflater::~GzipInflater()
{
    if (initialised_)
        inflateEnd(stream_.get());
}

GzipInflater::Status GzipInflater::Feed(std::string_view piece, std::string &out)
{
    z_stream_s &stream = *stream_;
    while (status_ == Status::More && !piece.empty()) {
        const std::string_view part = piece.substr(0, kInputPart);
        piece.remove_prefix(part.size());
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(part.data()));
        stream.avail_in = uInt(part.size());
        bool flushed = false; // all output of the input taken so far is made
        while (!flushed) {
            if (memberEnded_ && stream.avail_in > 0) {
                // Another member follows the one that ended.
                inflateReset(&stream);
                memberEnded_ = false;
            }
            // One byte of room past the cap, to see the body go beyond it.
            const std::size_t room = std::size_t(std::min(kOutputPiece, cap_ - bytesOut_ + 1));
            const std::size_t before = out.size();
            out.resize(before + room);
            stream.next_out = reinterpret_cast<Bytef *>(&out[before]);
            stream.avail_out = uInt(room);
            const uInt availableIn = stream.avail_in;
            const int result = inflate(&stream, Z_NO_FLUSH);
            bytesIn_ += availableIn - stream.avail_in;
            const std::size_t made = room - stream.avail_out;
            out.resize(before + made);
            bytesOut_ += made;
            if (bytesOut_ > cap_) {
                out.resize(out.size() - std::size_t(bytesOut_ - cap_));
                bytesOut_ = cap_;
                return Fail(Status::TooLarge);
            }
            switch (result) {
            case Z_STREAM_END:
                memberEnded_ = true;
                flushed = stream.avail_in == 0;
                break;
            case Z_OK:
                // Room left over means inflate made all it could of its input.
                flushed = stream.avail_in == 0 && stream.avail_out > 0;
                break;
            case Z_BUF_ERROR: flushed = true; break; // no progress: it needs more input
            case Z_MEM_ERROR: return Fail(Status::OutOfMemory);
            default: return Fail(Status::Corrupt); // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
            }
        }
    }
    return status_;
}

GzipInflater::Status GzipInflater::Finish()
{
    if (status_ != Status::More)
        return status_;
    return Fail(memberEnded_ ? Status::Done : Status::Corrupt);
}

} // namespace oa2::serve
