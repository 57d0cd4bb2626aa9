// SPDX-License-Identifier: Apache-2.0
// Byte string storage steps, appending, Horspool search and comparison.
#include "support/ByteString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace oa2 {
namespace {

// Each test checks ByteString through its public calls, comparing lengths, capacities and bytes
// with numbers worked out by hand. The tests share no object, so their order does not matter.
// Storage comes first: when it is allocated, when it grows, and what an assignment from the
// string's own bytes must preserve. The search tests then run Find over short, zero-filled and
// over-255-byte patterns, where positions count from the start argument. Compare comes last and is
// not symmetric, since the argument's length sets how much is compared.
TEST(ByteStringTest, StorageComesInSteps256AboveTheContent)
{
    ByteString constructed;
    EXPECT_TRUE(constructed.IsEmpty());
    EXPECT_EQ(constructed.Data(), nullptr);
    EXPECT_EQ(constructed.Capacity(), 0);
    EXPECT_EQ(constructed.notFound, ByteString::NotFound);

    // Capacity is the next multiple of 256 strictly above the length: 255 gives 256, but 256 gives
    // 512. At least one zero byte therefore follows the content after Assign, which the loop below
    // checks up to the capacity.
    struct Row {
        int32_t length, capacity;
    } rows[] = {{0, 256}, {1, 256}, {255, 256}, {256, 512}, {511, 512}, {512, 768}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.length);
        std::string bytes(static_cast<size_t>(row.length), 'x');
        ByteString s;
        s.Assign(bytes.data(), row.length);
        EXPECT_EQ(s.Length(), row.length);
        EXPECT_EQ(s.Capacity(), row.capacity);
        ASSERT_NE(s.Data(), nullptr);
        for (int32_t i = row.length; i < row.capacity; ++i)
            ASSERT_EQ(s.Data()[i], 0) << "storage after the content is zero";
    }
}

TEST(ByteStringTest, AppendFillsStorageBeforeGrowingAndKeepsContent)
{
    ByteString s;
    // A count of zero or less must not allocate, unlike Assign with length 0, which takes 256
    // bytes.
    s.AppendRepeated(0, 'a');
    s.AppendRepeated(-3, 'a');
    EXPECT_EQ(s.Capacity(), 0);

    // Each byte equals its own index, so a byte lost or moved by the later growth shows up at its
    // position. Appending may fill storage completely: 256 bytes still fit in 256, and the 257th
    // brings 512.
    for (int i = 0; i < 256; ++i)
        s.AppendRepeated(1, static_cast<uint8_t>(i));
    EXPECT_EQ(s.Length(), 256);
    EXPECT_EQ(s.Capacity(), 256);
    s.AppendRepeated(1, 0xEE);
    EXPECT_EQ(s.Capacity(), 512);
    EXPECT_EQ(s.Length(), 257);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(s.Data()[i], i);
    EXPECT_EQ(s.Data()[256], 0xEE);

    // 257 + 300 = 557, which passes 512, so one call has to reach 768.
    s.AppendRepeated(300, 'z');
    EXPECT_EQ(s.Length(), 557);
    EXPECT_EQ(s.Capacity(), 768);
}

TEST(ByteStringTest, AssignToItselfKeepsStorage)
{
    ByteString s("abc");
    const uint8_t *storage = s.Data();
    s.Assign(s);
    EXPECT_EQ(s.Data(), storage);
    EXPECT_EQ(s.Length(), 3);
}

TEST(ByteStringTest, AssignFromASliceOfItsOwnStorage)
{
    // The source lies inside the storage being assigned to, so it must stay readable until it is
    // copied. The 600-byte row is the sharpest: its content needs 768 bytes, the 20-byte slice
    // only 256.
    struct Row {
        const char *name;
        int32_t length, offset, count;
    } rows[] = {
        {"tail", 11, 6, 5},        {"head", 11, 0, 5},
        {"all of it", 11, 0, 11},  {"a slice that needs less storage", 600, 500, 20},
        {"empty slice", 11, 3, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string text;
        for (int32_t i = 0; i < row.length; ++i)
            text += static_cast<char>('a' + i % 26);
        ByteString s(text.data(), row.length);
        s.Assign(s.Data() + row.offset, row.count);
        // Stops here on a wrong length, because the comparison below reads count bytes from the
        // storage.
        ASSERT_EQ(s.Length(), row.count);
        ASSERT_NE(s.Data(), nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(s.Data()), static_cast<size_t>(row.count)),
                  text.substr(static_cast<size_t>(row.offset), static_cast<size_t>(row.count)));
    }

    // The text form reads up to the terminator inside the same storage.
    ByteString s("stream.DOC");
    // Skips the 7 bytes of "stream.", and the zero after the content ends the text, leaving length
    // 3.
    s.Assign(reinterpret_cast<const char *>(s.Data()) + 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(s.Data()), static_cast<size_t>(s.Length())), "DOC");
}

// Text and pattern are std::string so that they can hold zero bytes. The expected value is
// relative to start, not to the beginning of the text.
struct FindRow {
    const char *name;
    std::string text, pattern;
    int32_t start, expected;
};

