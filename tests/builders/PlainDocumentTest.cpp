// SPDX-License-Identifier: Apache-2.0
// The document builder's own layout: the framing of a tiny document, where
// header and summary fields land, chunk headers, the GRP announcement, the
// damaged variants and the control-code bytes.
#include "tests/builders/PlainDocument.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace oa2::testdoc {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A range that runs past the end gives an empty result, so a comparison with expected bytes fails
// cleanly, and Walk can look for another chunk tag at the end of the file.
Bytes Slice(const Bytes &file, size_t offset, size_t length)
{
    if (offset + length > file.size())
        return {};
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(offset),
                 file.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

// at() throws std::out_of_range past the end. The first byte is the high one: 05 78 gives 5 * 256
// + 120 = 1400.
size_t Be16(const Bytes &file, size_t offset)
{
    return size_t{file.at(offset)} << 8 | file.at(offset + 1);
}

// Non-overlapping F4 00 pairs, scanning from the left.
size_t CountGroupEntries(const Bytes &file, size_t offset, size_t length)
{
    size_t pairs = 0;
    // A pair must lie wholly inside the range, and a match skips its second byte. F4 00 00 F4 00
    // F4 counts two, at 0 and 3, since the last F4 has no partner. Indexing is unchecked, so the
    // range must lie within the file.
    for (size_t i = offset; i + 1 < offset + length; ++i)
        if (file[i] == 0xF4 && file[i + 1] == 0x00)
            ++pairs, ++i;
    return pairs;
}

// A walk over the groups that knows only the file format, to hold the
// builder's placements against. The text comes back without chunk headers.
struct WalkedGroup {
    GroupPlacement placement;
    // Holds the first chunk's length too, so it has one entry more than
    // placement.chunkHeaderOffsets.
    std::vector<size_t> chunkLengths;
    Bytes body;
};

// Reads the groups in file order, moving at over each record by the length it carries, and calls
// none of the builder's queries. Mismatched marks are reported but do not stop the walk; a length
// field beyond the end makes Be16 throw.
std::vector<WalkedGroup> Walk(const Bytes &file)
{
    std::vector<WalkedGroup> groups;
    EXPECT_EQ(Slice(file, 0, 4), (Bytes{0xF1, 0x10, 0x80, 0x00}));
    size_t at = 4;
    // FMT and DOC are expected at least; the FMT descriptor can raise this to three while the loop
    // runs.
    size_t groupCount = 2;
    while (groups.size() < groupCount) {
        WalkedGroup group;
        GroupPlacement &placed = group.placement;
        placed.written = true;
        EXPECT_EQ(Slice(file, at, 6), (Bytes{0xF7, 0x7E, 0x80, 0x00, 0xF1, 0x11})) << "descriptor at " << at;
        // The four-byte mark and two-byte tag come first, so the length sits at 6 and the data at
        // 8.
        placed.descriptorLength = Be16(file, at + 6);
        placed.descriptorOffset = at + 8;
        at = placed.descriptorOffset + placed.descriptorLength;
        // Only the first group's descriptor is counted. F4 00 pairs in a later descriptor say
        // nothing about the number of groups.
        if (groups.empty() && CountGroupEntries(file, placed.descriptorOffset, placed.descriptorLength) > 2)
            groupCount = 3;
        EXPECT_EQ(Slice(file, at, 6), (Bytes{0xF1, 0x04, 0x80, 0x00, 0xF0, 0x04})) << "body at " << at;
        size_t length = Be16(file, at + 6);
        placed.bodyOffset = at + 8;
        at = placed.bodyOffset;
        // Each round takes one chunk by its length, then checks for a continuation tag right
        // behind it. F0 04 within a chunk's data is therefore never taken for a header, and a
        // group end, starting F0 00, leaves the loop.
        for (;;) {
            group.chunkLengths.push_back(length);
            Bytes data = Slice(file, at, length);
            group.body.insert(group.body.end(), data.begin(), data.end());
            at += length;
            if (Slice(file, at, 2) != Bytes{0xF0, 0x04})
                break;
            // The offset recorded is that of the tag, not of the data, which starts four bytes
            // later, after the tag and the length.
            placed.chunkHeaderOffsets.push_back(at);
            length = Be16(file, at + 2);
            at += 4;
        }
        placed.groupEndOffset = at;
        // Continuation headers count here but not in group.body: chunks of 100, 37 and 13 give 158
        // against 150 bytes of text.
        placed.bodyLength = at - placed.bodyOffset;
        EXPECT_EQ(Slice(file, at, 8), (Bytes{0xF0, 0, 0, 0, 0xF0, 0, 0, 0})) << "group end at " << at;
        at += 8;
        groups.push_back(group);
        // A length that overshoots the file ends the walk here, before the next group's Be16 would
        // throw.
        if (at > file.size())
            break;
    }
    EXPECT_EQ(at, file.size()) << "bytes after the last group";
    return groups;
}

// Compares field by field, so a failure names the part of the layout that differs.
void ExpectPlacement(const GroupPlacement &built, const GroupPlacement &walked)
{
    EXPECT_EQ(built.written, walked.written);
    EXPECT_EQ(built.descriptorOffset, walked.descriptorOffset);
    EXPECT_EQ(built.descriptorLength, walked.descriptorLength);
    EXPECT_EQ(built.bodyOffset, walked.bodyOffset);
    EXPECT_EQ(built.bodyLength, walked.bodyLength);
    EXPECT_EQ(built.chunkHeaderOffsets, walked.chunkHeaderOffsets);
    EXPECT_EQ(built.groupEndOffset, walked.groupEndOffset);
}

TEST(PlainDocumentTest, TinyDocumentIsLaidOutByteForByte)
{
    // The defaults: A4 portrait, 20 mm lengths, 40 lines, no summary block.
    Bytes header(kHeaderBytes, 0);
    header[2] = 1, header[62] = 1, header[90] = 2, header[92] = 3, header[95] = 1;
    // The lengths at 96 and 98 are big-endian, so 20 goes in the second byte of each, at 97 and
    // 99.
    header[97] = 20, header[99] = 20, header[117] = 40, header[1024] = 1;
    // The record lengths are big-endian as well: 00 04 for four descriptor bytes, 05 00 for the
    // 1,280-byte header and 00 03 for the text.
    const Bytes expected = Concat({
        {0xF1, 0x10, 0x80, 0x00},
        {0xF7, 0x7E, 0x80, 0x00, 0xF1, 0x11, 0x00, 0x04, 0xF4, 0x00, 0xF4, 0x00},
        {0xF1, 0x04, 0x80, 0x00, 0xF0, 0x04, 0x05, 0x00},
        header,
        {0xF0, 0x00, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x00},
        {0xF7, 0x7E, 0x80, 0x00, 0xF1, 0x11, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00},
        {0xF1, 0x04, 0x80, 0x00, 0xF0, 0x04, 0x00, 0x03, 0x41, 0x0D, 0x0A},
        {0xF0, 0x00, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x00},
    });
    PlainDocument document;
    document.Text({"A", LineEnd()});
    EXPECT_EQ(document.Bytes(), expected);
    // 4 bytes of file mark, 12 of descriptor record with its data, and 8 of mark, tag and length
    // before the body make 24.
    EXPECT_EQ(document.FmtBodyOffset(), 24u);
    EXPECT_EQ(document.FmtBodyLength(), kHeaderBytes);
    // Between the two bodies lie the FMT group end (8), the DOC descriptor record (12) and the
    // head of the DOC body record (8).
    EXPECT_EQ(document.DocBodyOffset(), 24u + kHeaderBytes + 8 + 12 + 8);
    EXPECT_EQ(document.DocBodyLength(), 3u);
    EXPECT_FALSE(document.Placement(Group::Grp).written);
}

TEST(PlainDocumentTest, HeaderAndSummaryFieldsLandAtTheirOffsets)
{
    HeaderFields h;
    // Many values repeat their own offset, such as 0x3E at 62 and 0x75 at 117, so a field written
    // in the wrong place stands out. Two-byte values have unequal halves, which exposes a swapped
    // byte order.
    h.topCount = 0x02, h.bottomCount = 0x03, h.title = Sjis("題"), h.setupFlag = 0x3E;
    h.fontSizeCode = 0x5A, h.paperCode = 0x05, h.customHeightMm = 0x0129, h.orientation = 0x5F;
    h.leftMm = 0x1460, h.topMm = 0x0A62, h.lineCount = 0x75, h.customWidthMm = 0x00D2;
    h.fontFlags = 0x20, h.headerMark = 0x07;
    SummaryFields s;
    // The marks 0x09 and, above, 0x07 are not the ones the format demands; the builder must write
    // them as given. Offset 1400 leaves a gap after the header, so the body ends at 1400 + 116 =
    // 1516.
    s.mark = 0x09, s.shortText = Sjis("ab"), s.longText = Sjis("cd"), s.offset = 1400;

    PlainDocument document;
    document.Header(h).Summary(s);
    const Bytes file = document.Bytes();
    // Reused below for other documents: their file mark and FMT descriptor have the same lengths,
    // so their FMT bodies start at the same place.
    const size_t body = document.FmtBodyOffset();
    ASSERT_EQ(document.FmtBodyLength(), 1400u + kSummaryBytes);

    struct Row {
        size_t offset;
        Bytes bytes;
    } rows[] = {
        {2, {0x02, 0x03}},
        {11, {0x91, 0xE8, 0x00}},
        {60, {0x00, 0x00, 0x3E}},
        {90, {0x5A}},
        {92, {0x05, 0x29, 0x01, 0x5F}}, // height low byte first
        {96, {0x14, 0x60, 0x0A, 0x62}}, // lengths high byte first
        {117, {0x75}},
        {130, {0xD2, 0x00}},
        {142, {0x20}},
        {1024, {0x07}},
        {1028, {0x05, 0x78}}, // the summary offset, 1400
        {1400, {0x09}},
        {1406, {'a', 'b', 0x00}},
        {1436, {'c', 'd', 0x00}},
        {1515, {0x00}},
    };
    // Zeros in the rows check the fill around a field: the title may use 11 to 60, so 60 and 61
    // stay zero ahead of the flag at 62. Summary rows add the block's offset, 1400 + 6 and 1400 +
    // 36, and 1515 is the block's last byte.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.offset);
        EXPECT_EQ(Slice(file, body + row.offset, row.bytes.size()), row.bytes);
    }

    EXPECT_EQ(Slice(PlainDocument().Bytes(), body + 1028, 2), (Bytes{0x00, 0x00})) << "no summary by default";
    PlainDocument atDefault;
    atDefault.Summary(SummaryFields{});
    // 05 00 is 1280: by default the summary block follows the header directly.
    EXPECT_EQ(Slice(atDefault.Bytes(), body + 1028, 2), (Bytes{0x05, 0x00}));
    EXPECT_EQ(atDefault.FmtBodyLength(), kHeaderBytes + kSummaryBytes);

    PlainDocument raw;
    // The first write replaces the preset header mark of 1, which shows that raw bytes win over
    // fields. The second ends at 1501 and so sets the body length.
    raw.FmtBytes(1024, {0x00}).FmtBytes(1500, {0xAB});
    EXPECT_EQ(Slice(raw.Bytes(), body + 1024, 1), Bytes{0x00});
    EXPECT_EQ(raw.FmtBodyLength(), 1501u) << "raw bytes past the body grow it";
}

