// SPDX-License-Identifier: Apache-2.0
// SHA-256, for the provenance line of `oa2 info`: a small face on nettle's,
// so that nothing but Sha256.cpp sees the library.
#ifndef OA2_OUTPUT_SHA256_H
#define OA2_OUTPUT_SHA256_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct sha256_ctx;

namespace oa2::host {

class Sha256 {
public:
    static constexpr std::size_t kDigestBytes = 32;
    using Digest = std::array<uint8_t, kDigestBytes>;

    Sha256();
    ~Sha256();

    void Update(const void *data, std::size_t size);
    // The digest of everything given so far; the object then starts afresh.
    Digest Final();

    // 64 lower-case hexadecimal digits.
    static std::string Hex(const Digest &digest);

private:
    std::unique_ptr<sha256_ctx> context_;
};

// The digest of a whole file, read in 64 KiB steps; false with the system's
// message in error when the file cannot be read.
bool HashFile(const std::string &path, Sha256::Digest &digest, std::string &error);

} // namespace oa2::host

#endif
