// SPDX-License-Identifier: Apache-2.0
// The compound builder's files, read back with libgsf's own reader: which
// streams lie where, what they and the stream list hold, and the sector size.
#include "tests/builders/CompoundDocument.h"

#include <gsf/gsf.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

namespace oa2::testdoc {
namespace {

using Bytes = std::vector<uint8_t>;
using Streams = std::map<std::string, Bytes>; // by path, "Sub/DOC1.DOC"

// Characters are taken over byte for byte without conversion, so an expected list written with
// this is independent of the builder's own text encoding.
Bytes Ascii(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Walks the storage tree depth first and adds each stream under its full path. A storage adds no
// entry of its own, so an empty one would not show in the result.
void Collect(GsfInfile *storage, const std::string &prefix, Streams &streams)
{
    for (int i = 0; i < gsf_infile_num_children(storage); ++i) {
        GsfInput *child = gsf_infile_child_by_index(storage, i);
        const std::string path = prefix + gsf_input_name(child);
        // Being a GsfInfile is not enough to make a child a storage. libgsf answers -1 for an item
        // that cannot have children, while a storage with none answers 0 and still takes this
        // branch.
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            Collect(GSF_INFILE(child), path + "/", streams);
        } else {
            Bytes bytes(static_cast<size_t>(gsf_input_size(child)));
            // There is nothing to read from an empty stream, but it is still recorded below. That
            // is how the tests tell an empty stream from one that is absent.
            if (!bytes.empty()) {
                EXPECT_NE(gsf_input_read(child, bytes.size(), bytes.data()), nullptr) << path;
            }
            streams[path] = bytes;
        }
        // gsf_infile_child_by_index hands over a reference, which has to be given back for each
        // child.
        g_object_unref(child);
    }
}

// Every stream of the file, read with libgsf; storages show in the paths.
Streams ReadBack(const Bytes &file)
{
    static const bool ready = (gsf_init(), true);
    (void)ready;
    // FALSE leaves the memory with the caller: libgsf reads straight from file, which must stay
    // alive until the root is released.
    GsfInput *input = gsf_input_memory_new(file.data(), static_cast<gsf_off_t>(file.size()), FALSE);
    GError *error = nullptr;
    GsfInfile *root = gsf_infile_msole_new(input, &error);
    // The root keeps the input alive by a reference of its own, so the local one can go at once,
    // whether or not the open succeeded.
    g_object_unref(input);
    if (!root) {
        ADD_FAILURE() << "libgsf cannot read the file: " << (error ? error->message : "");
        if (error)
            g_error_free(error);
        // The failure is already recorded; the empty map lets the calling test carry on to its
        // comparison and its remaining rows.
        return {};
    }
    Streams streams;
    Collect(root, "", streams);
    g_object_unref(root);
    return streams;
}

// The sector shift at header offset 30, little-endian.
unsigned SectorShift(const Bytes &file)
{
    // The sector size is 1 shifted left by this value: bytes 09 00 give 9, for 512, and 0C 00 give
    // 12, for 4,096. at() throws on a file too short to have the field.
    return unsigned(file.at(30)) | unsigned(file.at(31)) << 8;
}

// The text is 8 bytes, 96 7B 95 B6 EF A0 0D 0A, and Chunks({3}) divides it into 3 and 5. The plain
// file therefore has a continuation header inside the DOC body, and a compound file that kept it
// by mistake would not match DocText().
PlainDocument Content()
{
    SummaryFields summary;
    summary.shortText = Sjis("要約");
    return PlainDocument().Summary(summary).Grp({0x11, 0x22}).Text({"本文", ParagraphEnd(), LineEnd()}).Chunks({3});
}

// This goes through StreamList itself, so it cannot show a fault in Entry. The literal list texts
// in the first and last tests cover that.
Bytes ListOf(std::initializer_list<const char *> names)
{
    StreamList list;
    for (const char *name : names)
        list.Entry(name);
    return list.Bytes();
}

TEST(CompoundDocumentTest, DefaultFileHoldsTheListAndTheThreeBodies)
{
    const PlainDocument plain = Content();
    const CompoundDocument document(plain);
    const Bytes file = document.Bytes();
    EXPECT_EQ(SectorShift(file), 9u);
    EXPECT_EQ(file.size() % 512, 0u);

    const Bytes plainFile = plain.Bytes();
    // The FMT body is cut from the finished plain file, so the stream is compared with what the
    // plain layout really writes and not with the FmtBody() call the compound builder makes
    // itself.
    const Bytes fmtBody(plainFile.begin() + static_cast<std::ptrdiff_t>(plain.FmtBodyOffset()),
                        plainFile.begin() + static_cast<std::ptrdiff_t>(plain.FmtBodyOffset() + plain.FmtBodyLength()));
    const Streams expected = {
        {"OasysStreamFileList", Ascii("StreamName=DOC1.FMT\r\nStreamName=DOC1.GRP\r\nStreamName=DOC1.DOC\r\n")},
        {"DOC1.FMT", fmtBody},
        {"DOC1.GRP", {0x11, 0x22}},
        {"DOC1.DOC", plain.DocText()},
    };
    EXPECT_EQ(ReadBack(file), expected);
    EXPECT_EQ(document.Bytes(), file) << "the same description writes the same bytes";
}

TEST(CompoundDocumentTest, LayoutsPutTheStreamsAndNamesWhereAsked)
{
    const Bytes fmt = Content().FmtBody(), grp = Content().GrpBody(), doc = Content().DocText();
    // At 5,000 bytes the stream is over the format's 4,096-byte mini-stream cut-off and also needs
    // two sectors of 4,096. The pattern repeats every 251 bytes, which divides no sector size, so
    // exchanged sectors show: offset 0 holds 0 and offset 4096 holds 80.
    Bytes big(5000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i % 251);
    // Spelled out without StreamList, because the same name has two forms in this case: code page
    // 932 bytes in the list, UTF-8 in the paths ReadBack returns.
    const Bytes japaneseList =
        Concat({Ascii("StreamName="), Sjis("文書1.FMT"), LineEnd(), Ascii("StreamName="), Sjis("文書1.GRP"), LineEnd(),
                Ascii("StreamName="), Sjis("文書1.DOC"), LineEnd()});
    // The setters return a reference to the temporary they were called on; initialising the row's
    // document copies it, so no row refers to a dead temporary.
    struct Row {
        const char *name;
        CompoundDocument document;
        unsigned sectorShift;
        Streams streams;
    } rows[] = {
        {"4,096-byte sectors",
         CompoundDocument(Content()).SectorSize(4096),
         12,
         {{kStreamListName, ListOf({"DOC1.FMT", "DOC1.GRP", "DOC1.DOC"})},
          {"DOC1.FMT", fmt},
          {"DOC1.GRP", grp},
          {"DOC1.DOC", doc}}},
        {"a DOC stream past the mini-stream cut-off",
         CompoundDocument(PlainDocument().Text({big})).SectorSize(4096),
         12,
         {{kStreamListName, ListOf({"DOC1.FMT", "DOC1.GRP", "DOC1.DOC"})},
          {"DOC1.FMT", PlainDocument().FmtBody()},
          {"DOC1.GRP", {}},
          {"DOC1.DOC", big}}},
        {"a sub-storage listed by path",
         CompoundDocument(Content()).InStorage("Sub"),
         9,
         {{kStreamListName, ListOf({"Sub/DOC1.FMT", "Sub/DOC1.GRP", "Sub/DOC1.DOC"})},
          {"Sub/DOC1.FMT", fmt},
          {"Sub/DOC1.GRP", grp},
          {"Sub/DOC1.DOC", doc}}},
        {"a sub-storage listed by bare name",
         CompoundDocument(Content()).InStorage("Sub", ListedPath::Bare),
         9,
         {{kStreamListName, ListOf({"DOC1.FMT", "DOC1.GRP", "DOC1.DOC"})},
          {"Sub/DOC1.FMT", fmt},
          {"Sub/DOC1.GRP", grp},
          {"Sub/DOC1.DOC", doc}}},
        {"Japanese names, code page 932 in the list",
         CompoundDocument(Content()).BaseName("文書1"),
         9,
         {{kStreamListName, japaneseList}, {"文書1.FMT", fmt}, {"文書1.GRP", grp}, {"文書1.DOC", doc}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes file = row.document.Bytes();
        EXPECT_EQ(SectorShift(file), row.sectorShift);
        // For a shift of 12 the size must be a multiple of 4,096, so the header too has to take up
        // a whole sector of that size.
        EXPECT_EQ(file.size() % (size_t{1} << row.sectorShift), 0u);
        EXPECT_EQ(ReadBack(file), row.streams);
    }
}

TEST(CompoundDocumentTest, ContentOptionsChangeOnlyTheirStream)
{
    const PlainDocument plain = Content();
    const Bytes list = ListOf({"DOC1.FMT", "DOC1.GRP", "DOC1.DOC"});
    const Bytes fmt = plain.FmtBody(), grp = plain.GrpBody(), doc = plain.DocText();
    // Chunks({3}) cuts the text 96 7B 95 | B6 EF A0 0D 0A, inside 文.
    const Bytes chunked = {0x96, 0x7B, 0x95, 0xF0, 0x04, 0x00, 0x05, 0xB6, 0xEF, 0xA0, 0x0D, 0x0A};
    // The list has no line end and names a stream that is not in the file. Both must come through,
    // since the builder does not compare a given list with its streams.
    const Bytes rawList = Ascii("StreamName=X.DOC");
    struct Row {
        const char *name;
        CompoundDocument document;
        Streams streams;
    } rows[] = {
        {"DOC with chunk headers",
         CompoundDocument(plain).ChunkHeaders(),
         {{kStreamListName, list}, {"DOC1.FMT", fmt}, {"DOC1.GRP", grp}, {"DOC1.DOC", chunked}}},
        {"an empty DOC stream",
         CompoundDocument(plain).Body(Group::Doc, {}),
         {{kStreamListName, list}, {"DOC1.FMT", fmt}, {"DOC1.GRP", grp}, {"DOC1.DOC", {}}}},
        {"no GRP group gives an empty GRP stream",
         CompoundDocument(PlainDocument().Text({doc})),
         {{kStreamListName, list}, {"DOC1.FMT", PlainDocument().FmtBody()}, {"DOC1.GRP", {}}, {"DOC1.DOC", doc}}},
        {"GRP stream left out, still listed",
         CompoundDocument(plain).Omit(Group::Grp),
         {{kStreamListName, list}, {"DOC1.FMT", fmt}, {"DOC1.DOC", doc}}},
        {"no list", CompoundDocument(plain).NoList(), {{"DOC1.FMT", fmt}, {"DOC1.GRP", grp}, {"DOC1.DOC", doc}}},
        {"a raw list",
         CompoundDocument(plain).List(rawList),
         {{kStreamListName, rawList}, {"DOC1.FMT", fmt}, {"DOC1.GRP", grp}, {"DOC1.DOC", doc}}},
        {"further streams, one in nested storages",
         CompoundDocument(plain).Omit(Group::Fmt).Omit(Group::Doc).Stream("B.FMT.DOC", fmt).Stream("A/B/c", {7}),
         {{kStreamListName, list}, {"DOC1.GRP", grp}, {"B.FMT.DOC", fmt}, {"A/B/c", {7}}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Whole maps are compared, so a stream too many or too few fails the row just as wrong
        // contents do. The last row depends on this: two group streams are omitted, yet the list
        // still names all three.
        EXPECT_EQ(ReadBack(row.document.Bytes()), row.streams);
    }
}

TEST(CompoundDocumentTest, StreamListLinesAreTheBytesAsked)
{
    // With a sub-storage and a Japanese base name together, the path can be checked in both forms:
    // ListedName in code page 932 within the rows, StreamPath in UTF-8 after them.
    const CompoundDocument inStorage = CompoundDocument().InStorage("Sub").BaseName("文書1");
    struct Row {
        const char *name;
        Bytes built;
        Bytes expected;
    } rows[] = {
        {"text before the key", StreamList().Entry("X.DOC", "Name1 ").Bytes(), Ascii("Name1 StreamName=X.DOC\r\n")},
        {"a line without the key", StreamList().Line("[List]").Bytes(), Ascii("[List]\r\n")},
        {"an unended last line, a 1A", StreamList().Raw("StreamName=A.DOC").Raw(ShortLineEnd()).Raw("B").Bytes(),
         Concat({Ascii("StreamName=A.DOC"), {0x1A}, Ascii("B")})},
        {"a name in code page 932", StreamList().Entry("文.DOC").Bytes(),
         Concat({Ascii("StreamName="), Sjis("文.DOC"), LineEnd()})},
        {"the default list extended", CompoundDocument().DefaultList().Entry("a.doc").Bytes(),
         ListOf({"DOC1.FMT", "DOC1.GRP", "DOC1.DOC", "a.doc"})},
        {"listed name of a sub-storage stream", inStorage.ListedName(Group::Doc), Sjis("Sub/文書1.DOC")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.built, row.expected);
    }
    EXPECT_EQ(inStorage.StreamPath(Group::Grp), "Sub/文書1.GRP");
    // 1,024 is a power of two between the two accepted sizes, so the check has to be for the exact
    // values and not for a range.
    EXPECT_THROW(CompoundDocument().SectorSize(1024), std::invalid_argument);
}

} // namespace
} // namespace oa2::testdoc