TEST(PlainDocumentTest, ChunkHeadersFallWhereTheSplitDoes)
{
    // asked is what Chunks receives, or nothing to leave it unset; lengths is what must be found
    // in the file. For 140,000 bytes, two full chunks take 131,070 and leave 8,930.
    struct Row {
        const char *name;
        size_t textLength;
        std::optional<std::vector<size_t>> asked;
        std::vector<size_t> lengths;
    } rows[] = {
        {"one chunk by default", 150, std::nullopt, {150}},
        {"the rest follows the lengths asked for", 150, std::vector<size_t>{100, 37}, {100, 37, 13}},
        {"lengths that use it all", 150, std::vector<size_t>{100, 50}, {100, 50}},
        {"empty chunks", 10, std::vector<size_t>{0, 10, 0}, {0, 10, 0}},
        {"an empty body is one empty chunk", 0, std::nullopt, {0}},
        {"a body past 64 KiB", 140000, std::nullopt, {65535, 65535, 8930}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Bytes text(row.textLength);
        // Neighbouring bytes differ by 7 modulo 256 and the pattern repeats only after 256 bytes,
        // so a byte lost or doubled at a split shows up in the comparison.
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<uint8_t>(i * 7 + 1);
        PlainDocument document;
        document.Text({text});
        if (row.asked)
            document.Chunks(*row.asked);
        std::vector<WalkedGroup> walked = Walk(document.Bytes());
        // An ASSERT, because the lines below index both groups.
        ASSERT_EQ(walked.size(), 2u);
        EXPECT_EQ(walked[1].chunkLengths, row.lengths);
        EXPECT_EQ(walked[1].body, text);
        ExpectPlacement(document.Placement(Group::Fmt), walked[0].placement);
        ExpectPlacement(document.Placement(Group::Doc), walked[1].placement);
        // Each chunk after the first adds a four-byte header: 0, 10, 0 gives 10 + 8 = 18.
        EXPECT_EQ(document.DocBodyLength(), row.textLength + 4 * (row.lengths.size() - 1));
    }

    // A split inside a two-byte code puts the header between its bytes.
    PlainDocument split;
    // The text is four bytes, 61 82 A0 62, so a first chunk of two ends after the lead byte 82.
    split.Text({"aあb"}).Chunks({2});
    const Bytes file = split.Bytes();
    EXPECT_EQ(Slice(file, split.DocBodyOffset(), 8), (Bytes{'a', 0x82, 0xF0, 0x04, 0x00, 0x02, 0xA0, 'b'}));
    EXPECT_EQ(split.TextOffset(1), split.DocBodyOffset() + 1);
    // Text byte 2 is the first behind the continuation header, so it lies at 2 + 4 = 6 from the
    // body start; byte 1, before the header, is not shifted.
    EXPECT_EQ(split.TextOffset(2), split.DocBodyOffset() + 6);
    EXPECT_EQ(file[split.TextOffset(3)], 'b');
}

TEST(PlainDocumentTest, FmtDescriptorAnnouncesTheGrpGroup)
{
    const Bytes grpBody = {0x11, 0x22, 0x33};
    // The setters return a reference to the temporary they are called on; each row copies the
    // document before that temporary is gone.
    struct Row {
        const char *name;
        PlainDocument document;
        size_t pairs;
        bool grpWritten;
    } rows[] = {
        {"no GRP group", PlainDocument(), 2, false},
        {"a GRP group is announced", PlainDocument().Grp(grpBody), 3, true},
        {"announced but absent", PlainDocument().GroupEntries(3), 3, false},
        {"present but unannounced", PlainDocument().Grp(grpBody).GroupEntries(2), 2, true},
        {"raw descriptor data", PlainDocument().Descriptor(Group::Fmt, {0xF4, 0x00, 0x00, 0xF4, 0x00, 0xF4}), 2, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes file = row.document.Bytes();
        // Taken per row, because the FMT descriptor holds four or six bytes here and everything
        // behind it moves accordingly.
        const GroupPlacement fmt = row.document.Placement(Group::Fmt);
        EXPECT_EQ(CountGroupEntries(file, fmt.descriptorOffset, fmt.descriptorLength), row.pairs);

        const GroupPlacement grp = row.document.Placement(Group::Grp);
        const GroupPlacement doc = row.document.Placement(Group::Doc);
        EXPECT_EQ(grp.written, row.grpWritten);
        // The next group starts after the 8-byte group end, behind GRP if that was written and
        // behind FMT otherwise, whatever the descriptor announces.
        const size_t docStart = row.grpWritten ? grp.groupEndOffset + 8 : fmt.groupEndOffset + 8;
        // Mark, tag and length take 8 bytes ahead of the descriptor data.
        EXPECT_EQ(doc.descriptorOffset, docStart + 8);
        if (row.grpWritten) {
            EXPECT_EQ(Slice(file, grp.bodyOffset, grp.bodyLength), grpBody);
        }
    }
}

TEST(PlainDocumentTest, DamageLandsInThePartNamed)
{
    // The undamaged layout gives the offsets for every row. That works because replaced marks keep
    // their length, and the changes that do alter the length leave the checked offset where it
    // was.
    const PlainDocument plain;
    const GroupPlacement fmt = plain.Placement(Group::Fmt);
    const GroupPlacement doc = plain.Placement(Group::Doc);
    const size_t docRecord = doc.descriptorOffset - 8;
    struct Row {
        const char *name;
        PlainDocument document;
        size_t offset;
        Bytes bytes;
        // 0 means the same length as the undamaged file. Only the row without a DOC group end and
        // the truncated row state their own.
        size_t fileLength;
    } rows[] = {
        {"file mark", PlainDocument().FileMark({0xF1, 0x10, 0x80, 0x01}), 0, {0xF1, 0x10, 0x80, 0x01}, 0},
        {"descriptor mark",
         PlainDocument().DescriptorMark(Group::Doc, {0xF7, 0x7E, 0x80, 0x01}),
         docRecord,
         {0xF7, 0x7E, 0x80, 0x01, 0xF1, 0x11},
         0},
        {"descriptor tag", PlainDocument().DescriptorTag(Group::Fmt, {0xF1, 0x12}), 8, {0xF1, 0x12, 0x00, 0x04}, 0},
        {"body mark",
         PlainDocument().BodyMark(Group::Doc, {0xF1, 0x05, 0x80, 0x00}),
         doc.bodyOffset - 8,
         {0xF1, 0x05, 0x80, 0x00, 0xF0, 0x04},
         0},
        {"chunk tag",
         PlainDocument().ChunkTag(Group::Fmt, {0xF0, 0x05}),
         fmt.bodyOffset - 4,
         {0xF0, 0x05, 0x05, 0x00},
         0},
        {"group end",
         PlainDocument().GroupEnd(Group::Fmt, {0xF0, 0, 0, 0, 0, 0, 0, 0}),
         fmt.groupEndOffset,
         {0xF0, 0, 0, 0, 0, 0, 0, 0, 0xF7},
         0},
        {"body running to the end",
         PlainDocument().GroupEnd(Group::Doc, {}).Trailing({0xF0, 0x00}),
         doc.groupEndOffset,
         {0xF0, 0x00},
         doc.groupEndOffset + 2},
        {"patch", PlainDocument().Patch(fmt.bodyOffset + 1024, {0x00}), fmt.bodyOffset + 1023, {0x00, 0x00, 0x00}, 0},
        {"truncation",
         PlainDocument().Truncate(doc.bodyOffset - 1),
         doc.bodyOffset - 4,
         {0xF0, 0x04, 0x00},
         doc.bodyOffset - 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes file = row.document.Bytes();
        // Some rows read past the damage to check its surroundings: the group end is followed by
        // F7 of the next descriptor mark, and the patch row covers one byte either side.
        EXPECT_EQ(Slice(file, row.offset, row.bytes.size()), row.bytes);
        EXPECT_EQ(file.size(), row.fileLength ? row.fileLength : plain.Bytes().size());
    }
}

TEST(PlainDocumentTest, TextCodesAreTheDocumentsBytes)
{
    // Spells out the parameter text of a block. Its first two characters are a hexadecimal count
    // of that whole text, themselves included: 08`00064 has 8 characters, and the shading with
    // background has 23, written 17. The font size is hexadecimal too, 100 being 64.
    auto ascii = [](const std::string &text) { return Bytes(text.begin(), text.end()); };
    struct Row {
        const char *name;
        Bytes built;
        Bytes expected;
    } rows[] = {
        {"hiragana, kanji, half-width katakana", Sjis("あ漢ｱ"), {0x82, 0xA0, 0x8A, 0xBF, 0xB1}},
        {"empty text", Sjis(""), {}},
        {"the format's own rows skip trail 7F", Codes(0xEC7E, 0xEC80), {0xEC, 0x7E, 0xEC, 0x80}},
        {"attribute letter", Attribute('r'), {0xEF, 0xC0, 'r'}},
        {"font size", FontSizeBlock(100), Concat({{0xEF, 0xCC}, ascii("08`00064")})},
        {"colour", ColourBlock(0xFF8000), Concat({{0xEF, 0xCC}, ascii("0Ff000000FF8000")})},
        {"shading without background", ShadingBlock(0x81, 0xFF0000),
         Concat({{0xEF, 0xCC}, ascii("11r00000081FF0000")})},
        {"shading with background", ShadingBlock(1, 0x000000, 0xFFFFFF),
         Concat({{0xEF, 0xCC}, ascii("17r00000001000000FFFFFF")})},
        {"skipped parameters", Concat({SkipThree({1, 2, 3}), SkipOne(4)}), {0xEF, 0xAF, 1, 2, 3, 0xEF, 0xCD, 4}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.built, row.expected);
    }
}

// Each description goes just past one limit. The setters and Bytes() share one expression, so the
// test does not care which of them throws.
TEST(PlainDocumentTest, UnwritableDescriptionsThrow)
{
    HeaderFields longTitle;
    longTitle.title = Bytes(51, 'x');
    EXPECT_THROW(PlainDocument().Header(longTitle).Bytes(), std::invalid_argument);
    // 8 + 3 asks for 11 bytes of a 10-byte text.
    EXPECT_THROW(PlainDocument().Text({Bytes(10)}).Chunks({8, 3}).Bytes(), std::invalid_argument);
    // The text is longer than the chunk asked for, so only the chunk's size, one over the limit,
    // can be the reason.
    EXPECT_THROW(PlainDocument().Text({Bytes(70000)}).Chunks({65536}).Bytes(), std::invalid_argument);
    // One byte more than the descriptor's two-byte length can state.
    EXPECT_THROW(PlainDocument().Descriptor(Group::Doc, Bytes(65536)).Bytes(), std::invalid_argument);
    // The UTF-8 form of an emoji, which has no Shift-JIS code.
    EXPECT_THROW(Sjis("\xF0\x9F\x98\x80"), std::invalid_argument);
    // 253 characters, the letter and the two count digits make 256, one more than two hexadecimal
    // digits can hold.
    EXPECT_THROW(ParameterBlock('x', std::string(253, '0')), std::invalid_argument);
}

} // namespace
} // namespace oa2::testdoc
