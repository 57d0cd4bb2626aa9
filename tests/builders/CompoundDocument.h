// SPDX-License-Identifier: Apache-2.0
// Writes compound-layout documents: a real compound file (written by libgsf)
// whose stream "OasysStreamFileList" names the streams that hold the FMT, GRP
// and DOC bodies of a PlainDocument. A test states only what it varies:
//
//     CompoundDocument(PlainDocument().Text({"abc", LineEnd()})).Bytes();
//
// By default the root storage holds the list and the streams DOC1.FMT,
// DOC1.GRP and DOC1.DOC, in 512-byte sectors, and the list is one entry line
// per stream in that order:
//
//     StreamName=DOC1.FMT 0D 0A  StreamName=DOC1.GRP 0D 0A  StreamName=DOC1.DOC 0D 0A
//
// Names in the compound file are UTF-8 here (libgsf stores them as UTF-16);
// the list holds the same names as code page 932 bytes. A description that
// cannot be written throws std::invalid_argument.
#pragma once

#include "tests/builders/PlainDocument.h"
#include "tests/builders/TextCodes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oa2::testdoc {

constexpr const char *kStreamListName = "OasysStreamFileList";

// The bytes of a stream list, line by line. Text pieces are UTF-8 (written as
// code page 932) or bytes as they stand.
class StreamList {
public:
    // before, "StreamName=", name, 0D 0A.
    StreamList &Entry(const TextPiece &name, const TextPiece &before = "");
    // A line as it stands, then 0D 0A: a line without the key, or any other.
    StreamList &Line(const TextPiece &text);
    // Bytes with no line end added: an unended last line, a 1A, an F0 04 pair.
    StreamList &Raw(const TextPiece &bytes);
    const std::vector<uint8_t> &Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// How the list names the streams of a sub-storage.
enum class ListedPath {
    Full, // "Sub/DOC1.DOC"
    Bare, // "DOC1.DOC"
};

class CompoundDocument {
public:
    explicit CompoundDocument(PlainDocument content = PlainDocument());

    // --- The compound file ----------------------------------------------------
    // 512 (the default) or 4,096 bytes; small streams go into 64-byte
    // mini-sectors either way.
    CompoundDocument &SectorSize(size_t bytes);
    // The FMT, GRP and DOC streams go into this storage under the root; the
    // list stays in the root.
    CompoundDocument &InStorage(const std::string &utf8Name, ListedPath listed = ListedPath::Full);
    // The stream names before ".FMT", ".GRP" and ".DOC"; "DOC1" unless set.
    CompoundDocument &BaseName(const std::string &utf8);

    // --- Stream contents ------------------------------------------------------
    // The DOC stream keeps the continuation chunk headers of the plain body,
    // cut as the PlainDocument's Chunks say; by default it is the text alone.
    CompoundDocument &ChunkHeaders(bool keep = true);
    // The group's stream holds these bytes instead of its body; empty bytes
    // write an empty stream.
    CompoundDocument &Body(Group group, const std::vector<uint8_t> &bytes);
    // The group's stream is not written; the list still names it.
    CompoundDocument &Omit(Group group);
    // A further stream, written after the document's; "A/B" puts B into the
    // storage A, which is made when it does not exist.
    CompoundDocument &Stream(const std::string &utf8Path, const std::vector<uint8_t> &bytes);

    // --- The stream list ------------------------------------------------------
    // The list's bytes instead of DefaultList().
    CompoundDocument &List(const StreamList &list);
    CompoundDocument &List(const std::vector<uint8_t> &bytes);
    // No "OasysStreamFileList" stream at all.
    CompoundDocument &NoList();

    // --- Results ----------------------------------------------------------------
    std::vector<uint8_t> Bytes() const;
    // Where the group's stream lies in the compound file, UTF-8 ("Sub/DOC1.DOC").
    std::string StreamPath(Group group) const;
    // The group's stream name as the default list writes it.
    std::vector<uint8_t> ListedName(Group group) const;
    // One entry per group, FMT, GRP, DOC; a test can add lines to it.
    StreamList DefaultList() const;
    // What the group's stream holds.
    std::vector<uint8_t> StreamBytes(Group group) const;
    // What the list stream holds.
    std::vector<uint8_t> ListBytes() const;
    const PlainDocument &Content() const { return content_; }

private:
    struct ExtraStream {
        std::string path;
        std::vector<uint8_t> bytes;
    };

    PlainDocument content_;
    size_t sectorBytes_ = 512;
    std::string storage_; // empty: the root
    ListedPath listed_ = ListedPath::Full;
    std::string baseName_ = "DOC1";
    bool chunkHeaders_ = false;
    std::array<std::optional<std::vector<uint8_t>>, 3> bodies_; // FMT, GRP, DOC
    std::array<bool, 3> omitted_ = {};
    std::vector<ExtraStream> extras_;
    std::optional<std::vector<uint8_t>> list_;
    bool noList_ = false;
};

} // namespace oa2::testdoc
