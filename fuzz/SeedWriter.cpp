// SPDX-License-Identifier: Apache-2.0
// Writes the seed corpora of the fuzz targets with the test document
// builders, one folder per target:
//
//     oa2_fuzz_seeds OUTPUT_FOLDER
//
//   fuzz_plain              plain documents
//   fuzz_compound_memory    the same content as split inputs (InputSplit.h)
//   fuzz_compound_cfb       compound documents, written by libgsf
//   fuzz_cfb                the same compound files
//
// Each document varies one thing a reader must handle: control codes,
// chunk headers inside lines and codes, a GRP group, the summary, page
// layouts, many fills, names in code page 932, sub-storages, sector sizes,
// a FAT found through a DIFAT sector.
#include "fuzz/InputSplit.h"
#include "tests/builders/CompoundDocument.h"
#include "tests/builders/PlainDocument.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace oa2::testdoc;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

std::vector<uint8_t> Paragraph(std::vector<TextPiece> pieces)
{
    pieces.push_back(ParagraphEnd());
    pieces.push_back(LineEnd());
    return Join(pieces);
}

// Every control code the reader knows, once or more.
std::vector<TextPiece> ControlCodes()
{
    return {
        Paragraph({FontSizeBlock(160), Attribute('X'), "Title", Attribute('['), FontSizeBlock(105)}),
        Paragraph({"a", Attribute('r'), "b", Attribute('s'), Attribute('!'), "c", Attribute('('), Attribute(')'), "d",
                   Attribute(','), Attribute('Z'), "e", Attribute('[')}),
        Paragraph({Attribute('a'), "r", Attribute('c'), "g", Attribute('`'), "b", Attribute('e'), "y", Attribute('b'),
                   Attribute('d'), Attribute('f'), ColourBlock(0xFF8000), "o", Attribute('o')}),
        Paragraph({ShadingBlock(1, 0x000000, 0xFFFFFF), "s", Attribute('O'), ShadingBlock(0x81, 0xFF0000), "t",
                   Attribute('O')}),
        Paragraph({"line", LineBreak(), "break", AltParagraphEnd(), "alt"}),
        Paragraph({SkipThree({1, 2, 3}), KeepThree({'a', 'b', 'c'}), SkipOne(7), FontSizeBlock(0)}),
        Paragraph({ParameterBlock('`', "0x50"), ParameterBlock('f', "  -1zz"), ParameterBlock('q', "")}),
        Paragraph({Codes(0xECC7, 0xECCB), Codes(0xFCA9, 0xFCBB), "ｱｲｳ", "日本語"}),
        {ShortLineEnd()},
        {"no line end"},
    };
}

struct Named {
    std::string name;
    PlainDocument document;
};

std::vector<Named> PlainDocuments()
{
    std::vector<Named> out;
    out.push_back({"empty", PlainDocument()});
    out.push_back({"one-line", PlainDocument().Text({"abc", LineEnd()})});
    out.push_back({"control-codes", PlainDocument().Text(ControlCodes())});
    out.push_back({"chunked-codes", PlainDocument().Text(ControlCodes()).Chunks({1, 2, 3, 5, 7, 11, 13, 17, 19})});

    HeaderFields titled;
    titled.title = Sjis("見本文書　題名");
    titled.paperCode = 5;
    titled.customWidthMm = 300;
    titled.customHeightMm = 150;
    titled.orientation = 2;
    titled.fontFlags = 0x20;
    titled.fontSizeCode = 7;
    SummaryFields summary;
    summary.shortText = Sjis("要約");
    summary.longText = Sjis("文字コード、属性、色の見本です。");
    out.push_back({"title-summary-custom-page",
                   PlainDocument().Header(titled).Summary(summary).Text({"x", ParagraphEnd(), LineEnd()})});

    out.push_back({"group-grp", PlainDocument().Grp({1, 2, 3, 4, 0xF4, 0x00}).Text({"grp", LineEnd()})});

    std::vector<TextPiece> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(Paragraph(
            {"Paragraph text that fills the output of several text steps.", Attribute('r'), "x", Attribute('s')}));
    out.push_back({"many-fills", PlainDocument().Text(many).Chunks({4000, 3})});

    std::vector<TextPiece> lines;
    for (int i = 0; i < 40; ++i)
        lines.push_back(Join({"short", ShortLineEnd()}));
    out.push_back({"short-line-ends", PlainDocument().Text(lines)});

    HeaderFields bottom;
    bottom.bottomCount = 60;
    bottom.lineCount = 2;
    bottom.topCount = 200;
    out.push_back({"page-extremes", PlainDocument().Header(bottom).Text({"p", LineEnd()})});
    return out;
}

