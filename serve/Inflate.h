// SPDX-License-Identifier: Apache-2.0
// Request bodies sent with Content-Encoding: gzip, inflated with zlib as
// they arrive, with what they inflate to held to a cap: a small body that
// would inflate to gigabytes is refused once it passes the cap, never
// inflated whole.
#ifndef OA2_SERVE_INFLATE_H
#define OA2_SERVE_INFLATE_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct z_stream_s;

namespace oa2::serve {

class GzipInflater {
public:
    enum class Status {
        More,        // all given so far is inflated; the body may go on
        Done,        // from Finish: the body was whole gzip members
        TooLarge,    // it inflates past the cap (413)
        Corrupt,     // not gzip, a bad check value, bytes after the last member, or cut short (400)
        OutOfMemory, // zlib could not get its state (503)
    };

    // cap: the most bytes the body may inflate to (--max-bytes).
    explicit GzipInflater(uint64_t cap);
    ~GzipInflater();
    GzipInflater(const GzipInflater &) = delete;
    GzipInflater &operator=(const GzipInflater &) = delete;

    // Inflates the next piece of the body, appending what it gives to out.
    // Once past the cap, out has the first cap bytes and TooLarge comes
    // back; after anything but More, every call gives that status again
    // and takes nothing more.
    Status Feed(std::string_view piece, std::string &out);
    // The body has ended: Done when it ended with a whole member (one at
    // least; members may follow each other, as gzip writes them), Corrupt
    // when it was cut short or empty.
    Status Finish();

    uint64_t BytesIn() const { return bytesIn_; }   // of the body inflated
    uint64_t BytesOut() const { return bytesOut_; } // what they gave, at most cap

private:
    Status Fail(Status status) { return status_ = status; }

    std::unique_ptr<z_stream_s> stream_;
    uint64_t cap_;
    uint64_t bytesIn_ = 0;
    uint64_t bytesOut_ = 0;
    bool memberEnded_ = false; // the last byte taken ended a member
    bool initialised_ = false;
    Status status_ = Status::More;
};

} // namespace oa2::serve

#endif
