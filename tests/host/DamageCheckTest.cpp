// The structure check and the salvage view, on the real plug-in: every cut
// point of every sample, and documents built with one fault each.
#include "host/DamageCheck.h"

#include "convert/DocumentConverter.h"
#include "host/LibraryLoader.h"
#include "host/MemoryStream.h"
#include "host/ReaderLibrary.h"
#include "host/SalvageStream.h"
#include "output/TextRenderer.h"
#include "tests/builders/CompoundDocument.h"
#include "tests/builders/PlainDocument.h"
#include "tests/builders/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace oa2::host {
namespace {

using testdoc::Group;
using testdoc::PlainDocument;

std::unique_ptr<ReaderLibrary> gLibrary;
void *gCompoundHandle = nullptr;
OLEInterface gCompound{};

class DamageCheckTest : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        if (gLibrary)
            return;
        std::string error;
        gLibrary = ReaderLibrary::Open(OA2_READER_PLUGIN, error);
        ASSERT_TRUE(gLibrary) << error;
        gCompoundHandle = gLibrary->Loader().Open(LibraryLoader::kCompoundKey, error);
        if (gCompoundHandle) {
            auto entry = reinterpret_cast<GetOLEInterfaceFn>(LibraryLoader::Entry(gCompoundHandle, OA2_CFB_ENTRY_NAME));
            ASSERT_TRUE(entry && entry(&gCompound));
        }
    }

    struct Converted {
        bool complete = false;
        std::string text;
        std::string failure; // the failure's detail
    };

    static Converted Convert(InputStream *stream, uint64_t size, Layout layout)
    {
        StringSink sink;
        TextRenderer renderer(sink);
        DocumentSource source;
        source.name = "document";
        source.layout = layout;
        source.size = size;
        const ConversionResult result = ConvertStream(*gLibrary, stream, source, renderer);
        return {result.ok(), sink.Text(), result.failure.detail};
    }

    static Converted Convert(const std::vector<uint8_t> &bytes, Layout layout)
    {
        MemoryStream stream(bytes.data(), bytes.size());
        return Convert(stream.Stream(), bytes.size(), layout);
    }

    // The document through the salvage view its check plans.
    static Converted Salvage(const std::vector<uint8_t> &bytes, const SalvagePlan &plan)
    {
        MemoryStream original(bytes.data(), bytes.size());
        SalvageStream view(original.Stream(), plan);
        return Convert(view.Stream(), view.Size(), Layout::Plain);
    }

    static DamageReport Check(const std::vector<uint8_t> &bytes, Layout layout)
    {
        MemoryStream stream(bytes.data(), bytes.size());
        return CheckDamage(stream.Stream(), layout, gCompoundHandle ? &gCompound : nullptr);
    }
};

