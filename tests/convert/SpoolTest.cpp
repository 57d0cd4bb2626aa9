// SPDX-License-Identifier: Apache-2.0
// Spooling a stream that cannot seek: everything up to the largest size a
// stream can address, and a clear failure past it.
#include "convert/TemporaryFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

namespace oa2::host {
namespace {

// The spool of bytes sent down a pipe, with its error.
std::unique_ptr<TemporaryFile> SpoolPipe(const std::string &bytes, uint64_t limit, std::string &error)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return nullptr;
    const bool sent = ::write(ends[1], bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ::close(ends[1]);
    bool cancelled = false;
    std::unique_ptr<TemporaryFile> file = sent ? SpoolToTemporaryFile(ends[0], nullptr, error, cancelled, limit)
                                               : nullptr;
    ::close(ends[0]);
    EXPECT_FALSE(cancelled);
    return file;
}

TEST(SpoolTest, StopsAtTheLargestSizeAStreamCanAddress)
{
    const std::string bytes = "0123456789";
    const struct {
        uint64_t limit;
        bool spooled;
    } rows[] = {{10, true}, {11, true}, {9, false}, {0, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.limit);
        std::string error;
        const std::unique_ptr<TemporaryFile> file = SpoolPipe(bytes, row.limit, error);
        ASSERT_EQ(file != nullptr, row.spooled) << error;
        if (file) {
            std::ifstream in(file->Path(), std::ios::binary);
            std::ostringstream copy;
            copy << in.rdbuf();
            EXPECT_EQ(copy.str(), bytes);
        } else {
            EXPECT_EQ(error, "too large: more than the " + std::to_string(row.limit) + " bytes a stream can address");
        }
    }
}

TEST(SpoolTest, TheDefaultLimitIsWhatAStreamOffsetHolds)
{
    // The reader's streams seek and tell with 32-bit unsigned offsets.
    EXPECT_EQ(kLargestStream, uint64_t(std::numeric_limits<uint32_t>::max()));
}

} // namespace
} // namespace oa2::host