struct NamedCompound {
    std::string name;
    CompoundDocument document;
};

std::vector<NamedCompound> CompoundDocuments()
{
    const PlainDocument codes = PlainDocument().Text(ControlCodes());
    std::vector<TextPiece> many;
    for (int i = 0; i < 120; ++i)
        many.push_back(Paragraph({"A paragraph long enough to put the text into regular sectors."}));
    const PlainDocument large = PlainDocument().Text(many);

    std::vector<NamedCompound> out;
    out.push_back({"default", CompoundDocument()});
    out.push_back({"control-codes", CompoundDocument(codes)});
    out.push_back(
        {"chunk-headers", CompoundDocument(PlainDocument().Text(ControlCodes()).Chunks({3, 50, 9})).ChunkHeaders()});
    out.push_back({"sector-4096", CompoundDocument(codes).SectorSize(4096)});
    out.push_back({"large-text", CompoundDocument(large)});
    out.push_back({"in-storage", CompoundDocument(codes).InStorage("Sub")});
    out.push_back({"in-storage-bare", CompoundDocument(codes).InStorage("Sub", ListedPath::Bare)});
    out.push_back({"cp932-names", CompoundDocument(codes).BaseName("文書")});
    out.push_back({"extra-streams", CompoundDocument(codes).Stream("A/B/C", {1, 2, 3}).Stream("Z", Bytes(5000, 'z'))});
    out.push_back({"list-lines", CompoundDocument(codes).List(StreamList()
                                                                  .Line("header line")
                                                                  .Entry("DOC1.FMT", "x ")
                                                                  .Raw(ShortLineEnd())
                                                                  .Entry("DOC1.GRP")
                                                                  .Line("StreamName=")
                                                                  .Entry("DOC1.DOC")
                                                                  .Raw("StreamName=unended"))});
    out.push_back({"no-list", CompoundDocument(codes).NoList()});
    out.push_back({"grp-group", CompoundDocument(PlainDocument().Grp({0xF4, 0x00, 9}).Text({"g", LineEnd()}))});
    return out;
}

// Where a compound file's header keeps its FAT: the count of FAT sectors,
// the first DIFAT sector and their count, and the 109 FAT sector numbers
// the header itself holds. Sectors of 512 bytes follow the 512-byte header.
constexpr size_t kCfbHeaderBytes = 512;
constexpr size_t kCfbSectorBytes = 512;
constexpr size_t HDR_U16_SECTOR_SHIFT = 0x1E;
constexpr size_t HDR_U32_FAT_SECTORS = 0x2C;
constexpr size_t HDR_U32_FIRST_DIFAT = 0x44;
constexpr size_t HDR_U32_DIFAT_SECTORS = 0x48;
constexpr size_t HDR_U32X109_DIFAT = 0x4C;
constexpr uint32_t kHeaderDifatEntries = 109;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;