TEST(ByteStringTest, FindCountsFromTheStartPosition)
{
    // In "XXOLE" the match stands at index 2, so a search from 1 answers 1 and one from 2 answers
    // 0. A caller must add start to get the index in the text.
    const FindRow rows[] = {
        {"match at 2 from 0", "XXOLE", "OLE", 0, 2},
        {"from 1", "XXOLE", "OLE", 1, 1},
        {"match exactly at the start", "XXOLE", "OLE", 2, 0},
        {"too few bytes left", "XXOLE", "OLE", 3, ByteString::NotFound},
        {"start beyond the end", "XXOLE", "OLE", 9, ByteString::NotFound},
        {"pattern longer than text", "ab", "abc", 0, ByteString::NotFound},
        {"empty pattern", "abc", "", 0, ByteString::NotFound},
        {"one byte", "xyz", "z", 0, 2},
        {"first of several", "aXbXc", "X", 0, 1},
        {"V3.00 holds V3.0", "Fmt V3.00", "V3.0", 0, 4},
        {"case matters", "ole", "OLE", 0, ByteString::NotFound},
        {"zeros never searched before", "abc", std::string(2, '\0'), 0, ByteString::NotFound},
        {"zeros found", std::string("a\0\0b", 4), std::string(2, '\0'), 0, 1},
        {"last byte repeats inside", "xxabcabd", "abd", 0, 5},
    };
    for (const FindRow &row : rows) {
        SCOPED_TRACE(row.name);
        ByteString text(row.text.data(), static_cast<int32_t>(row.text.size()));
        ByteString pattern(row.pattern.data(), static_cast<int32_t>(row.pattern.size()));
        EXPECT_EQ(text.Find(pattern, row.start), row.expected);
    }
}

TEST(ByteStringTest, FindRebuildsTheTableForAnotherPattern)
{
    // One text takes four patterns in turn, so anything kept from an earlier search would show as
    // a wrong position. The patterns are temporaries, and a later one may occupy the same address
    // as one already destroyed.
    ByteString text("xab");
    EXPECT_EQ(text.Find(ByteString("ab"), 0), 1);
    EXPECT_EQ(text.Find(ByteString("a"), 0), 1);
    EXPECT_EQ(text.Find(ByteString("b"), 0), 2);
    // Same length, different bytes.
    EXPECT_EQ(text.Find(ByteString("xa"), 0), 0);
}

TEST(ByteStringTest, FindComparesLongPatternsOverAllTheirBytes)
{
    // Two patterns of 300 bytes that agree in their first 255 bytes.
    std::string common(299, 'q');
    for (size_t i = 0; i < common.size(); ++i)
        common[i] = static_cast<char>('a' + i % 26);
    const std::string first = common + "1", second = common + "2";
    // The patterns differ only at index 299. The second stands at 2 and the first at 2 + 300 + 2 =
    // 304, so the search for the second from 3 meets only the near match and must fail.
    const std::string haystack = "--" + second + "--" + first;
    ByteString text(haystack.data(), static_cast<int32_t>(haystack.size()));
    ByteString p1(first.data(), static_cast<int32_t>(first.size()));
    ByteString p2(second.data(), static_cast<int32_t>(second.size()));
    EXPECT_EQ(text.Find(p2, 0), 2);
    EXPECT_EQ(text.Find(p1, 0), 2 + 300 + 2);
    EXPECT_EQ(text.Find(p2, 3), ByteString::NotFound);
}

TEST(ByteStringTest, FindMovesOnOverLongPatternsOfRepeatedBytes)
{
    // 257 bytes whose first byte occurs nowhere else in it, in a text of
    // that byte alone.
    std::string pattern = "#" + std::string(256, 'a');
    // Every window ends in '#', which the pattern holds only at index 0, so a Horspool shift is
    // 257 - 1 = 256. Kept in a single byte that would become 0 and the search would never advance.
    std::string haystack = std::string(600, '#');
    ByteString text(haystack.data(), static_cast<int32_t>(haystack.size()));
    ByteString p(pattern.data(), static_cast<int32_t>(pattern.size()));
    EXPECT_EQ(text.Find(p, 0), ByteString::NotFound);
    haystack += pattern;
    ByteString longer(haystack.data(), static_cast<int32_t>(haystack.size()));
    EXPECT_EQ(longer.Find(p, 0), 600);
}

TEST(ByteStringTest, CompareOverTheOthersLength)
{
    // Only the other string's length counts: "abc" equals its prefix "ab" and also the empty
    // string, while "ab" sorts before "abc". The 0x80 row requires unsigned bytes, as a signed
    // 0x80 would sort below 0x7F.
    struct Row {
        std::string own, other;
        int32_t expected;
    } rows[] = {
        {"abc", "abd", -1}, {"abc", "abb", 1}, {"abc", "ab", 0}, {"abc", "", 0}, {"\x80", "\x7f", 1}, {"ab", "abc", -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.own + " vs " + row.other);
        ByteString own(row.own.data(), static_cast<int32_t>(row.own.size()));
        ByteString other(row.other.data(), static_cast<int32_t>(row.other.size()));
        EXPECT_EQ(own.Compare(other), row.expected);
    }
}

} // namespace
} // namespace oa2
