// SPDX-License-Identifier: Apache-2.0
// SHA-256 through nettle, and hashing of a file.
#include "output/Sha256.h"

#include <nettle/base16.h>
#include <nettle/sha2.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace oa2::host {

// The header repeats the size without seeing nettle; this ties the two together.
static_assert(Sha256::kDigestBytes == SHA256_DIGEST_SIZE);

Sha256::Sha256() : context_(std::make_unique<sha256_ctx>())
{
    sha256_init(context_.get());
}

// Defined here, where sha256_ctx is a complete type, because unique_ptr must know it to delete it.
Sha256::~Sha256() = default;

void Sha256::Update(const void *data, std::size_t size)
{
    sha256_update(context_.get(), size, static_cast<const uint8_t *>(data));
}

Sha256::Digest Sha256::Final()
{
    // nettle sets the context back to its initial state after the digest.
    Digest digest;
    sha256_digest(context_.get(), digest.size(), digest.data());
    return digest;
}

std::string Sha256::Hex(const Digest &digest)
{
    // Two digits a byte, 64 in all; nettle writes no terminating null, and the string brings its
    // own.
    std::string text(BASE16_ENCODE_LENGTH(digest.size()), '\0');
    base16_encode_update(text.data(), digest.size(), digest.data());
    return text;
}

bool HashFile(const std::string &path, Sha256::Digest &digest, std::string &error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    Sha256 hash;
    std::vector<uint8_t> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A signal came before any data was read, so the same read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // The message is taken before close, which may change errno.
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        // Zero is the end of the file; an empty file gets the digest of no bytes.
        if (got == 0)
            break;
        // A read may return less than the buffer holds, so only the bytes got are hashed.
        hash.Update(buffer.data(), std::size_t(got));
    }
    ::close(fd);
    // Set only after the whole file is read; a failure leaves the caller's digest as it was.
    digest = hash.Final();
    return true;
}

} // namespace oa2::host
