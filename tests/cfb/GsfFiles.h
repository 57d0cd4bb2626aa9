// SPDX-License-Identifier: Apache-2.0
// libgsf as an independent writer and second reader of compound files:
// GsfOutfileMSOle writes a set of streams into memory, GsfInfileMSOle lists
// and reads what a file holds.
#ifndef OA2_TESTS_CFB_GSFFILES_H
#define OA2_TESTS_CFB_GSFFILES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _GsfInput GsfInput;
typedef struct _GsfInfile GsfInfile;

namespace oa2::test {

using Bytes = std::vector<uint8_t>;

// A stream to write; path parts before the last name storages, made as
// needed ("Storage/Inner/Stream"). Names are UTF-8.
struct StreamContent {
    std::string path;
    Bytes bytes;
};

// sectorSize 512 or 4096; the mini sector is always 64 bytes.
Bytes GsfWrite(const std::vector<StreamContent> &streams, unsigned sectorSize);

// count bytes that differ from stream to stream and from offset to offset.
Bytes Pattern(std::size_t count, unsigned seed);

class GsfReader {
public:
    explicit GsfReader(const Bytes &file);
    ~GsfReader();
    GsfReader(const GsfReader &) = delete;
    GsfReader &operator=(const GsfReader &) = delete;

    bool Ok() const { return root_ != nullptr; }

    // Every stream, storages descended, as "Storage/Stream" paths.
    std::vector<std::string> StreamPaths() const;

    struct InputDeleter {
        void operator()(GsfInput *input) const;
    };
    using Input = std::unique_ptr<GsfInput, InputDeleter>;

    // The stream at path, positioned at 0; null when there is none.
    Input Open(const std::string &path) const;

    // Reads count bytes at offset (fewer at the end).
    static Bytes ReadAt(GsfInput *input, uint64_t offset, std::size_t count);
    static uint64_t Size(GsfInput *input);

private:
    Bytes file_; // the memory input borrows it
    GsfInfile *root_ = nullptr;
};

} // namespace oa2::test

#endif