uint32_t GetLe32(const Bytes &bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

void PutLe32(Bytes &bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

// The file with one FAT sector more announced than the header lists, so
// that the last one's number comes from a DIFAT sector: the path of files
// with more than 109 FAT sectors, which no writer makes below the fuzzers'
// 64 KiB. The extra numbers repeat the first FAT sector; they cover no
// sector of the file, so the reader never reads them. Needs 512-byte
// sectors and a file of at most 128 sectors, which one FAT sector covers.
Bytes WithDifatSector(Bytes file)
{
    if (file.size() < kCfbHeaderBytes || file[HDR_U16_SECTOR_SHIFT] != 9)
        throw std::invalid_argument("the DIFAT seed needs a file of 512-byte sectors");
    const uint32_t fatSectors = kHeaderDifatEntries + 1;
    size_t sectors = (file.size() - kCfbHeaderBytes + kCfbSectorBytes - 1) / kCfbSectorBytes;
    // The FAT sector count may not pass the sectors the file holds.
    const size_t difat = sectors < fatSectors ? fatSectors : sectors;
    sectors = difat + 1;
    if (sectors > kCfbSectorBytes / 4)
        throw std::invalid_argument("the DIFAT seed needs a file that one FAT sector covers");
    file.resize(kCfbHeaderBytes + sectors * kCfbSectorBytes, 0);

    const uint32_t firstFat = GetLe32(file, HDR_U32X109_DIFAT);
    PutLe32(file, HDR_U32_FAT_SECTORS, fatSectors);
    for (uint32_t i = 1; i < kHeaderDifatEntries; ++i)
        PutLe32(file, HDR_U32X109_DIFAT + 4 * i, firstFat);
    PutLe32(file, HDR_U32_FIRST_DIFAT, uint32_t(difat));
    PutLe32(file, HDR_U32_DIFAT_SECTORS, 1);
    const size_t at = kCfbHeaderBytes + difat * kCfbSectorBytes;
    PutLe32(file, at, firstFat);
    for (size_t i = 1; i + 1 < kCfbSectorBytes / 4; ++i)
        PutLe32(file, at + 4 * i, kFreeSector);
    PutLe32(file, at + kCfbSectorBytes - 4, kEndOfChain);
    return file;
}

void Write(const fs::path &file, const Bytes &bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

fs::path Folder(const fs::path &root, const char *target)
{
    const fs::path folder = root / target;
    fs::create_directories(folder);
    return folder;
}

Bytes Split(const CompoundDocument &document)
{
    return oa2::fuzz::JoinInput(document.ListBytes(), document.StreamBytes(Group::Fmt),
                                document.StreamBytes(Group::Grp), document.StreamBytes(Group::Doc));
}

void WriteAll(const fs::path &root)
{
    const fs::path plain = Folder(root, "fuzz_plain");
    const fs::path memory = Folder(root, "fuzz_compound_memory");
    for (const Named &seed : PlainDocuments()) {
        Write(plain / (seed.name + ".oa2"), seed.document.Bytes());
        Write(memory / (seed.name + ".split"), Split(CompoundDocument(seed.document)));
    }
    // The split inputs of the compound documents, and two the library alone
    // gives: a list without the GRP stream, and no list at all.
    for (const NamedCompound &seed : CompoundDocuments())
        if (seed.name != "no-list")
            Write(memory / (seed.name + ".split"), Split(seed.document));
    const CompoundDocument codes{PlainDocument().Text(ControlCodes())};
    Write(memory / "grp-left-out.split", oa2::fuzz::JoinInput(codes.ListBytes(), codes.StreamBytes(Group::Fmt),
                                                              std::nullopt, codes.StreamBytes(Group::Doc)));
    Write(memory / "list-left-out.split",
          oa2::fuzz::JoinInput(std::nullopt, codes.StreamBytes(Group::Fmt), codes.StreamBytes(Group::Grp),
                               codes.StreamBytes(Group::Doc)));

    const fs::path compound = Folder(root, "fuzz_compound_cfb");
    const fs::path cfb = Folder(root, "fuzz_cfb");
    for (const NamedCompound &seed : CompoundDocuments()) {
        const Bytes bytes = seed.document.Bytes();
        Write(compound / (seed.name + ".cfb"), bytes);
        Write(cfb / (seed.name + ".cfb"), bytes);
    }
    const Bytes difat = WithDifatSector(CompoundDocument(PlainDocument().Text(ControlCodes())).Bytes());
    Write(compound / "difat-sector.cfb", difat);
    Write(cfb / "difat-sector.cfb", difat);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    try {
        WriteAll(argv[1]);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
