// SPDX-License-Identifier: Apache-2.0
// Writes plain-layout documents from a description, so that a test states
// only what it varies: file mark, then the FMT, GRP (when present) and DOC
// groups, each a descriptor record, a chunked body record and a group end.
// Every part has a sound default; the damaging setters write the broken files
// a reader must refuse, and the placement queries say where each part landed.
//
//     PlainDocument().Header(h).Text({"abc", ParagraphEnd(), LineEnd()})
//         .Chunks({100, 37}).Bytes();
//
// A description that cannot be written (a chunk over 65,535 bytes, a text
// field longer than its width) throws std::invalid_argument.
#pragma once

#include "tests/builders/TextCodes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace oa2::testdoc {

// Sizes the format fixes.
constexpr size_t kHeaderBytes = 1280; // the header at the FMT body start
constexpr size_t kSummaryBytes = 116; // the summary block
constexpr size_t kMaxChunkBytes = 65535;

// The header fields the reader uses, preset as an ordinary A4 portrait page.
// Offsets count from the FMT body start; two-byte fields are big-endian
// unless marked otherwise.
struct HeaderFields {
    uint8_t topCount = 1;        // 2: steps of 576 twips
    uint8_t bottomCount = 0;     // 3: subtracted from lineCount
    std::vector<uint8_t> title;  // 11: at most 50 bytes of document codes, zero-filled
    uint8_t setupFlag = 1;       // 62
    uint8_t fontSizeCode = 2;    // 90
    uint8_t paperCode = 3;       // 92: 3 is A4, 5 takes the custom fields
    uint16_t customHeightMm = 0; // 93-94, little-endian
    uint8_t orientation = 1;     // 95: 1 keeps width and height, else swapped
    uint16_t leftMm = 20;        // 96-97
    uint16_t topMm = 20;         // 98-99
    uint8_t lineCount = 40;      // 117: steps of 576 twips
    uint16_t customWidthMm = 0;  // 130-131, little-endian
    uint8_t fontFlags = 0;       // 142: bit 0x20 selects the second font-size mapping
    uint8_t headerMark = 1;      // 1024: must be 1
};

// The summary block and where it lies; the header's offset field at 1028
// points at it.
struct SummaryFields {
    uint8_t mark = 2;               // 0: must be 2
    std::vector<uint8_t> shortText; // 6: at most 30 bytes, zero-filled
    std::vector<uint8_t> longText;  // 36: at most 80 bytes, zero-filled
    uint16_t offset = kHeaderBytes; // from the FMT body start; the header's 1,280 bytes
                                    // come first, so a smaller offset overwrites them
};

enum class Group { Fmt, Grp, Doc };

// Where one group's parts landed, as absolute file offsets. Truncation and
// patches do not move them.
struct GroupPlacement {
    bool written = false;
    size_t descriptorOffset = 0; // the descriptor data
    size_t descriptorLength = 0;
    size_t bodyOffset = 0;                  // the first chunk's data
    size_t bodyLength = 0;                  // to the group end, continuation chunk headers included
    std::vector<size_t> chunkHeaderOffsets; // each continuation chunk's F0 04
    size_t groupEndOffset = 0;              // bodyOffset + bodyLength
};

class PlainDocument {
public:
    PlainDocument();

    // --- Content -------------------------------------------------------------
    PlainDocument &Header(const HeaderFields &fields);
    // Raw bytes of the FMT body, written over everything else there; the body
    // grows (zero-filled) when they reach past it.
    PlainDocument &FmtBytes(size_t offset, const std::vector<uint8_t> &bytes);
    PlainDocument &Summary(const SummaryFields &fields);
    PlainDocument &NoSummary(); // the default: offset field 0, body of 1,280 bytes
    // The number of F4 00 pairs in the FMT descriptor, more than two announcing
    // a GRP group. Unset, it follows Grp: 3 with a GRP group, else 2.
    PlainDocument &GroupEntries(int pairs);
    // Descriptor data as it stands; for FMT this outranks GroupEntries.
    PlainDocument &Descriptor(Group group, const std::vector<uint8_t> &data);
    // A GRP group with this body.
    PlainDocument &Grp(const std::vector<uint8_t> &body);
    PlainDocument &Text(const std::vector<TextPiece> &pieces);
    // Chunk data lengths, in order, of a group's body (DOC when not named);
    // what the lengths leave over follows in chunks of at most 65,535 bytes.
    // The continuation headers fall wherever the split does, also inside a
    // line or a two-byte code. Unset, the body is cut at every 65,535 bytes.
    PlainDocument &Chunks(const std::vector<size_t> &lengths);
    PlainDocument &Chunks(Group group, const std::vector<size_t> &lengths);

