// SPDX-License-Identifier: Apache-2.0
// Which stream a requested name opens: paths through storages, the
// depth-first search below the root and its order, case folding, and names
// given as CP932 bytes, as a Japanese document's stream list holds them.
#include "CompoundLibrary.h"
#include "CompoundWriter.h"
#include "GsfFiles.h"

#include <gtest/gtest.h>

#include <map>

namespace oa2::test {
namespace {

// In the format's order the root holds A, Zz, Aaa, note, top, ...: shorter
// names first. A depth-first search for "dup" meets Zz/Deep/dup before
// Aaa/dup, which a breadth-first or alphabetical search would find first.
std::vector<StreamContent> LookupStreams()
{
    std::vector<StreamContent> streams;
    const char *paths[] = {
        "top",    "note",          "A/one",    "A/B/two", "A/B/C/three", "Zz/note", "Zz/Deep/dup", "Aaa/dup",
        "日本語", "文書/本文.DOC", "文書/ﾃｽﾄ", "ﾃｽ",      "ＡＢＣ",      "Ωμέγα",   "Данные",      "Ähnlich",
    };
    unsigned seed = 50;
    for (const char *path : paths) {
        streams.push_back({path, Pattern(100 + seed, seed)});
        ++seed;
    }
    streams.push_back({"Big/Large", Pattern(9000, 99)});
    return streams;
}

struct Lookup {
    const char *requested; // the bytes the reader passes
    const char *opens;     // the stream's path as written, or null: no stream
};

const Lookup kLookups[] = {
    // Paths from the root.
    {"top", "top"},
    {"A/one", "A/one"},
    {"A/B/C/three", "A/B/C/three"},
    {"Big/Large", "Big/Large"},
    // Case folds, as the format compares names.
    {"TOP", "top"},
    {"a/b/TWO", "A/B/two"},
    {"zZ/dEEP/DUP", "Zz/Deep/dup"},
    // Not at the root: depth-first below it, in the directory's order.
    {"one", "A/one"},
    {"three", "A/B/C/three"},
    {"dup", "Zz/Deep/dup"},
    {"Large", "Big/Large"},
    // The root's own stream before any below it.
    {"note", "note"},
    {"Aaa/dup", "Aaa/dup"},
    {"Zz/note", "Zz/note"},
    // UTF-8 names, and the same names as CP932 bytes.
    {"日本語", "日本語"},
    {"\x93\xfa\x96\x7b\x8c\xea", "日本語"},
    {"\x95\xb6\x8f\x91/\x96\x7b\x95\xb6.DOC", "文書/本文.DOC"},
    {"\x96\x7b\x95\xb6.doc", "文書/本文.DOC"},
    {"\xc3\xbd\xc4", "文書/ﾃｽﾄ"},
    // CP932 bytes that are valid UTF-8 as well (ý): that names nothing, so
    // they are read again as CP932.
    {"\xc3\xbd", "ﾃｽ"},
    // Folding beyond ASCII.
    {"ａｂｃ", "ＡＢＣ"},
    {"ΩΜΈΓΑ", "Ωμέγα"},
    {"ДАННЫЕ", "Данные"},
    {"äHNLICH", "Ähnlich"},
    // No stream.
    {"missing", nullptr},
    {"A", nullptr},       // a storage
    {"Zz/Deep", nullptr}, // a storage
    {"A/missing", nullptr},
    {"B/two", nullptr}, // a path starts at the root
    {"top/", nullptr},
    {"/top", nullptr},
    {"A//one", nullptr},
    {"A/one/", nullptr},
    {"", nullptr},
    {"Root Entry", nullptr},
    {"\xff\xfe", nullptr}, // neither UTF-8 nor CP932
    {"\x85\x40", nullptr}, // an unassigned CP932 code
};

TEST(LookupTest, NamesOpenTheExpectedStreams)
{
    const std::vector<StreamContent> streams = LookupStreams();
    std::map<std::string, Bytes> byPath;
    for (const StreamContent &item : streams)
        byPath[item.path] = item.bytes;
    struct Writer {
        const char *name;
        Bytes file;
    };
    const Writer writers[] = {
        {"libgsf, 512-byte sectors", GsfWrite(streams, 512)},
        {"libgsf, 4,096-byte sectors", GsfWrite(streams, 4096)},
        {"balanced trees", WriteCompound(streams, {9, TreeShape::Balanced})},
        {"left-leaning trees", WriteCompound(streams, {12, TreeShape::LeftChain})},
    };
    for (const Writer &writer : writers) {
        SCOPED_TRACE(writer.name);
        Session session(writer.file);
        ASSERT_NE(session.Root(), nullptr);
        for (const Lookup &lookup : kLookups) {
            SCOPED_TRACE(lookup.requested);
            const std::optional<Bytes> content = session.Content(lookup.requested);
            if (!lookup.opens) {
                EXPECT_FALSE(content);
                EXPECT_EQ(session.Stream(), nullptr);
                continue;
            }
            ASSERT_TRUE(content);
            EXPECT_EQ(*content, byPath.at(lookup.opens)) << "expected " << lookup.opens;
        }
    }
}

TEST(LookupTest, OverlongAndNullNamesFail)
{
    Session session(GsfWrite(LookupStreams(), 512));
    ASSERT_NE(session.Root(), nullptr);
    EXPECT_FALSE(session.Open(std::string(5000, 'a')));
    EXPECT_FALSE(session.Open(std::string(1000, 'a') + "/" + std::string(1000, 'b')));
    EXPECT_EQ(Ole().OpenStream(session.Root(), nullptr), 0);
    EXPECT_EQ(Ole().CloseStream(session.Root(), nullptr), 0);
}

} // namespace
} // namespace oa2::test
