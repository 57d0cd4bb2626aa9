// SPDX-License-Identifier: Apache-2.0
// SHA-256 against the FIPS 180-2 example vectors, fed whole and in pieces
// that straddle block ends, and the hash of a file.
#include "output/Sha256.h"

#include "tests/builders/TestFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace oa2::clitest {
namespace {

using host::Sha256;

// Checks the hash against known digests by way of one shared table. Each message goes through
// Update() in one call and again in pieces, and Final() and Hex() must give the same text both
// times. The later tests take the empty message and the million letters from the table by index,
// so its order matters.
struct Vector {
    const char *name;
    std::string message;
    const char *digest;
};

// The 448-bit message fills 56 bytes, which leaves no room for the padding byte and the 8-byte
// length in the same 64-byte block, so the padding needs a second one.
const Vector kVectors[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"896 bits",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
     "nopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256Test, FipsVectorsWhole)
{
    for (const Vector &vector : kVectors) {
        SCOPED_TRACE(vector.name);
        Sha256 hash;
        hash.Update(vector.message.data(), vector.message.size());
        EXPECT_EQ(Sha256::Hex(hash.Final()), vector.digest);
    }
}

TEST(Sha256Test, FipsVectorsInPieces)
{
    // Pieces of 1, 3, 55, 63, 64 and 65 bytes land the block ends and the
    // padding's 56-byte limit everywhere.
    for (const Vector &vector : kVectors) {
        for (std::size_t piece : {1u, 3u, 55u, 63u, 64u, 65u}) {
            SCOPED_TRACE(std::string(vector.name) + ", pieces of " + std::to_string(piece));
            Sha256 hash;
            // min() shortens the last piece: 56 bytes in pieces of 55 go in as 55 and 1. For the
            // empty message the loop never runs, so Final() is called without any Update().
            for (std::size_t at = 0; at < vector.message.size(); at += piece)
                hash.Update(vector.message.data() + at, std::min(piece, vector.message.size() - at));
            EXPECT_EQ(Sha256::Hex(hash.Final()), vector.digest);
        }
    }
}

TEST(Sha256Test, FinalStartsAfresh)
{
    Sha256 hash;
    hash.Update("abc", 3);
    hash.Final();
    // The second Final() must give the digest of the empty message, which shows that nothing of
    // "abc" was left behind.
    EXPECT_EQ(Sha256::Hex(hash.Final()), kVectors[0].digest);
}

TEST(Sha256Test, HashesAFileAndReportsAMissingOne)
{
    TestFolder folder;
    folder.Write("million", kVectors[4].message);
    Sha256::Digest digest;
    std::string error;
    // Stops here on failure, since the digest compared next would not have been filled in.
    ASSERT_TRUE(host::HashFile(folder / "million", digest, error)) << error;
    EXPECT_EQ(Sha256::Hex(digest), kVectors[4].digest);
    EXPECT_FALSE(host::HashFile(folder / "absent", digest, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

} // namespace
} // namespace oa2::clitest
