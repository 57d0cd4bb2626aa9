// SPDX-License-Identifier: Apache-2.0
// The structure check and the salvage view, on the real plug-in: every cut
// point of every sample, and documents built with one fault each.
#include "host/DamageCheck.h"

#include "convert/Detect.h"
#include "convert/DocumentConverter.h"
#include "host/LibraryLoader.h"
#include "host/MemoryStream.h"
#include "host/ReaderLibrary.h"
#include "host/SalvageStream.h"
#include "output/TextRenderer.h"
#include "tests/builders/CompoundDocument.h"
#include "tests/builders/PlainDocument.h"
#include "tests/builders/TestFolder.h"
#include "tests/cfb/CompoundWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace oa2::host {
namespace {

using testdoc::Group;
using testdoc::PlainDocument;

// Filled on the first run of SetUpTestSuite and shared by every suite built on the fixture below.
// Tests read these globals and do not change them, so the order in which tests run does not
// matter.
std::unique_ptr<ReaderLibrary> gLibrary;
std::unique_ptr<ReaderLibrary> gSalvageLibrary; // the same plug-in, run in salvage mode
// Stays null when the compound-file library cannot be opened. The compound tests skip on that, and
// Check then hands a null interface to CheckDamage, so gCompound and gFindBreak may be used only
// when this is set.
void *gCompoundHandle = nullptr;
OLEInterface gCompound{};
FindStreamBreakFn gFindBreak = nullptr;

class DamageCheckTest : public ::testing::Test {
public:
    // GoogleTest calls this once for each suite, and the parameterized classes derived from this
    // fixture are suites of their own. The test on gLibrary turns the later calls into no-ops, so
    // the plug-in is not opened again.
    static void SetUpTestSuite()
    {
        if (gLibrary)
            return;
        std::string error;
        gLibrary = ReaderLibrary::Open(OA2_READER_PLUGIN, error);
        ASSERT_TRUE(gLibrary) << error;
        gSalvageLibrary = ReaderLibrary::Open(OA2_READER_PLUGIN, error);
        ASSERT_TRUE(gSalvageLibrary) << error;
        gSalvageLibrary->SetSalvage(true);
        gCompoundHandle = gLibrary->Loader().Open(LibraryLoader::kCompoundKey, error);
        // A failed open is tolerated, not asserted, because a build may come without the
        // compound-file library. Once the library is there, both of its entry points must resolve,
        // or setup fails.
        if (gCompoundHandle) {
            auto entry = reinterpret_cast<GetOLEInterfaceFn>(LibraryLoader::Entry(gCompoundHandle, OA2_CFB_ENTRY_NAME));
            ASSERT_TRUE(entry && entry(&gCompound));
            gFindBreak =
                reinterpret_cast<FindStreamBreakFn>(LibraryLoader::Entry(gCompoundHandle, OA2_CFB_FIND_BREAK_NAME));
            ASSERT_TRUE(gFindBreak);
        }
    }

    // Convert fills this by position, as {ok, text, detail}, so the order of the fields must stay
    // in step with its return statement.
    struct Converted {
        bool complete = false;
        std::string text;
        std::string failure; // the failure's detail
    };

    // The text is handed back whether or not the conversion succeeded, so a caller must look at
    // complete before taking it for the whole document. A null library means gLibrary, the one
    // without salvage mode.
    static Converted Convert(InputStream *stream, uint64_t size, Layout layout, const ReaderLibrary *library = nullptr)
    {
        StringSink sink;
        TextRenderer renderer(sink);
        DocumentSource source;
        source.name = "document";
        source.layout = layout;
        source.size = size;
        const ConversionResult result = ConvertStream(library ? *library : *gLibrary, stream, source, renderer);
        return {result.ok(), sink.Text(), result.failure.detail};
    }

    static Converted Convert(const std::vector<uint8_t> &bytes, Layout layout, const ReaderLibrary *library = nullptr)
    {
        // The stream lives on this frame, which is enough because the conversion has ended and the
        // text sits in a string of its own when this returns.
        MemoryStream stream(bytes.data(), bytes.size());
        return Convert(stream.Stream(), bytes.size(), layout, library);
    }

    // A compound document read through the library's salvage table.
    static Converted SalvageCompound(const std::vector<uint8_t> &bytes)
    {
        // No plan is passed here, unlike in Salvage below: for a compound file the library opened
        // in salvage mode does the work, and the damaged bytes go in as they are.
        return Convert(bytes, Layout::Compound, gSalvageLibrary.get());
    }

    // The document through the salvage view its check plans.
    static Converted Salvage(const std::vector<uint8_t> &bytes, const SalvagePlan &plan)
    {
        // The original stream is declared before the view laid over it, so it is destroyed after
        // it.
        MemoryStream original(bytes.data(), bytes.size());
        SalvageStream view(original.Stream(), plan);
        // The size must be the view's own. The plan can drop bytes from the end of the original
        // and add a tail, so bytes.size() would be wrong in either direction.
        return Convert(view.Stream(), view.Size(), Layout::Plain);
    }

