// SPDX-License-Identifier: Apache-2.0
// An InputStream over a regular file, read with pread through one cached
// window. A seek and a small read inside the window cost no system call and
// no allocation, and memory stays at one window however large the file. A
// read that jumps away from the window fetches only a small block around
// it, so that a walk over chunk headers does not read the text between
// them; reading on from there fetches whole windows again. The window is
// allocated at the first read, no larger than the file, and never cleared.
// Read, seek and tell behave as MemoryStream's do.
#ifndef OA2_HOST_FILESTREAM_H
#define OA2_HOST_FILESTREAM_H

#include <oa2/records.h>

#include "host/StreamCounts.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace oa2::host {

class FileStream {
public:
    static constexpr std::size_t kDefaultWindow = 64 * 1024;
    // What a read away from the window fetches (at most the window).
    static constexpr std::size_t kSparseBlock = 4 * 1024;
    // How far past the window's end a read still counts as reading on.
    static constexpr std::size_t kReadOnSlack = 16;

    // Opens path for reading. Null on failure, with the reason in error
    // (the system's message, "is a directory", "not a regular file", or a
    // file too large for 32-bit positions). window is the cache size in
    // bytes, at least 1.
    static std::unique_ptr<FileStream> Open(const std::string &path, std::string &error,
                                            std::size_t window = kDefaultWindow);
    // As Open, for a regular file whose size the caller learnt already (a
    // walk's stat): no stat of its own. Reads stop at that size.
    static std::unique_ptr<FileStream> OpenWithSize(const std::string &path, uint64_t size, std::string &error,
                                                    std::size_t window = kDefaultWindow);
    ~FileStream();
    FileStream(const FileStream &) = delete;
    FileStream &operator=(const FileStream &) = delete;

    InputStream *Stream() { return &record_; }

    uint32_t Size() const { return size_; }
    const StreamCounts &Counts() const { return counts_; }

    int32_t Read(void *buffer, int32_t count);
    int32_t Seek(uint32_t offset, int32_t origin);
    uint32_t Tell() const { return position_; }

    static FileStream *FromStream(InputStream *stream);

private:
    FileStream(int fd, uint32_t size, std::size_t window);

    std::size_t CopyAt(uint32_t offset, uint8_t *out, std::size_t count);
    bool FillWindow(uint32_t offset, bool sparse);
    std::size_t PreadFully(uint64_t offset, uint8_t *out, std::size_t count);

    InputStream record_{}; // ownerSlots0[0] points back here
    int fd_;
    uint32_t size_; // the file's size at open
    uint32_t position_ = 0;
    std::size_t windowSize_;              // the most a fill reads
    std::unique_ptr<uint8_t[]> window_;   // allocated at the first fill
    const uint8_t *windowData_ = nullptr; // window_.get(), for the pair reads
    uint64_t windowStart_ = 0;            // file offset of window_[0]; a multiple of the sparse block
    std::size_t windowLength_ = 0;        // valid bytes in window_; 0 before the first fill
    StreamCounts counts_;
};

} // namespace oa2::host

#endif
