// SPDX-License-Identifier: Apache-2.0
// Building the tests' documents.
#include "tests/builders/TestDocuments.h"

#include "tests/builders/PlainDocument.h"
#if OA2_HAVE_COMPOUND_BUILDER
#include "tests/builders/CompoundDocument.h"
#endif

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace oa2::clitest {

namespace {

using namespace oa2::testdoc;

// Lines of the part-way document, each a paragraph of its own; enough of
// them that the reader hands over several fills before the long line.
constexpr int kPartWayParagraphs = 400;

// Ends every paragraph with a paragraph end and then a line end, so that each one is also a line
// of its own.
std::vector<TextPiece> Paragraphs(const std::vector<std::string> &paragraphs)
{
    std::vector<TextPiece> pieces;
    for (const std::string &paragraph : paragraphs) {
        pieces.emplace_back(paragraph.c_str());
        pieces.emplace_back(ParagraphEnd());
        pieces.emplace_back(LineEnd());
    }
    return pieces;
}

std::vector<std::string> PartWayParagraphs()
{
    std::vector<std::string> paragraphs;
    for (int i = 0; i < kPartWayParagraphs; ++i)
        paragraphs.push_back("paragraph " + std::to_string(i));
    return paragraphs;
}

} // namespace

Bytes PlainDocumentOf(const std::vector<std::string> &paragraphs)
{
    return PlainDocument().Text(Paragraphs(paragraphs)).Bytes();
}

// The text expected for the same paragraphs: a newline after each, the last included, and an empty
// string for an empty list.
std::string TextOf(const std::vector<std::string> &paragraphs)
{
    std::string text;
    for (const std::string &paragraph : paragraphs)
        text += paragraph + "\n";
    return text;
}

Bytes DamagedAtOnce()
{
    // Without a group end, the DOC body runs to the end of the file.
    return PlainDocument().Text(Paragraphs({"never read"})).GroupEnd(Group::Doc, {}).Bytes();
}

Bytes DamagedPartWay()
{
    std::vector<TextPiece> pieces = Paragraphs(PartWayParagraphs());
    // One line of 600 letters with no paragraph end, placed after the good paragraphs so that the
    // fault comes late.
    pieces.emplace_back(Repeated('a', 600));
    pieces.emplace_back(LineEnd());
    return PlainDocument().Text(pieces).Bytes();
}

std::string DamagedPartWayText()
{
    // Built from the same list as the document, so the two stay in step; the long line is left
    // out.
    return TextOf(PartWayParagraphs());
}

bool HaveCompound()
{
    // Needs both switches. Ask this before calling the compound builders below, which throw
    // std::logic_error when built without theirs.
    return OA2_HAVE_COMPOUND_BUILDER && OA2_HAVE_CFB;
}

Bytes CompoundDocumentOf(const std::vector<std::string> &paragraphs)
{
#if OA2_HAVE_COMPOUND_BUILDER
    return CompoundDocument(PlainDocument().Text(Paragraphs(paragraphs))).Bytes();
#else
    (void)paragraphs;
    throw std::logic_error("no compound builder");
#endif
}

Bytes CompoundWithoutList()
{
#if OA2_HAVE_COMPOUND_BUILDER
    return CompoundDocument(PlainDocument().Text(Paragraphs({"unlisted"}))).NoList().Bytes();
#else
    throw std::logic_error("no compound builder");
#endif
}

Bytes SampleFile(const std::string &name)
{
    // Binary mode keeps line-end bytes unchanged. A file that cannot be opened yields an empty
    // result, not an exception.
    std::ifstream in(std::string(OA2_SAMPLES_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Follows the directory to the first stream whose name ends in .DOC, walks its sector chain and
// overwrites one FAT entry in the copy. The stream must be large enough to be chained in the main
// FAT, not the mini FAT, and have at least kept sectors.
Bytes WithTextChainBroken(Bytes file, uint32_t kept)
{
    const auto le32 = [&file](std::size_t at) {
        return uint32_t(file.at(at)) | uint32_t(file.at(at + 1)) << 8 | uint32_t(file.at(at + 2)) << 16 |
               uint32_t(file.at(at + 3)) << 24;
    };
    // The header stores the sector size as a power of two: 9 gives 512 bytes and 128 FAT entries
    // per sector.
    const std::size_t sector = std::size_t(1) << (file.at(30) | file.at(31) << 8);
    const std::size_t perSector = sector / 4;
    const auto entryAt = [&](uint32_t of) {
        const uint32_t fatSector = le32(76 + 4 * (of / perSector)); // the header's own list
        // The header takes up the first sector's space, hence the + 1. With 512-byte sectors,
        // entry 130 is in the second listed FAT sector, 8 bytes in.
        return (std::size_t(fatSector) + 1) * sector + 4 * (of % perSector);
    };
    // Values from 0xFFFFFFFA up are not sector numbers; the end-of-chain mark is among them and
    // stops the loop.
    for (uint32_t directory = le32(48); directory < 0xFFFFFFFA; directory = le32(entryAt(directory))) {
        for (std::size_t entry = (directory + 1) * sector; entry < (directory + 2) * sector; entry += 128) {
            // The stored length is in bytes and includes the terminating zero, which the loop
            // below drops. An unused entry has length 0 and gets an empty name.
            const std::size_t units = std::size_t(file.at(entry + 64) | file.at(entry + 65) << 8) / 2;
            std::string name;
            for (std::size_t unit = 0; unit + 1 < units; ++unit)
                name += char(file.at(entry + 2 * unit));
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".DOC") != 0)
                continue;
            uint32_t last = le32(entry + 116);
            // Moves on kept - 1 times: with 4, last is the chain's fourth sector, whose link is
            // then cut.
            for (uint32_t k = 1; k < kept; ++k)
                last = le32(entryAt(last));
            // FFFFFFFF marks a free sector, so the chain neither continues nor ends properly.
            for (std::size_t b = 0; b < 4; ++b)
                file.at(entryAt(last) + b) = 0xFF;
            return file;
        }
    }
    throw std::invalid_argument("no text stream in the compound file's directory");
}

std::vector<FaultTableFile> FaultTableFiles()
{
    Bytes cut = SampleFile("long.oa2");
    cut.resize(3000);
    std::vector<FaultTableFile> files = {
        {"plain", SampleFile("shading.oa2"), false, false},
        {"plain, cut", cut, false, true},
    };
    // The compound rows join only when the build can handle them, so the table's length varies.
    if (HaveCompound()) {
        files.push_back({"compound", SampleFile("shading-compound.oa2"), true, false});
        files.push_back(
            {"compound, text chain broken", WithTextChainBroken(SampleFile("long-compound.oa2"), 4), true, true});
    }
    return files;
}

Bytes NotOasys()
{
    const std::string text = "just some text\n";
    return Bytes(text.begin(), text.end());
}

Bytes HalfSignature()
{
    // The first four of the eight bytes that open a compound file.
    return {0xD0, 0xCF, 0x11, 0xE0};
}

} // namespace oa2::clitest
