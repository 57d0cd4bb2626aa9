// SPDX-License-Identifier: Apache-2.0
// gzip request bodies: whole ones and several members, in pieces of any
// size; the cap met and passed; every way a stream can be corrupt or cut
// short; and bombs, refused as soon as they pass the cap.
#include "serve/Inflate.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <functional>

namespace oa2::servetest {
namespace {

using Status = serve::GzipInflater::Status;

// data compressed by zlib in the gzip wrapper (or zlib's own, for a stream
// of the wrong kind), given to deflate in pieces of at most a mebibyte:
// repeat times the same bytes.
std::string Compress(const std::string &data, std::size_t repeat = 1, int windowBits = 16 + MAX_WBITS)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out;
    char buffer[1 << 16];
    for (std::size_t round = 0; round < repeat; ++round) {
        const bool last = round + 1 == repeat;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
        stream.avail_in = uInt(data.size());
        int result;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0 || (last && result != Z_STREAM_END));
    }
    deflateEnd(&stream);
    return out;
}

std::string Flipped(std::string data, std::size_t fromEnd)
{
    data[data.size() - fromEnd] = char(data[data.size() - fromEnd] ^ 0x01);
    return data;
}

struct InflateCase {
    const char *name;
    std::function<std::string()> body;
    uint64_t cap;
    Status status; // from the last Feed, else from Finish
    std::string inflated;
};

const std::string kText = "見本文書 sample text, repeated: " + std::string(200, 'x');

const InflateCase kCases[] = {
    {"Whole", [] { return Compress(kText); }, 1 << 20, Status::Done, kText},
    {"Empty", [] { return Compress(""); }, 1 << 20, Status::Done, ""},
    {"Members", [] { return Compress("ab") + Compress("") + Compress("cd"); }, 1 << 20, Status::Done, "abcd"},
    {"AtTheCap", [] { return Compress(kText); }, kText.size(), Status::Done, kText},
    {"PastTheCap", [] { return Compress(kText); }, kText.size() - 1, Status::TooLarge,
     kText.substr(0, kText.size() - 1)},
    {"MembersPastTheCap", [] { return Compress("abc") + Compress("def"); }, 4, Status::TooLarge, "abcd"},
    {"NothingAtAll", [] { return std::string(); }, 1 << 20, Status::Corrupt, ""},
    {"NotGzip", [] { return kText; }, 1 << 20, Status::Corrupt, ""},
    {"ZlibNotGzip", [] { return Compress(kText, 1, MAX_WBITS); }, 1 << 20, Status::Corrupt, ""},
    {"CutInTheTrailer", [] { return Compress(kText).substr(0, Compress(kText).size() - 1); }, 1 << 20, Status::Corrupt,
     kText},
    {"CutInTheHeader", [] { return Compress(kText).substr(0, 5); }, 1 << 20, Status::Corrupt, ""},
    {"BadCheck", [] { return Flipped(Compress(kText), 8); }, 1 << 20, Status::Corrupt, kText},
    {"BadLength", [] { return Flipped(Compress(kText), 4); }, 1 << 20, Status::Corrupt, kText},
    {"BytesAfterTheLast", [] { return Compress("ab") + "x"; }, 1 << 20, Status::Corrupt, "ab"},
};

class InflateTest : public ::testing::TestWithParam<InflateCase> {};

TEST_P(InflateTest, InflatesInPiecesOfAnySize)
{
    const InflateCase &c = GetParam();
    const std::string body = c.body();
    for (std::size_t piece : {body.size() + 1, std::size_t(1), std::size_t(7)}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        serve::GzipInflater inflater(c.cap);
        std::string out;
        Status status = Status::More;
        for (std::size_t at = 0; at < body.size() && status == Status::More; at += piece)
            status = inflater.Feed(std::string_view(body).substr(at, piece), out);
        if (status == Status::More)
            status = inflater.Finish();
        EXPECT_EQ(status, c.status);
        // What was inflated before a fault is kept, not more.
        EXPECT_EQ(out, c.inflated.substr(0, out.size()));
        if (c.status == Status::Done || c.status == Status::TooLarge) {
            EXPECT_EQ(out, c.inflated);
        }
        EXPECT_EQ(inflater.BytesOut(), out.size());
        // Nothing is taken after a refusal.
        EXPECT_EQ(inflater.Feed(body, out), status);
        EXPECT_EQ(inflater.BytesOut(), out.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InflateTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InflateCase> &param) {
                             return std::string(param.param.name);
                         });

// A body of a few kilobytes or megabytes that inflates to 64 MiB in one
// member, or to 4 GiB in members: refused as soon as it passes the cap,
// having read only the start of the body.
TEST(InflateTest, ABombIsRefusedAtTheCap)
{
    const std::string zeros(std::size_t(1) << 20, '\0');
    const std::string member = Compress(zeros);
    std::string members;
    for (int i = 0; i < 4096; ++i)
        members += member;
    const uint64_t cap = uint64_t(3) << 20;
    for (const std::string &bomb : {Compress(zeros, 64), members}) {
        serve::GzipInflater inflater(cap);
        std::string out;
        EXPECT_EQ(inflater.Feed(bomb, out), Status::TooLarge);
        EXPECT_EQ(out.size(), cap);
        EXPECT_LT(inflater.BytesIn(), bomb.size() / 8);
    }
}

} // namespace
} // namespace oa2::servetest
