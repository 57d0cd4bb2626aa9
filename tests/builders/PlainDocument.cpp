// SPDX-License-Identifier: Apache-2.0
// Lays out a plain document from its description: the FMT body (header and
// summary block), the optional GRP group, the DOC text cut into chunks.
#include "tests/builders/PlainDocument.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace oa2::testdoc {

namespace {

using ByteVector = std::vector<uint8_t>;

const ByteVector kFileMark = {0xF1, 0x10, 0x80, 0x00};
const ByteVector kDescriptorMark = {0xF7, 0x7E, 0x80, 0x00};
const ByteVector kDescriptorTag = {0xF1, 0x11};
const ByteVector kBodyMark = {0xF1, 0x04, 0x80, 0x00};
const ByteVector kChunkTag = {0xF0, 0x04};
const ByteVector kGroupEnd = {0xF0, 0x00, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x00};
const ByteVector kGroupEntryMark = {0xF4, 0x00};
// The GRP and DOC descriptors' content is never read; any bytes do.
const ByteVector kPlainDescriptor = {0x00, 0x01, 0x00, 0x00};

// Header offsets, from the FMT body start.
constexpr size_t B_TOP_COUNT = 2;
constexpr size_t B_BOTTOM_COUNT = 3;
constexpr size_t TEXT_TITLE = 11;
constexpr size_t TEXT_TITLE_BYTES = 50;
constexpr size_t B_SETUP_FLAG = 62;
constexpr size_t B_FONT_SIZE_CODE = 90;
constexpr size_t B_PAPER_CODE = 92;
constexpr size_t W_LE_CUSTOM_HEIGHT = 93;
constexpr size_t B_ORIENTATION = 95;
constexpr size_t W_BE_LEFT_MM = 96;
constexpr size_t W_BE_TOP_MM = 98;
constexpr size_t B_LINE_COUNT = 117;
constexpr size_t W_LE_CUSTOM_WIDTH = 130;
constexpr size_t B_FONT_FLAGS = 142;
constexpr size_t B_HEADER_MARK = 1024;
constexpr size_t W_BE_SUMMARY_OFFSET = 1028;

// Summary block offsets, from the block start.
constexpr size_t B_SUMMARY_MARK = 0;
constexpr size_t TEXT_SHORT = 6;
constexpr size_t TEXT_SHORT_BYTES = 30;
constexpr size_t TEXT_LONG = 36;
constexpr size_t TEXT_LONG_BYTES = 80;

// Equals the two bytes of kChunkTag plus the two that AppendBe16 adds. TextOffset counts with it,
// so it has to change along with the header Build writes.
constexpr size_t kChunkHeaderBytes = 4; // F0 04 and the length

// Stores the low 16 bits, high byte first: 0x0123 becomes 01 23. Higher bits are dropped without
// an error, unlike in AppendBe16.
void PutBe16(uint8_t *at, size_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

// The low byte goes first here: 0x0123 becomes 23 01. The custom paper sizes use this order, while
// the margins and the summary offset use the other.
void PutLe16(uint8_t *at, size_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// A length that does not fit its two bytes is refused instead of wrapped; what names the field in
// the message.
void AppendBe16(ByteVector &out, size_t value, const char *what)
{
    if (value > kMaxChunkBytes)
        throw std::invalid_argument(std::string(what) + " of " + std::to_string(value) + " bytes exceeds 65,535");
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void Append(ByteVector &out, const ByteVector &bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Text longer than the field throws, so it cannot spill into the next one. Shorter text leaves the
// remaining bytes as they were, which is zero in both areas that FmtBody passes in. The area must
// already reach past offset + width.
void PutField(ByteVector &area, size_t offset, size_t width, const ByteVector &text, const char *what)
{
    if (text.size() > width)
        throw std::invalid_argument(std::string(what) + " holds " + std::to_string(width) + " bytes, not " +
                                    std::to_string(text.size()));
    std::copy(text.begin(), text.end(), area.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The chunk data lengths of a body: those asked for, then the rest in chunks
// of at most 65,535 bytes. A body is at least one chunk, possibly empty.
std::vector<size_t> ChunkLengths(size_t total, const std::optional<std::vector<size_t>> &asked)
{
    std::vector<size_t> lengths;
    size_t used = 0;
    if (asked) {
        // Requested lengths are kept as given, including 0, which makes an empty chunk.
        for (size_t length : *asked) {
            if (length > kMaxChunkBytes)
                throw std::invalid_argument("a chunk of " + std::to_string(length) + " bytes exceeds 65,535");
            lengths.push_back(length);
            used += length;
        }
        // Build copies this many bytes out of the body, so a sum beyond its size would read past
        // the end.
        if (used > total)
            throw std::invalid_argument("chunks of " + std::to_string(used) + " bytes for a body of " +
                                        std::to_string(total));
    }
    // Fills up what was not asked for: 8 bytes with {3} asked give 3 and 5, and 70,000 bytes with
    // nothing asked give 65,535 and 4,465.
    while (used < total) {
        size_t length = std::min(kMaxChunkBytes, total - used);
        lengths.push_back(length);
        used += length;
    }
    // Build reads lengths[0] for the first chunk header without a check, so an empty body still
    // needs one entry.
    if (lengths.empty())
        lengths.push_back(0);
    return lengths;
}

} // namespace

PlainDocument::PlainDocument() : fileMark_(kFileMark)
{
    // Each group starts with the regular marks and holds its own copy, so a setter can spoil one
    // group's mark and leave the others intact.
    for (GroupParts &parts : groups_) {
        parts.descriptorMark = kDescriptorMark;
        parts.descriptorTag = kDescriptorTag;
        parts.bodyMark = kBodyMark;
        parts.chunkTag = kChunkTag;
        parts.groupEnd = kGroupEnd;
    }
}

PlainDocument &PlainDocument::Header(const HeaderFields &fields)
{
    header_ = fields;
    return *this;
}

// Applied by FmtBody after all named fields, in call order, so these bytes override the fields and
// a later call overrides an earlier one. The offset counts from the start of the FMT body, not of
// the file.
PlainDocument &PlainDocument::FmtBytes(size_t offset, const std::vector<uint8_t> &bytes)
{
    fmtBytes_.push_back({offset, bytes});
    return *this;
}

PlainDocument &PlainDocument::Summary(const SummaryFields &fields)
{
    summary_ = fields;
    return *this;
}

// Without a summary the FMT body is just the header, and the summary offset field in it stays
// zero.
PlainDocument &PlainDocument::NoSummary()
{
    summary_.reset();
    return *this;
}

// Used for the FMT descriptor alone, and only while Descriptor has not replaced it. The count may
// disagree with the groups actually written.
PlainDocument &PlainDocument::GroupEntries(int pairs)
{
    groupEntries_ = pairs;
    return *this;
}

PlainDocument &PlainDocument::Descriptor(Group group, const std::vector<uint8_t> &data)
{
    Parts(group).descriptor = data;
    return *this;
}

// An empty body still makes a GRP group with one empty chunk. Only a document on which this was
// not called has no GRP group.
PlainDocument &PlainDocument::Grp(const std::vector<uint8_t> &body)
{
    grpBody_ = body;
    return *this;
}

PlainDocument &PlainDocument::Text(const std::vector<TextPiece> &pieces)
{
    text_ = Join(pieces);
    return *this;
}

PlainDocument &PlainDocument::Chunks(const std::vector<size_t> &lengths)
{
    return Chunks(Group::Doc, lengths);
}

PlainDocument &PlainDocument::Chunks(Group group, const std::vector<size_t> &lengths)
{
    Parts(group).chunkLengths = lengths;
    return *this;
}

// The mark may have any length: Build measures offsets as it appends, so all placements shift
// along with it.
PlainDocument &PlainDocument::FileMark(const std::vector<uint8_t> &mark)
{
    fileMark_ = mark;
    return *this;
}

PlainDocument &PlainDocument::DescriptorMark(Group group, const std::vector<uint8_t> &mark)
{
    Parts(group).descriptorMark = mark;
    return *this;
}

PlainDocument &PlainDocument::DescriptorTag(Group group, const std::vector<uint8_t> &tag)
{
    Parts(group).descriptorTag = tag;
    return *this;
}

PlainDocument &PlainDocument::BodyMark(Group group, const std::vector<uint8_t> &mark)
{
    Parts(group).bodyMark = mark;
    return *this;
}

PlainDocument &PlainDocument::ChunkTag(Group group, const std::vector<uint8_t> &tag)
{
    Parts(group).chunkTag = tag;
    return *this;
}

PlainDocument &PlainDocument::GroupEnd(Group group, const std::vector<uint8_t> &end)
{
    Parts(group).groupEnd = end;
    return *this;
}

PlainDocument &PlainDocument::Trailing(const std::vector<uint8_t> &bytes)
{
    trailing_ = bytes;
    return *this;
}

// The offset counts from the start of the finished file. It is checked in Bytes(), not here, since
// the file's length is not known until then.
PlainDocument &PlainDocument::Patch(size_t offset, const std::vector<uint8_t> &bytes)
{
    patches_.push_back({offset, bytes});
    return *this;
}

// Takes effect after the patches, so bytes that are about to be cut off can still be patched. A
// length at or past the end changes nothing.
PlainDocument &PlainDocument::Truncate(size_t length)
{
    truncateAt_ = length;
    return *this;
}

ByteVector PlainDocument::FmtBody() const
{
    // The body is as long as the header or the end of the summary block, whichever is further. A
    // summary offset inside the header is therefore possible and does not shorten the body.
    size_t length = kHeaderBytes;
    if (summary_)
        length = std::max(length, size_t{summary_->offset} + kSummaryBytes);
    ByteVector body(length, 0);
    uint8_t *at = body.data();
    const HeaderFields &h = header_;
    at[B_TOP_COUNT] = h.topCount;
    at[B_BOTTOM_COUNT] = h.bottomCount;
    PutField(body, TEXT_TITLE, TEXT_TITLE_BYTES, h.title, "the title field");
    at[B_SETUP_FLAG] = h.setupFlag;
    at[B_FONT_SIZE_CODE] = h.fontSizeCode;
    at[B_PAPER_CODE] = h.paperCode;
    PutLe16(at + W_LE_CUSTOM_HEIGHT, h.customHeightMm);
    at[B_ORIENTATION] = h.orientation;
    PutBe16(at + W_BE_LEFT_MM, h.leftMm);
    PutBe16(at + W_BE_TOP_MM, h.topMm);
    at[B_LINE_COUNT] = h.lineCount;
    PutLe16(at + W_LE_CUSTOM_WIDTH, h.customWidthMm);
    at[B_FONT_FLAGS] = h.fontFlags;
    at[B_HEADER_MARK] = h.headerMark;

    if (summary_) {
        const SummaryFields &s = *summary_;
        PutBe16(at + W_BE_SUMMARY_OFFSET, s.offset);
        // The block is filled on its own and then copied over the body as a whole. If it overlaps
        // the header, its zero bytes replace the fields written above as well.
        ByteVector block(kSummaryBytes, 0);
        block[B_SUMMARY_MARK] = s.mark;
        PutField(block, TEXT_SHORT, TEXT_SHORT_BYTES, s.shortText, "the summary's short text");
        PutField(block, TEXT_LONG, TEXT_LONG_BYTES, s.longText, "the summary's long text");
        std::copy(block.begin(), block.end(), body.begin() + s.offset);
    }

    // Raw bytes come last so that they win over the fields. Bytes beyond the end lengthen the
    // body, and any gap is filled with zeros.
    for (const Patched &raw : fmtBytes_) {
        if (raw.offset + raw.bytes.size() > body.size())
            body.resize(raw.offset + raw.bytes.size(), 0);
        std::copy(raw.bytes.begin(), raw.bytes.end(), body.begin() + static_cast<std::ptrdiff_t>(raw.offset));
    }
    return body;
}

ByteVector PlainDocument::GrpBody() const
{
    return grpBody_ ? *grpBody_ : ByteVector();
}

ByteVector PlainDocument::DocBody(bool withChunkHeaders) const
{
    if (!withChunkHeaders)
        return text_;
    // The continuation headers exist only in a laid-out file, so one is built and the DOC body cut
    // from it. The first chunk's header lies before bodyOffset and is left out: 8 bytes in chunks
    // of 3 and 5 give 3 + 4 + 5 = 12. Patches and truncation play no part, as Build does not apply
    // them.
    std::array<GroupPlacement, 3> placements;
    const ByteVector file = Build(placements);
    const GroupPlacement &doc = placements[static_cast<size_t>(Group::Doc)];
    return ByteVector(file.begin() + static_cast<std::ptrdiff_t>(doc.bodyOffset),
                      file.begin() + static_cast<std::ptrdiff_t>(doc.groupEndOffset));
}

ByteVector PlainDocument::DescriptorData(Group group) const
{
    const GroupParts &parts = groups_[static_cast<size_t>(group)];
    if (parts.descriptor)
        return *parts.descriptor;
    if (group != Group::Fmt)
        return kPlainDescriptor;
    // One pair for each group in the file unless a count was set: with a GRP group three pairs, 6
    // bytes, otherwise two, 4 bytes.
    int pairs = groupEntries_ ? *groupEntries_ : (grpBody_ ? 3 : 2);
    ByteVector data;
    for (int i = 0; i < pairs; ++i)
        Append(data, kGroupEntryMark);
    return data;
}

// Lays out the file and notes where the parts fall. The array passed in must be fresh, because
// header offsets are added to the lists already in it; the entry of a group that is not written is
// left untouched.
ByteVector PlainDocument::Build(std::array<GroupPlacement, 3> &placements) const
{
    ByteVector file = fileMark_;
    // Appends one group to file. The offsets are taken from file.size() along the way, so they
    // count from the start of the file and hold for marks of any length.
    auto writeGroup = [&](Group group, const ByteVector &body) {
        const GroupParts &parts = groups_[static_cast<size_t>(group)];
        GroupPlacement &placed = placements[static_cast<size_t>(group)];
        placed.written = true;

        ByteVector descriptor = DescriptorData(group);
        Append(file, parts.descriptorMark);
        Append(file, parts.descriptorTag);
        AppendBe16(file, descriptor.size(), "a descriptor");
        // Noted after the length field, so it points at the descriptor's data and not at its mark.
        placed.descriptorOffset = file.size();
        placed.descriptorLength = descriptor.size();
        Append(file, descriptor);

        std::vector<size_t> lengths = ChunkLengths(body.size(), parts.chunkLengths);
        Append(file, parts.bodyMark);
        // The first chunk's tag can be changed with ChunkTag, whereas the continuation chunks
        // below use the fixed kChunkTag. A changed tag thus damages the group's start and leaves
        // the later headers readable.
        Append(file, parts.chunkTag);
        AppendBe16(file, lengths[0], "a chunk");
        placed.bodyOffset = file.size();
        size_t used = 0;
        for (size_t i = 0; i < lengths.size(); ++i) {
            if (i > 0) {
                placed.chunkHeaderOffsets.push_back(file.size());
                Append(file, kChunkTag);
                AppendBe16(file, lengths[i], "a chunk");
            }
            // The lengths add up to exactly body.size(), so the last chunk ends at the body's end.
            file.insert(file.end(), body.begin() + static_cast<std::ptrdiff_t>(used),
                        body.begin() + static_cast<std::ptrdiff_t>(used + lengths[i]));
            used += lengths[i];
        }
        placed.groupEndOffset = file.size();
        // This length includes the continuation headers, so it is more than the body's own size
        // once there is a second chunk.
        placed.bodyLength = placed.groupEndOffset - placed.bodyOffset;
        Append(file, parts.groupEnd);
    };

    writeGroup(Group::Fmt, FmtBody());
    if (grpBody_)
        writeGroup(Group::Grp, *grpBody_);
    writeGroup(Group::Doc, text_);
    Append(file, trailing_);
    return file;
}

ByteVector PlainDocument::Bytes() const
{
    std::array<GroupPlacement, 3> placements;
    ByteVector file = Build(placements);
    for (const Patched &patch : patches_) {
        // A patch replaces existing bytes and cannot lengthen the file, so one that reaches past
        // the end is refused.
        if (patch.offset + patch.bytes.size() > file.size())
            throw std::invalid_argument("a patch at " + std::to_string(patch.offset) + " runs past the file");
        std::copy(patch.bytes.begin(), patch.bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(patch.offset));
    }
    if (truncateAt_ && *truncateAt_ < file.size())
        file.resize(*truncateAt_);
    return file;
}

// Builds the whole file again on each call. The offsets describe it before patches and truncation,
// so they can be used to aim a Patch or a Truncate.
GroupPlacement PlainDocument::Placement(Group group) const
{
    std::array<GroupPlacement, 3> placements;
    Build(placements);
    return placements[static_cast<size_t>(group)];
}

// Turns an index into the text into a file offset.
size_t PlainDocument::TextOffset(size_t index) const
{
    const GroupPlacement doc = Placement(Group::Doc);
    std::vector<size_t> lengths = ChunkLengths(text_.size(), groups_[static_cast<size_t>(Group::Doc)].chunkLengths);
    // Every continuation chunk that starts at or before the byte puts its
    // header in front of it.
    size_t start = lengths[0], headers = 0;
    // With chunks of 3 and 5, index 2 lies before start = 3 and passes no header. Index 3 begins
    // the second chunk, so one header counts and the result is bodyOffset + 3 + 4 = bodyOffset +
    // 7. Index 8, the end of the text, gives bodyOffset + 12, where the group end begins.
    for (size_t i = 1; i < lengths.size() && start <= index; ++i) {
        ++headers;
        start += lengths[i];
    }
    return doc.bodyOffset + index + headers * kChunkHeaderBytes;
}

} // namespace oa2::testdoc