// The text without its last character, and without the line end the text
// writer gives a complete document before that.
std::string DropLast(std::string text)
{
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    while (!text.empty() && (uint8_t(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    if (!text.empty())
        text.pop_back();
    return text;
}

// Whether salvaged is a prefix of whole, its last character aside.
bool IsPrefixAsideLast(const std::string &salvaged, const std::string &whole)
{
    const auto isPrefix = [&whole](const std::string &text) { return whole.compare(0, text.size(), text) == 0; };
    return isPrefix(salvaged) || isPrefix(DropLast(salvaged));
}

std::vector<uint8_t> ReadSample(const std::string &name)
{
    std::ifstream in(std::string(OA2_SAMPLES_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A document whose chunks end where its paragraphs do, so that the text of
// the chunks before a cut is known.
struct ChunkedText {
    PlainDocument document;
    std::vector<std::string> chunkTexts; // what each chunk's paragraphs give
};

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
    const DamageReport whole = DamageCheckTest::Check(bytes, Layout::Plain);
    ASSERT_FALSE(whole.damage) << whole.damage->words;
    ASSERT_TRUE(whole.salvage);
    const auto wholeText = DamageCheckTest::Convert(bytes, Layout::Plain);
    ASSERT_TRUE(wholeText.complete);
    const auto viewed = DamageCheckTest::Salvage(bytes, *whole.salvage);
    EXPECT_TRUE(viewed.complete);
    EXPECT_EQ(viewed.text, wholeText.text);
    ASSERT_FALSE(whole.intactChunks.empty());
    const uint32_t firstText = whole.intactChunks.front().dataOffset;

    std::string lastChunkEndText; // the salvage text at the last chunk end passed
    for (uint32_t cut = 4; cut < bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::vector<uint8_t> cutBytes(bytes.begin(), bytes.begin() + cut);
        const DamageReport report = DamageCheckTest::Check(cutBytes, Layout::Plain);
        ASSERT_TRUE(report.damage);
        EXPECT_EQ(report.damage->kind, DamageKind::Truncated);
        EXPECT_EQ(report.damage->offset, cut);
        EXPECT_EQ(report.damage->words.rfind("truncated at byte " + GroupedNumber(cut) + " (", 0), 0u)
            << report.damage->words;
        size_t wholeChunks = 0;
        for (const TextChunk &chunk : whole.intactChunks)
            wholeChunks += chunk.dataOffset + chunk.dataLength <= cut ? 1 : 0;
        ASSERT_EQ(report.intactChunks.size(), wholeChunks);
        if (cut <= firstText)
            continue;
        ASSERT_TRUE(report.salvage);
        const auto salvaged = DamageCheckTest::Salvage(cutBytes, *report.salvage);
        ASSERT_TRUE(salvaged.complete);
        ASSERT_TRUE(IsPrefixAsideLast(salvaged.text, wholeText.text)) << salvaged.text;
        // Every chunk wholly before the cut is in the text.
        if (!chunkTexts.empty()) {
            std::string expected;
            for (size_t k = 0; k < wholeChunks; ++k)
                expected += chunkTexts[k];
            EXPECT_EQ(salvaged.text.compare(0, expected.size(), expected), 0) << salvaged.text;
        }
        EXPECT_EQ(salvaged.text.compare(0, lastChunkEndText.size(), lastChunkEndText), 0) << salvaged.text;
        const TextChunk &last = whole.intactChunks[wholeChunks ? wholeChunks - 1 : 0];
        if (wholeChunks && cut == last.dataOffset + last.dataLength)
            lastChunkEndText = DropLast(salvaged.text);
    }
}

TEST_F(DamageCheckTest, EveryCutOfABuiltDocument)
{
    const ChunkedText made = ParagraphChunks();
    CheckPlainCuts(made.document.Bytes(), made.chunkTexts);
}

std::string SampleTestName(const ::testing::TestParamInfo<const char *> &sample)
{
    std::string name = sample.param;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class PlainSampleCuts : public DamageCheckTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(PlainSampleCuts, EveryCut)
{
    const std::vector<uint8_t> bytes = ReadSample(GetParam());
    ASSERT_FALSE(bytes.empty());
    CheckPlainCuts(bytes);
}

INSTANTIATE_TEST_SUITE_P(Samples, PlainSampleCuts,
                         ::testing::Values("sample.oa2", "features.oa2", "shading.oa2", "long.oa2", "paper-b4.oa2",
                                           "paper-a5-landscape.oa2", "paper-postcard.oa2", "paper-custom.oa2",
                                           "paper-b3.oa2"),
                         SampleTestName);

// Every cut point of a compound document: a cut the reader would notice is
// named at the end of the file; any other leaves the text as it was.
class CompoundSampleCuts : public DamageCheckTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(CompoundSampleCuts, EveryCut)
{
    if (!gCompoundHandle)
        GTEST_SKIP() << "no compound-file library in this build";
    const std::vector<uint8_t> bytes = ReadSample(GetParam());
    ASSERT_FALSE(bytes.empty());
    const DamageReport whole = Check(bytes, Layout::Compound);
    ASSERT_FALSE(whole.damage) << whole.damage->words;
    const auto wholeText = Convert(bytes, Layout::Compound);
    ASSERT_TRUE(wholeText.complete);
    for (uint32_t cut = 8; cut < bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::vector<uint8_t> cutBytes(bytes.begin(), bytes.begin() + cut);
        const DamageReport report = Check(cutBytes, Layout::Compound);
        if (!report.damage) {
            const auto converted = Convert(cutBytes, Layout::Compound);
            EXPECT_TRUE(converted.complete);
            EXPECT_EQ(converted.text, wholeText.text);
            continue;
        }
        EXPECT_EQ(report.damage->offset, cut) << report.damage->words;
        EXPECT_NE(report.damage->words.find(GroupedNumber(cut)), std::string::npos) << report.damage->words;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, CompoundSampleCuts,
                         ::testing::Values("sample-compound.oa2", "features-compound.oa2", "shading-compound.oa2",
                                           "long-compound.oa2", "paper-b4-compound.oa2"),
                         SampleTestName);

// One fault each in a built document: the kind, an offset inside the
// damaged region, and, where the header is sound and the fault lies past
// the FMT group, a salvage view whose text holds the chunks before it.
TEST_F(DamageCheckTest, EachFaultIsNamedWhereItLies)
{
    const ChunkedText made = ParagraphChunks();
    const PlainDocument &sound = made.document;
    const testdoc::GroupPlacement doc = sound.Placement(Group::Doc);
    const testdoc::GroupPlacement fmt = sound.Placement(Group::Fmt);
    const size_t third = doc.chunkHeaderOffsets.at(1); // the third chunk's header
    const PlainDocument announced = PlainDocument(sound).GroupEntries(3);
    const size_t announcedSize = announced.Bytes().size();
    testdoc::HeaderFields unmarked;
    unmarked.headerMark = 0;
    testdoc::SummaryFields badSummary;
    badSummary.mark = 3;
    const struct {
        const char *name;
        PlainDocument document;
        DamageKind kind;
        size_t from, to; // the damaged region
        bool salvage;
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
        // The failure's words begin with what the check found.
        EXPECT_EQ(failed.failure.rfind(report.damage->words + "; ", 0), 0u) << failed.failure;
        EXPECT_EQ(report.damage->kind, row.kind) << report.damage->words;
        EXPECT_GE(report.damage->offset, row.from) << report.damage->words;
        EXPECT_LT(report.damage->offset, row.to) << report.damage->words;
        EXPECT_NE(report.damage->words.find(GroupedNumber(report.damage->offset)), std::string::npos)
            << report.damage->words;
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
            const size_t want = std::min<size_t>(size_t(count), expected.size() - start);
            ASSERT_EQ(size_t(n), want) << start << " " << count;
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, expected.begin() + start)) << start << " " << count;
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
