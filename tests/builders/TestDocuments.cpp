// SPDX-License-Identifier: Apache-2.0
// Building the tests' documents.
#include "tests/builders/TestDocuments.h"

#include "tests/builders/PlainDocument.h"
#if OA2_HAVE_COMPOUND_BUILDER
#include "tests/builders/CompoundDocument.h"
#endif

#include <stdexcept>

namespace oa2::clitest {

namespace {

using namespace oa2::testdoc;

// Lines of the part-way document, each a paragraph of its own; enough of
// them that the reader hands over several fills before the long line.
constexpr int kPartWayParagraphs = 400;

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

std::string TextOf(const std::vector<std::string> &paragraphs)
{
    std::string text;
    for (const std::string &paragraph : paragraphs)
        text += paragraph + "\n";
    return text;
}

Bytes DamagedAtOnce()
{
    return PlainDocument().Text(Paragraphs({"never read"})).GroupEnd(Group::Doc, {}).Bytes();
}

Bytes DamagedPartWay()
{
    std::vector<TextPiece> pieces = Paragraphs(PartWayParagraphs());
    pieces.emplace_back(Repeated('a', 600));
    pieces.emplace_back(LineEnd());
    return PlainDocument().Text(pieces).Bytes();
}

std::string DamagedPartWayText()
{
    return TextOf(PartWayParagraphs());
}

bool HaveCompound()
{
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

Bytes NotOasys()
{
    const std::string text = "just some text\n";
    return Bytes(text.begin(), text.end());
}

Bytes HalfSignature()
{
    return {0xD0, 0xCF, 0x11, 0xE0};
}

} // namespace oa2::clitest
