// SHA-256 (FIPS 180-4), for the provenance line of `oa2 info`: small, with
// no library behind it.
#ifndef OA2_OUTPUT_SHA256_H
#define OA2_OUTPUT_SHA256_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace oa2::host {

class Sha256 {
public:
    static constexpr std::size_t kDigestBytes = 32;
    using Digest = std::array<uint8_t, kDigestBytes>;

    Sha256();
    void Update(const void *data, std::size_t size);
    // The digest of everything given so far; the object then starts afresh.
    Digest Final();

    // 64 lower-case hexadecimal digits.
    static std::string Hex(const Digest &digest);

private:
    static constexpr std::size_t kBlockBytes = 64;
    void Compress(const uint8_t *block);

    std::array<uint32_t, 8> state_;
    std::array<uint8_t, kBlockBytes> pending_; // the bytes of an unfinished block
    std::size_t pendingBytes_ = 0;              // always below kBlockBytes
    uint64_t totalBytes_ = 0;
};

// The digest of a whole file, read in 64 KiB steps; false with the system's
// message in error when the file cannot be read.
bool HashFile(const std::string &path, Sha256::Digest &digest, std::string &error);

} // namespace oa2::host

#endif