    // The converter with the compound-file probe and the salvage hint, as
    // the tool runs it; text gets what it wrote.
    static ConversionResult ConvertAsTheTool(const std::vector<uint8_t> &bytes, bool salvage, std::string &text)
    {
        // Unlike Convert, this leaves source.layout at its default and supplies a probe. It also
        // reads through gLibrary even when salvaging, since salvage is asked for in the options
        // and not by the choice of library.
        MemoryStream stream(bytes.data(), bytes.size());
        StringSink sink;
        TextRenderer renderer(sink);
        DocumentSource source;
        source.name = "document";
        source.size = bytes.size();
        // The options keep a pointer to the probe, so it has to stay in scope until ConvertStream
        // returns.
        const StreamListProbe probe(gLibrary->Loader());
        ConvertOptions options;
        options.probe = &probe;
        options.salvage = salvage;
        options.salvageHint = kSalvageOption;
        ConversionResult result = ConvertStream(*gLibrary, stream.Stream(), source, renderer, options);
        // Assigned on failure too, replacing whatever the caller's string held. The broken-chain
        // test compares this partial text.
        text = sink.Text();
        return result;
    }

    static DamageReport Check(const std::vector<uint8_t> &bytes, Layout layout)
    {
        MemoryStream stream(bytes.data(), bytes.size());
        // gCompound is zero-filled until its library loads, so its address is passed only with a
        // handle. gFindBreak is null in the same case.
        return CheckDamage(stream.Stream(), layout, gCompoundHandle ? &gCompound : nullptr, gFindBreak);
    }
};

// The text without its last character, and without the line end the text
// writer gives a complete document before that.
std::string DropLast(std::string text)
{
    // Removes one line end at most, so a blank last paragraph keeps its own.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    // UTF-8 continuation bytes have the form 10xxxxxx. They go first and the lead byte after them,
    // so a whole character is removed. For the bytes 61 C3 A9 0A, the line end goes, then A9 here,
    // then C3 below, which leaves 61. An empty text stays empty.
    while (!text.empty() && (uint8_t(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    if (!text.empty())
        text.pop_back();
    return text;
}

// Whether salvaged is a prefix of whole, its last character aside.
bool IsPrefixAsideLast(const std::string &salvaged, const std::string &whole)
{
    // compare limits the length to what whole has, so a text longer than whole compares unequal
    // and is no prefix.
    const auto isPrefix = [&whole](const std::string &text) { return whole.compare(0, text.size(), text) == 0; };
    // The second attempt allows for a last character that came out wrong, and for the closing line
    // end of a text that stops in mid-paragraph. Damage further back still fails both attempts.
    return isPrefix(salvaged) || isPrefix(DropLast(salvaged));
}

std::vector<uint8_t> ReadSample(const std::string &name)
{
    // Binary mode keeps the platform from translating line ends, which would shift every offset. A
    // file that cannot be opened gives an empty vector, which is why the callers assert that the
    // bytes are not empty.
    std::ifstream in(std::string(OA2_SAMPLES_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A document whose chunks end where its paragraphs do, so that the text of
// the chunks before a cut is known.
struct ChunkedText {
    PlainDocument document;
    std::vector<std::string> chunkTexts; // what each chunk's paragraphs give
};

// Builds four chunks of three paragraphs each. The chunk lengths are counted alongside the pieces,
// because a length that disagreed with them would put a chunk's end inside a paragraph and make
// chunkTexts wrong.
ChunkedText ParagraphChunks()
{
    ChunkedText made;
    std::vector<testdoc::TextPiece> pieces;
    std::vector<size_t> lengths;
    for (int chunk = 0; chunk < 4; ++chunk) {
        std::string text;
        size_t length = 0;
        for (int line = 0; line < 3; ++line) {
            const std::string paragraph = "chunk " + std::to_string(chunk) + " line " + std::to_string(line);
            pieces.push_back(paragraph.c_str());
            pieces.push_back(testdoc::ParagraphEnd());
            pieces.push_back(testdoc::LineEnd());
            text += paragraph + "\n";
            length += paragraph.size() + 4;
        }
        made.chunkTexts.push_back(text);
        lengths.push_back(length);
    }
    made.document.Text(pieces).Chunks(lengths);
    return made;
}

TEST_F(DamageCheckTest, GroupedNumbersCarryThousandsSeparators)
{
    // 999 and 1000 lie on either side of the first separator, and 1234567 needs two of them.
    const struct {
        uint64_t value;
        const char *text;
    } rows[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {12540, "12,540"}, {1234567, "1,234,567"}};
    for (const auto &row : rows)
        EXPECT_EQ(GroupedNumber(row.value), row.text);
}

// Every cut point of a plain document: the check says it is truncated where
// the file ends, and the salvage view gives a prefix of the whole text.
void CheckPlainCuts(const std::vector<uint8_t> &bytes, const std::vector<std::string> &chunkTexts = {})
{
    // The uncut document is the yardstick for every cut below. It must be free of damage, convert
    // completely and read the same through its own salvage view, or the comparisons would prove
    // nothing.
    const DamageReport whole = DamageCheckTest::Check(bytes, Layout::Plain);
    // GoogleTest evaluates the streamed message only when the assertion fails, so damage is
    // dereferenced only when it holds a value.
    ASSERT_FALSE(whole.damage) << whole.damage->words;
    // A plan is expected for a sound document too, and the view it gives must not change the text.
    ASSERT_TRUE(whole.salvage);
    const auto wholeText = DamageCheckTest::Convert(bytes, Layout::Plain);
    ASSERT_TRUE(wholeText.complete);
    const auto viewed = DamageCheckTest::Salvage(bytes, *whole.salvage);
    EXPECT_TRUE(viewed.complete);
    EXPECT_EQ(viewed.text, wholeText.text);
    ASSERT_FALSE(whole.intactChunks.empty());
    // The file offset of the first byte of text. A cut at or before it leaves no text at all.
    const uint32_t firstText = whole.intactChunks.front().dataOffset;

    std::string lastChunkEndText; // the salvage text at the last chunk end passed
    // cut is both the number of bytes kept and the offset of the first lost byte, which is why the
    // report's offset must equal it. The full size is left out, since that is the undamaged file
    // checked above.
    for (uint32_t cut = 4; cut < bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::vector<uint8_t> cutBytes(bytes.begin(), bytes.begin() + cut);
        const DamageReport report = DamageCheckTest::Check(cutBytes, Layout::Plain);
        ASSERT_TRUE(report.damage);
        EXPECT_EQ(report.damage->kind, DamageKind::Truncated);
        EXPECT_EQ(report.damage->offset, cut);
        // rfind with position 0 can match only at the start, so this is a starts-with test. For a
        // cut at 1234 the words must begin "truncated at byte 1,234 (".
        EXPECT_EQ(report.damage->words.rfind("truncated at byte " + GroupedNumber(cut) + " (", 0), 0u)
            << report.damage->words;
        size_t wholeChunks = 0;
        // A chunk counts once its last data byte is kept, whether or not anything after it
        // survives. With data at offset 100 and a length of 54, it counts from cut 154 on.
        for (const TextChunk &chunk : whole.intactChunks)
            wholeChunks += chunk.dataOffset + chunk.dataLength <= cut ? 1 : 0;
        ASSERT_EQ(report.intactChunks.size(), wholeChunks);
        // Up to here the damage and the chunk count have been checked. Salvage is left unchecked
        // for these cuts, because there is no text to expect of it.
        if (cut <= firstText)
            continue;
        ASSERT_TRUE(report.salvage);
        const auto salvaged = DamageCheckTest::Salvage(cutBytes, *report.salvage);
        ASSERT_TRUE(salvaged.complete);
        ASSERT_TRUE(IsPrefixAsideLast(salvaged.text, wholeText.text)) << salvaged.text;
        // Every chunk wholly before the cut is in the text.
        if (!chunkTexts.empty()) {
            std::string expected;
            // Needs an entry in chunkTexts for each chunk of the document, in file order. The
            // samples pass none and skip this check.
            for (size_t k = 0; k < wholeChunks; ++k)
                expected += chunkTexts[k];
            EXPECT_EQ(salvaged.text.compare(0, expected.size(), expected), 0) << salvaged.text;
        }
        // Text gained by one chunk end must not be lost at a later cut. This works without knowing
        // the chunk texts, so it covers the samples as well. Until the first chunk end is passed
        // the remembered text is empty and the comparison holds trivially.
        EXPECT_EQ(salvaged.text.compare(0, lastChunkEndText.size(), lastChunkEndText), 0) << salvaged.text;
        // The fallback to index 0 avoids wholeChunks - 1 wrapping around when no chunk is whole.
        // The condition below then ignores the chunk picked here.
        const TextChunk &last = whole.intactChunks[wholeChunks ? wholeChunks - 1 : 0];
        // Updated after the comparison, so the text at a chunk end is itself held against the
        // chunk end before it. The last character is dropped because a longer cut may continue or
        // replace it.
        if (wholeChunks && cut == last.dataOffset + last.dataLength)
            lastChunkEndText = DropLast(salvaged.text);
    }
}

TEST_F(DamageCheckTest, EveryCutOfABuiltDocument)
{
    const ChunkedText made = ParagraphChunks();
    CheckPlainCuts(made.document.Bytes(), made.chunkTexts);
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so "paper-b4.oa2"
// becomes "paper_b4_oa2". Two samples that differ only in punctuation would get the same name,
// which GoogleTest rejects.
std::string SampleTestName(const ::testing::TestParamInfo<const char *> &sample)
{
    std::string name = sample.param;
    // The cast to unsigned char is needed because isalnum is undefined for a negative char.
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class PlainSampleCuts : public DamageCheckTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(PlainSampleCuts, EveryCut)
{
    const std::vector<uint8_t> bytes = ReadSample(GetParam());
    // Without this, a sample that cannot be read would show up as a confusing failure inside the
    // cut checks.
    ASSERT_FALSE(bytes.empty());
    CheckPlainCuts(bytes);
}

INSTANTIATE_TEST_SUITE_P(Samples, PlainSampleCuts,
                         ::testing::Values("sample.oa2", "features.oa2", "shading.oa2", "long.oa2", "paper-b4.oa2",
                                           "paper-a5-landscape.oa2", "paper-postcard.oa2", "paper-custom.oa2",
                                           "paper-b3.oa2"),
                         SampleTestName);

// Where a compound file's text stream lies, when its units follow one
// another in the file: the stream's bytes, their offset and the unit size.
struct TextPlacement {
    std::vector<uint8_t> doc;
    uint32_t start = 0;
    // Used as a divisor in CheckCompoundCuts, so it must be nonzero whenever content is passed.
    // The zero default is harmless without content, as the loop moves on before dividing.
    uint32_t unit = 0;
};

// Every cut point of a compound document: the check names a cut at the end
// of the file; salvage gives a prefix of the whole text, nothing when the
// cut takes a table, and, when the text's placement is known, at least the
// text of every unit of the text stream wholly before the cut. content
// rebuilds the document with a shortened text stream for that.
void CheckCompoundCuts(const std::vector<uint8_t> &bytes, const testdoc::CompoundDocument *content = nullptr,
                       const TextPlacement &placement = {})
{
    // As with plain documents, the uncut file must pass first. Here the salvage library must also
    // give the same text as the ordinary one.
    const DamageReport whole = DamageCheckTest::Check(bytes, Layout::Compound);
    ASSERT_FALSE(whole.damage) << whole.damage->words;
    const auto wholeText = DamageCheckTest::Convert(bytes, Layout::Compound);
    ASSERT_TRUE(wholeText.complete);
    const auto wholeSalvaged = DamageCheckTest::SalvageCompound(bytes);
    EXPECT_TRUE(wholeSalvaged.complete);
    EXPECT_EQ(wholeSalvaged.text, wholeText.text);
    std::map<uint32_t, std::string> textOfPrefix; // text stream bytes kept -> their text, last character aside
    // Eight bytes is the length of a compound file's signature, so the shortest cut still holds
    // all of it.
    for (uint32_t cut = 8; cut < bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::vector<uint8_t> cutBytes(bytes.begin(), bytes.begin() + cut);
        const DamageReport report = DamageCheckTest::Check(cutBytes, Layout::Compound);
        const auto salvaged = DamageCheckTest::SalvageCompound(cutBytes);
        // Placed before the branches so that it holds for each cut, whatever the check reports.
        ASSERT_TRUE(IsPrefixAsideLast(salvaged.text, wholeText.text)) << salvaged.text;
        // A cut near the end can take bytes that no stream needs. The check may then report
        // nothing, but only if the ordinary reader still gets the complete text.
        if (!report.damage) {
            const auto converted = DamageCheckTest::Convert(cutBytes, Layout::Compound);
            EXPECT_TRUE(converted.complete);
            EXPECT_EQ(converted.text, wholeText.text);
            continue;
        }
        EXPECT_EQ(report.damage->kind, DamageKind::Truncated) << report.damage->words;
        EXPECT_EQ(report.damage->offset, cut) << report.damage->words;
        EXPECT_NE(report.damage->words.find(GroupedNumber(cut)), std::string::npos) << report.damage->words;
        // The check may give up on salvage only by naming a lost allocation table or directory,
        // and the salvage library must then produce no text. A report that gave up for another
        // reason would fail here.
        if (report.damage->words.find("nothing can be salvaged") != std::string::npos) {
            EXPECT_TRUE(report.damage->words.find("allocation table") != std::string::npos ||
                        report.damage->words.find("directory") != std::string::npos)
                << report.damage->words;
            EXPECT_EQ(salvaged.text, "");
            continue;
        }
        // Before the end of the first unit there is no whole unit whose text could be demanded.
        // The samples pass no content and stop here.
        if (!content || cut < placement.start + placement.unit)
            continue;
        // Rounds down to whole units. With start 2048, unit 512 and a cut at 3500, 1452 bytes of
        // the stream remain, which is 2 units, so 1024 are kept. The minimum matters once the cut
        // has passed the end of the stream, whose last unit may be partly filled.
        const uint32_t kept = std::min<uint32_t>((cut - placement.start) / placement.unit * placement.unit,
                                                 uint32_t(placement.doc.size()));
        // All cuts within one unit share the same expected text, so the rebuilt document is
        // converted once per value of kept and not once per byte.
        auto known = textOfPrefix.find(kept);
        if (known == textOfPrefix.end()) {
            const std::vector<uint8_t> prefix(placement.doc.begin(), placement.doc.begin() + kept);
            // The expected text comes from the ordinary reader on a sound document with the
            // shortened stream, which makes it independent of the salvage code.
            const auto text =
                DamageCheckTest::Convert(testdoc::CompoundDocument(*content).Body(Group::Doc, prefix).Bytes(),
                                         Layout::Compound);
            ASSERT_TRUE(text.complete);
            // The prefix can end in the middle of a character or paragraph, so its last character
            // and closing line end are not demanded of the salvaged text.
            known = textOfPrefix.emplace(kept, DropLast(text.text)).first;
        }
        EXPECT_EQ(salvaged.text.compare(0, known->second.size(), known->second), 0)
            << "kept " << kept << ": " << salvaged.text;
    }
}

class CompoundSampleCuts : public DamageCheckTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(CompoundSampleCuts, EveryCut)
{
    if (!gCompoundHandle)
        GTEST_SKIP() << "no compound-file library in this build";
    const std::vector<uint8_t> bytes = ReadSample(GetParam());
    ASSERT_FALSE(bytes.empty());
    // Passes no content or placement, so the samples are held to the prefix rule and to the
    // wording of the report, not to a minimum amount of text.
    CheckCompoundCuts(bytes);
}

INSTANTIATE_TEST_SUITE_P(Samples, CompoundSampleCuts,
                         ::testing::Values("sample-compound.oa2", "features-compound.oa2", "shading-compound.oa2",
                                           "long-compound.oa2", "paper-b4-compound.oa2", "paper-b3-compound.oa2",
                                           "paper-a5-landscape-compound.oa2", "paper-postcard-compound.oa2",
                                           "paper-custom-compound.oa2"),
                         SampleTestName);

// A document of lines paragraphs, as a compound file with its tables
// before the streams, so that a cut loses text before any table.
struct TablesFirst {
    // Kept beside the bytes so that CheckCompoundCuts and the broken-chain test can copy it and
    // swap in a shorter text stream.
    testdoc::CompoundDocument document;
    std::vector<uint8_t> bytes;
    TextPlacement placement;
};

// sectorShift is the power of two of the sector size: 9 gives 512 bytes and 12 gives 4096.
TablesFirst WriteTablesFirst(int lines, unsigned sectorShift)
{
    std::vector<testdoc::TextPiece> pieces;
    for (int line = 0; line < lines; ++line) {
        pieces.push_back(("paragraph " + std::to_string(line) + " of the text").c_str());
        pieces.push_back(testdoc::ParagraphEnd());
        pieces.push_back(testdoc::LineEnd());
    }
    TablesFirst made{testdoc::CompoundDocument(PlainDocument().Text(pieces)), {}, {}};
    const testdoc::CompoundDocument &document = made.document;
    test::CompoundLayout layout;
    layout.sectorShift = sectorShift;
    made.bytes = test::WriteCompound({{"OasysStreamFileList", document.ListBytes()},
                                      {document.StreamPath(Group::Fmt), document.StreamBytes(Group::Fmt)},
                                      {document.StreamPath(Group::Grp), document.StreamBytes(Group::Grp)},
                                      {document.StreamPath(Group::Doc), document.StreamBytes(Group::Doc)}},
                                     layout);
    made.placement.doc = document.StreamBytes(Group::Doc);
    // Finds the stream only if its bytes lie in one unbroken run. Otherwise start becomes 0, which
    // cannot be a real position because the container's header is there, so callers can test for
    // it.
    const auto found =
        std::search(made.bytes.begin(), made.bytes.end(), made.placement.doc.begin(), made.placement.doc.end());
    made.placement.start = found == made.bytes.end() ? 0 : uint32_t(found - made.bytes.begin());
    // The compound file format keeps streams shorter than 4096 bytes in 64-byte mini sectors and
    // longer ones in full sectors. The unit has to follow the same rule, or the count of units
    // before a cut would be wrong.
    made.placement.unit = made.placement.doc.size() < 4096 ? 64 : 1u << sectorShift;
    return made;
}

struct BuiltShape {
    const char *name;
    int lines;
    unsigned sectorShift;
};

std::string ShapeTestName(const ::testing::TestParamInfo<BuiltShape> &shape)
{
    return shape.param.name;
}

class BuiltCompoundCuts : public DamageCheckTest, public ::testing::WithParamInterface<BuiltShape> {};

TEST_P(BuiltCompoundCuts, EveryCut)
{
    if (!gCompoundHandle)
        GTEST_SKIP() << "no compound-file library in this build";
    const TablesFirst made = WriteTablesFirst(GetParam().lines, GetParam().sectorShift);
    // The count of whole units before a cut means something only when the units are contiguous, so
    // a layout that scatters them must stop the test here.
    ASSERT_NE(made.placement.start, 0u) << "the text stream's units do not follow one another";
    CheckCompoundCuts(made.bytes, &made.document, made.placement);
}

// The line counts choose the kind of storage. Forty paragraphs come to about 1,110 bytes with
// their marks, below the 4096 limit and so in mini sectors. Two hundred come to about 5,690 and
// take full sectors. Changing the paragraph's wording can move a shape across that limit.
INSTANTIATE_TEST_SUITE_P(Shapes, BuiltCompoundCuts,
                         ::testing::Values(BuiltShape{"MiniSectors512", 40, 9}, BuiltShape{"Sectors512", 200, 9},
                                           BuiltShape{"Sectors4096", 200, 12}),
                         ShapeTestName);

// A text stream's chain broken inside a whole file: the check names the
// sector and the link's offset, and salvage gives the text of the sectors
// before the break. A broken header or directory: salvage gives nothing.
TEST_F(DamageCheckTest, ABrokenChainIsNamedAndSalvagedUpToTheBreak)
{
    if (!gCompoundHandle)
        GTEST_SKIP() << "no compound-file library in this build";
    const TablesFirst made = WriteTablesFirst(200, 9);
    ASSERT_NE(made.placement.start, 0u);
    const auto wholeText = Convert(made.bytes, Layout::Compound);
    ASSERT_TRUE(wholeText.complete);
    const uint32_t sector = 512;
    // Sector 0 starts right after the 512-byte header, so a file offset of 2048 is sector 3.
    const uint32_t first = made.placement.start / sector - 1; // the text's first sector
    const uint32_t fatAt = sector;                            // the FAT's one sector comes first
    // In a FAT entry 0xFFFFFFFF marks a free sector and 0xFFFFFFFE the end of a chain. 0x00FFFFFF
    // is an ordinary sector number far beyond this small file, and the loop leads back to the
    // text's first sector.
    const struct {
        const char *name;
        uint32_t brokenAfter; // the text's sectors kept
        uint32_t link;        // what the last kept sector's FAT entry says
    } rows[] = {
        {"a free sector", 3, 0xFFFFFFFF},
        {"a sector past the end", 5, 0x00FFFFFF},
        {"an early end of chain", 2, 0xFFFFFFFE},
        {"a loop", 4, first},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> bytes = made.bytes;
        // Entries take 4 bytes each, and the one to break belongs to the last sector kept. With
        // first 3 and 4 sectors kept, that is sector 6, at 512 + 4 * 6 = 536.
        const uint32_t entry = fatAt + 4 * (first + row.brokenAfter - 1);
        // FAT entries are little-endian, so the lowest byte is written first.
        for (int b = 0; b < 4; ++b)
            bytes.at(entry + uint32_t(b)) = uint8_t(row.link >> (8 * b));
        ASSERT_FALSE(Convert(bytes, Layout::Compound).complete) << "the reader takes it whole";
        const DamageReport report = Check(bytes, Layout::Compound);
        ASSERT_TRUE(report.damage);
        EXPECT_EQ(report.damage->kind, DamageKind::ChainBroken) << report.damage->words;
        // The reported offset is that of the bad link in the FAT, not of the text sector it should
        // lead to.
        EXPECT_EQ(report.damage->offset, entry) << report.damage->words;
        EXPECT_NE(report.damage->words.find("sector chain broken at sector " + std::to_string(row.brokenAfter)),
                  std::string::npos)
            << report.damage->words;
        const auto salvaged = SalvageCompound(bytes);
        EXPECT_TRUE(salvaged.complete);
        EXPECT_TRUE(IsPrefixAsideLast(salvaged.text, wholeText.text)) << salvaged.text;
        // With 3 sectors kept, the first 1536 bytes of the stream remain.
        const std::vector<uint8_t> prefix(made.placement.doc.begin(),
                                          made.placement.doc.begin() + row.brokenAfter * sector);
        const auto expected =
            Convert(testdoc::CompoundDocument(made.document).Body(Group::Doc, prefix).Bytes(), Layout::Compound);
        // Exact equality is possible here, unlike in the cut tests, because the break falls on a
        // sector boundary and both texts come from complete conversions of the same bytes.
        EXPECT_EQ(salvaged.text, expected.text);
    }

    // The converter's salvage takes the same route: it fails as damaged,
    // names the break and gives the text of the sectors before it. Without
    // a salvage, the failure names the break and what a salvage gives.
    {
        std::vector<uint8_t> bytes = made.bytes;
        // The same entry as in the "a free sector" row above: first + 3 - 1, filled with 0xFF, so
        // 3 sectors are kept.
        const uint32_t entry = fatAt + 4 * (first + 2);
        for (int b = 0; b < 4; ++b)
            bytes.at(entry + uint32_t(b)) = 0xFF;
        std::string text;
        const ConversionResult result = ConvertAsTheTool(bytes, true, text);
        EXPECT_EQ(result.failure.reason, FailureReason::Damaged);
        ASSERT_TRUE(result.damage) << result.failure.detail;
        EXPECT_NE(result.damage->words.find("sector chain broken at sector 3"), std::string::npos)
            << result.damage->words;
        ASSERT_TRUE(result.salvaged) << result.failure.detail;
        EXPECT_GT(result.salvaged->characters, 0u);
        const std::string characters = GroupedNumber(result.salvaged->characters) + " characters";
        // The detail is compared whole, so a change to the wording in the converter has to be made
        // here as well.
        EXPECT_EQ(result.failure.detail,
                  result.damage->words + "; salvaged " + characters + " from the readable sectors of the text stream");
        // A partial text ends where it stopped, without the line end that
        // closes a whole one.
        std::string whole = SalvageCompound(bytes).text;
        if (!whole.empty() && whole.back() == '\n')
            whole.pop_back();
        EXPECT_EQ(text, whole);

        const ConversionResult plain = ConvertAsTheTool(bytes, false, text);
        EXPECT_EQ(plain.failure.reason, FailureReason::Damaged);
        // The character count comes from the salvage run above. The refusal must promise exactly
        // what a salvage then delivers.
        EXPECT_EQ(plain.failure.detail,
                  result.damage->words + "; " + characters + " before the damage can be recovered with --salvage");
    }

    // The tables: the header, then the FAT's sector, then the directory's.
    const struct {
        const char *name;
        uint32_t at;
    } lost[] = {
        {"the header's signature", 0},
        {"the root entry's type", 2 * sector + 0x42},
    };
    for (const auto &row : lost) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> bytes = made.bytes;
        bytes.at(row.at) = 0;
        const DamageReport report = Check(bytes, Layout::Compound);
        ASSERT_TRUE(report.damage);
        EXPECT_EQ(report.damage->kind, DamageKind::BrokenContainer) << report.damage->words;
        EXPECT_NE(report.damage->words.find("directory"), std::string::npos) << report.damage->words;
        EXPECT_EQ(SalvageCompound(bytes).text, "");
        // Nothing to salvage, so the failure says nothing of it.
        std::string text;
        const ConversionResult refused = ConvertAsTheTool(bytes, false, text);
        EXPECT_EQ(refused.failure.detail.find("--salvage"), std::string::npos) << refused.failure.detail;
    }
}

// One fault each in a built document: the kind, an offset inside the
// damaged region, and, where the header is sound and the fault lies past
// the FMT group, a salvage view whose text holds the chunks before it.
TEST_F(DamageCheckTest, EachFaultIsNamedWhereItLies)
{
    const ChunkedText made = ParagraphChunks();
    const PlainDocument &sound = made.document;
    const testdoc::GroupPlacement doc = sound.Placement(Group::Doc);
    const testdoc::GroupPlacement fmt = sound.Placement(Group::Fmt);
    // Index 1 is the third chunk because the list starts with the second chunk's header. Index 2,
    // used in the table, is likewise the fourth's.
    const size_t third = doc.chunkHeaderOffsets.at(1); // the third chunk's header
    const PlainDocument announced = PlainDocument(sound).GroupEntries(3);
    // The announced group would begin where the file ends, so the fault must be reported at the
    // file's size exactly.
    const size_t announcedSize = announced.Bytes().size();
    testdoc::HeaderFields unmarked;
    unmarked.headerMark = 0;
    testdoc::SummaryFields badSummary;
    badSummary.mark = 3;
    // Each row changes its own copy of the sound document, so faults do not add up. In the row
    // with the short length, the length is 5 where the chunk holds 54 bytes, so the fault may be
    // reported anywhere up to the next chunk's header.
    const struct {
        const char *name;
        PlainDocument document;
        DamageKind kind;
        // Half-open: from is inside the region and to is not. Where the two differ by one, a
        // single offset is accepted.
        size_t from, to; // the damaged region
        bool salvage;
        // Zero where no particular text is demanded. The salvaged text must still be a prefix of
        // the whole.
        size_t chunksBefore; // whose text the salvage view must give
    } rows[] = {
        {"a chunk header overwritten", PlainDocument(sound).Patch(third, {0x41, 0x41}), DamageKind::ChunkEndMissing,
         third, third + 4, true, 2},
        {"a chunk length past the end", PlainDocument(sound).Patch(third + 2, {0xFF, 0xFF}), DamageKind::LengthPastEnd,
         third, third + 4, true, 2},
        {"a chunk length short of its data", PlainDocument(sound).Patch(third + 2, {0x00, 0x05}),
         DamageKind::ChunkEndMissing, third, doc.chunkHeaderOffsets.at(2), true, 2},
        {"the text's group end", PlainDocument(sound).GroupEnd(Group::Doc, {0xF0, 0, 0, 0, 0xF0, 0, 0, 1}),
         DamageKind::ChunkEndMissing, doc.groupEndOffset, doc.groupEndOffset + 8, true, 4},
        {"the format group's end", PlainDocument(sound).GroupEnd(Group::Fmt, {0xF0, 0, 0, 0, 0xF1, 0, 0, 0}),
         DamageKind::ChunkEndMissing, fmt.groupEndOffset, fmt.groupEndOffset + 8, false, 0},
        {"the text's descriptor mark", PlainDocument(sound).DescriptorMark(Group::Doc, {0xF7, 0x7E, 0x80, 0x01}),
         DamageKind::RecordMarkMissing, doc.descriptorOffset - 8, doc.descriptorOffset, true, 0},
        {"the text's body mark", PlainDocument(sound).BodyMark(Group::Doc, {0xF1, 0x05, 0x80, 0x00}),
         DamageKind::RecordMarkMissing, doc.bodyOffset - 8, doc.bodyOffset, true, 0},
        {"a GRP group announced, not there", announced, DamageKind::Truncated, announcedSize, announcedSize + 1, true,
         0},
        {"the header's mark", PlainDocument(sound).Header(unmarked), DamageKind::BadHeader, fmt.bodyOffset + 1024,
         fmt.bodyOffset + 1025, false, 0},
        {"the summary's mark", PlainDocument(sound).Summary(badSummary), DamageKind::BadHeader, fmt.bodyOffset + 1280,
         fmt.bodyOffset + 1281, false, 0},
    };
    const auto wholeText = Convert(sound.Bytes(), Layout::Plain);
    ASSERT_TRUE(wholeText.complete);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> bytes = row.document.Bytes();
        const Converted failed = Convert(bytes, Layout::Plain);
        ASSERT_FALSE(failed.complete) << "the reader takes it whole";
        const DamageReport report = Check(bytes, Layout::Plain);
        ASSERT_TRUE(report.damage);
        // The failure's words are what the check found, and nothing of the
        // reader's rejection, which the damage explains.
        EXPECT_EQ(failed.failure, report.damage->words);
        EXPECT_EQ(report.damage->kind, row.kind) << report.damage->words;
        EXPECT_GE(report.damage->offset, row.from) << report.damage->words;
        EXPECT_LT(report.damage->offset, row.to) << report.damage->words;
        EXPECT_NE(report.damage->words.find(GroupedNumber(report.damage->offset)), std::string::npos)
            << report.damage->words;
        // Checked in both directions: a plan offered for a broken header or format group is as
        // much a failure as one not offered for damage in the text.
        ASSERT_EQ(report.salvage.has_value(), row.salvage);
        if (!row.salvage)
            continue;
        const auto salvaged = Salvage(bytes, *report.salvage);
        ASSERT_TRUE(salvaged.complete);
        EXPECT_TRUE(IsPrefixAsideLast(salvaged.text, wholeText.text)) << salvaged.text;
        std::string before;
        for (size_t k = 0; k < row.chunksBefore; ++k)
            before += made.chunkTexts[k];
        EXPECT_EQ(salvaged.text.compare(0, before.size(), before), 0) << salvaged.text;
    }
}

TEST_F(DamageCheckTest, TheSalvageViewLaysItsBytesOverTheOriginal)
{
    const std::vector<uint8_t> original = {1, 2, 3, 4, 5, 6, 7, 8};
    SalvagePlan plan;
    // The first 6 bytes are kept, the patch replaces those at offsets 4 and 5, and the tail
    // follows at 6, for a size of 6 + 3 = 9. The original's last two bytes must not show through.
    plan.keep = 6;
    plan.patchOffset = 4;
    plan.patch[0] = 0xAA;
    plan.patch[1] = 0xBB;
    plan.tail = {0xC0, 0xC1, 0xC2};
    MemoryStream stream(original.data(), original.size());
    SalvageStream view(stream.Stream(), plan);
    const std::vector<uint8_t> expected = {1, 2, 3, 4, 0xAA, 0xBB, 0xC0, 0xC1, 0xC2};
    ASSERT_EQ(view.Size(), expected.size());
    // Reads of every start and length, across the patch and into the tail.
    for (uint32_t start = 0; start <= expected.size(); ++start) {
        for (int32_t count = 1; count <= 10; ++count) {
            std::vector<uint8_t> got(size_t(count), 0);
            ASSERT_EQ(view.Seek(start, OA2_SEEK_START), 1);
            const int32_t n = view.Read(got.data(), count);
            // A read past the end is shortened, not refused. From start 7 with a count of 5, the 2
            // bytes left come back.
            const size_t want = std::min<size_t>(size_t(count), expected.size() - start);
            ASSERT_EQ(size_t(n), want) << start << " " << count;
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, expected.begin() + start)) << start << " " << count;
            // The position moves by the bytes delivered, not by the bytes asked for.
            EXPECT_EQ(view.Tell(), start + uint32_t(n));
        }
    }
    EXPECT_EQ(view.Seek(0, OA2_SEEK_END), 1);
    EXPECT_EQ(view.Tell(), expected.size());
}

TEST_F(DamageCheckTest, ACompoundFileMissingAStreamSaysWhich)
{
    if (!gCompoundHandle)
        GTEST_SKIP() << "no compound-file library in this build";
    const PlainDocument content = ParagraphChunks().document;
    testdoc::StreamList noGrp;
    // Leaves out the GRP stream's name while the file still contains the stream, so the check has
    // to go by the list to notice it.
    noGrp.Entry("DOC1.FMT").Entry("DOC1.DOC");
    const struct {
        const char *name;
        testdoc::CompoundDocument document;
        DamageKind kind;
        const char *named; // in the words
    } rows[] = {
        {"no stream list", testdoc::CompoundDocument(content).NoList(), DamageKind::StreamListMissing,
         "OasysStreamFileList"},
        {"the text's stream", testdoc::CompoundDocument(content).Omit(Group::Doc), DamageKind::StreamMissing,
         "DOC1.DOC"},
        {"a group the list leaves out", testdoc::CompoundDocument(content).List(noGrp), DamageKind::StreamMissing,
         ".GRP"},
        {"the container's header", testdoc::CompoundDocument(content), DamageKind::BrokenContainer, "container"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> bytes = row.document.Bytes();
        // This row's document is built sound and broken here, in the finished bytes. Byte 30 of
        // the header is the low byte of the sector shift, and 0x0F would mean sectors of 32768
        // bytes, where the format allows shifts of 9 and 12.
        if (row.kind == DamageKind::BrokenContainer)
            bytes.at(30) = 0x0F; // a sector size no container has
        ASSERT_FALSE(Convert(bytes, Layout::Compound).complete) << "the reader takes it whole";
        const DamageReport report = Check(bytes, Layout::Compound);
        ASSERT_TRUE(report.damage);
        EXPECT_EQ(report.damage->kind, row.kind) << report.damage->words;
        EXPECT_NE(report.damage->words.find(row.named), std::string::npos) << report.damage->words;
    }
}
} // namespace
} // namespace oa2::host