    // --- Damage ---------------------------------------------------------------
    // Each replaces a mark with the bytes given, of any length; the layout
    // after it moves with the length.
    PlainDocument &FileMark(const std::vector<uint8_t> &mark);                    // F1 10 80 00
    PlainDocument &DescriptorMark(Group group, const std::vector<uint8_t> &mark); // F7 7E 80 00
    PlainDocument &DescriptorTag(Group group, const std::vector<uint8_t> &tag);   // F1 11
    PlainDocument &BodyMark(Group group, const std::vector<uint8_t> &mark);       // F1 04 80 00
    PlainDocument &ChunkTag(Group group, const std::vector<uint8_t> &tag);        // F0 04 of the first chunk
    // The 8 bytes after the body; empty leaves the body running to whatever
    // follows, the end of the file for DOC.
    PlainDocument &GroupEnd(Group group, const std::vector<uint8_t> &end); // F0 00 00 00 F0 00 00 00
    // Bytes after the last group.
    PlainDocument &Trailing(const std::vector<uint8_t> &bytes);
    // Bytes written over the finished file at an absolute offset.
    PlainDocument &Patch(size_t offset, const std::vector<uint8_t> &bytes);
    // Keeps only the first length bytes of the file.
    PlainDocument &Truncate(size_t length);

    // --- Results --------------------------------------------------------------
    std::vector<uint8_t> Bytes() const;
    GroupPlacement Placement(Group group) const;
    size_t FmtBodyOffset() const { return Placement(Group::Fmt).bodyOffset; }
    size_t FmtBodyLength() const { return Placement(Group::Fmt).bodyLength; }
    size_t DocBodyOffset() const { return Placement(Group::Doc).bodyOffset; }
    size_t DocBodyLength() const { return Placement(Group::Doc).bodyLength; }
    size_t DocBodyEnd() const { return Placement(Group::Doc).groupEndOffset; }
    // The text as described, before chunking.
    const std::vector<uint8_t> &DocText() const { return text_; }
    // Group bodies as the groups carry them, before patches and truncation,
    // for the streams of a compound document: the header and summary block,
    // the GRP body (empty without a GRP group), and the text with or without
    // its continuation chunk headers.
    std::vector<uint8_t> FmtBody() const;
    std::vector<uint8_t> GrpBody() const;
    std::vector<uint8_t> DocBody(bool withChunkHeaders) const;
    // The file offset of text byte index, past the chunk headers before it.
    size_t TextOffset(size_t index) const;

private:
    struct GroupParts {
        std::vector<uint8_t> descriptorMark;
        std::vector<uint8_t> descriptorTag;
        std::optional<std::vector<uint8_t>> descriptor;
        std::vector<uint8_t> bodyMark;
        std::vector<uint8_t> chunkTag;
        std::optional<std::vector<size_t>> chunkLengths;
        std::vector<uint8_t> groupEnd;
    };
    struct Patched {
        size_t offset;
        std::vector<uint8_t> bytes;
    };

    GroupParts &Parts(Group group) { return groups_[static_cast<size_t>(group)]; }
    std::vector<uint8_t> DescriptorData(Group group) const;
    // The whole file before patches and truncation; fills placements.
    std::vector<uint8_t> Build(std::array<GroupPlacement, 3> &placements) const;

    std::vector<uint8_t> fileMark_;
    std::array<GroupParts, 3> groups_; // FMT, GRP, DOC
    HeaderFields header_;
    std::optional<SummaryFields> summary_;
    std::vector<Patched> fmtBytes_;
    std::optional<int> groupEntries_;
    std::optional<std::vector<uint8_t>> grpBody_;
    std::vector<uint8_t> text_;
    std::vector<uint8_t> trailing_;
    std::vector<Patched> patches_;
    std::optional<size_t> truncateAt_;
};

} // namespace oa2::testdoc
