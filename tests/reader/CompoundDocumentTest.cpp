// SPDX-License-Identifier: Apache-2.0
// Compound documents written by an independent writer, read through the
// plug-in and the project's compound-file library: the same tokens as the
// plain layout in every arrangement of the container, and clean failures.
#include "tests/reader/ReaderSession.h"

#include "tests/builders/CompoundDocument.h"

namespace oa2::readertest {
namespace {

using testdoc::CompoundDocument;
using testdoc::Group;
using testdoc::ListedPath;
using testdoc::PlainDocument;

// A chunk header that splits a 0D 0A keeps both bytes in the line, so the
// plain body and a DOC stream without its chunk headers read the same only
// where no split falls inside a line end; the content is written as one
// chunk where it fits, and the arrangements that keep the chunk headers
// split it anywhere.
PlainDocument Content(int lines)
{
    using namespace testdoc;
    std::vector<TextPiece> pieces;
    for (int i = 0; i < lines; ++i)
        pieces.insert(pieces.end(), {Sjis("第"), "line ", Sjis("の文章です"), Attribute('r'), "x", LineEnd()});
    HeaderFields header;
    header.title = Sjis("題名");
    return PlainDocument().Header(header).Text(pieces);
}

std::vector<Fill> ReadAll(const Bytes &document, const char *format)
{
    ReaderSession session(document, format);
    EXPECT_TRUE(session.Open());
    std::vector<Fill> fills = session.FillToEnd();
    session.Free();
    EXPECT_EQ(session.host.LiveBlocks(), 0u);
    EXPECT_TRUE(session.host.Faults().empty());
    return fills;
}

TEST(CompoundDocumentTest, SameTokensAsThePlainLayout)
{
    struct Row {
        const char *name;
        CompoundDocument document;
    } rows[] = {
        {"mini stream", CompoundDocument(Content(20))},
        {"past 4 KiB, 4,096-byte sectors", CompoundDocument(Content(200)).SectorSize(4096)},
        {"past 64 KiB, chunk headers kept", CompoundDocument(Content(3000)).ChunkHeaders()},
        {"chunk headers kept, split anywhere", CompoundDocument(Content(200).Chunks({37, 300, 1001})).ChunkHeaders()},
        {"in a storage", CompoundDocument(Content(50)).InStorage("Sub")},
        {"in a storage, listed by bare name", CompoundDocument(Content(50)).InStorage("Sub", ListedPath::Bare)},
        {"Japanese stream names", CompoundDocument(Content(50)).BaseName("文書1")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Fill> plain = ReadAll(row.document.Content().Bytes(), host::kPlainFormatText);
        const std::vector<Fill> compound = ReadAll(row.document.Bytes(), host::kCompoundFormatText);
        ASSERT_EQ(plain.back().status, 100);
        ASSERT_EQ(compound.back().status, 100);
        EXPECT_EQ(compound.back().byteCount, 0) << "completion comes in a call of its own";
        EXPECT_EQ(compound.size(), plain.size() + 1);
        EXPECT_EQ(Joined(compound), Joined(plain));
    }
}

TEST(CompoundDocumentTest, SummaryAfterTheFirstFill)
{
    const host::RunResult run = RunWhole(CompoundDocument(Content(3)).Bytes());
    ASSERT_TRUE(run.ok()) << run.message;
    ASSERT_TRUE(run.summary);
    EXPECT_EQ(host::Utf16ToUtf8(run.summary->headerText), "題名");
    EXPECT_EQ(run.liveBlocks, 0u);
}

TEST(CompoundDocumentTest, FailuresAreClean)
{
    const PlainDocument content = Content(5);
    struct Row {
        const char *name;
        Bytes document;
    } rows[] = {
        {"no stream list", CompoundDocument(content).NoList().Bytes()},
        {"no GRP name listed",
         CompoundDocument(content).List(testdoc::StreamList().Entry("DOC1.FMT").Entry("DOC1.DOC")).Bytes()},
        {"GRP stream missing", CompoundDocument(content).Omit(Group::Grp).Bytes()},
        {"empty DOC stream", CompoundDocument(content).Body(Group::Doc, {}).Bytes()},
        {"FMT stream too short", CompoundDocument(content).Body(Group::Fmt, Bytes(100, 0)).Bytes()},
        {"not a compound file", content.Bytes()},
        {"cut short",
         [&] {
             Bytes bytes = CompoundDocument(content).Bytes();
             bytes.resize(bytes.size() / 2);
             return bytes;
         }()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        host::RunOptions options;
        options.formatText = host::kCompoundFormatText;
        const host::RunResult run = RunWhole(row.document, options);
        EXPECT_EQ(run.error, host::RunError::FillFailed) << run.message;
        EXPECT_EQ(run.fills.size(), 1u);
        EXPECT_EQ(run.hostErrorCode, 4);
        EXPECT_EQ(run.liveBlocks, 0u);
        EXPECT_TRUE(run.hostFaults.empty());
    }
}

TEST(CompoundDocumentTest, LibraryAbsentOrWithoutItsEntryPoint)
{
    const Bytes document = CompoundDocument(Content(5)).Bytes();
    for (const char *folder : {"/nonexistent", OA2_NO_ENTRY_CFB_DIR}) {
        SCOPED_TRACE(folder);
        const host::LibraryLoader loader(folder);
        ReaderSession session(document, host::kCompoundFormatText, nullptr, &loader);
        ASSERT_TRUE(session.Open());
        EXPECT_EQ(session.FillOnce().result, 4);
        session.Free();
        EXPECT_EQ(session.host.LiveBlocks(), 0u);
        EXPECT_EQ(session.host.OpenLibraries(), 0u) << "a library without its entry point is unloaded";
    }
}

TEST(CompoundDocumentTest, EveryRefusedAllocationEndsCleanly)
{
    // The compound-file library takes its memory from the same host
    // allocator as the reader.
    const Bytes document = CompoundDocument(Content(40)).Bytes();
    const host::RunResult reference = RunWhole(document);
    ASSERT_TRUE(reference.ok()) << reference.message;
    for (host::FailMode mode : {host::FailMode::Once, host::FailMode::FromNthOn}) {
        for (uint64_t refused = 1; refused <= reference.allocationRequests; ++refused) {
            SCOPED_TRACE(refused);
            host::RunOptions options;
            options.prepareHost = [refused, mode](host::Host &host) { host.FailRequest(refused, mode); };
            const host::RunResult run = RunWhole(document, options);
            ASSERT_EQ(run.liveBlocks, 0u);
            ASSERT_TRUE(run.hostFaults.empty());
            if (run.ok()) {
                ASSERT_EQ(run.output, reference.output);
            }
        }
    }
}

TEST(CompoundDocumentTest, HostileCountsInTheContainerNeverGiveLessText)
{
    // The container's counts and links, in its header and in the first
    // directory sector's entries, set to values a damaged or hostile file
    // may hold: the document then fails, or still reads whole.
    const Bytes whole = ReadSample("sample-compound.oa2");
    ASSERT_GE(whole.size(), 1024u);
    host::RunOptions options;
    options.formatText = host::kCompoundFormatText;
    options.askSummary = false;
    const std::u16string text = TextOf(Decode(RunWhole(whole, options).output));
    ASSERT_FALSE(text.empty());
    auto u32 = [&](size_t at) {
        return uint32_t(whole[at]) | uint32_t(whole[at + 1]) << 8 | uint32_t(whole[at + 2]) << 16 |
               uint32_t(whole[at + 3]) << 24;
    };
    // Header: FAT sectors, first directory sector, mini cutoff, first mini
    // FAT sector, mini FAT sectors, first DIFAT sector, DIFAT sectors, the
    // first DIFAT entry.
    std::vector<size_t> fields = {0x2C, 0x30, 0x38, 0x3C, 0x40, 0x44, 0x48, 0x4C};
    const size_t directory = (size_t(u32(0x30)) + 1) * 512;
    for (size_t entry = 0; entry < 4 && directory + (entry + 1) * 128 <= whole.size(); ++entry)
        for (size_t field : std::initializer_list<size_t>{68, 72, 76, 116, 120})
            fields.push_back(directory + entry * 128 + field); // left, right, child, start, size
    for (size_t field : fields) {
        for (uint32_t value : {0u, 1u, 0x7FFFu, 0xFFFFu, 0xFFFFFFFFu}) {
            SCOPED_TRACE(testing::Message() << "field at " << field << " = " << value);
            Bytes hostile = whole;
            for (int i = 0; i < 4; ++i)
                hostile[field + size_t(i)] = uint8_t(value >> (8 * i));
            const host::RunResult run = RunWhole(hostile, options);
            if (run.ok()) {
                EXPECT_EQ(TextOf(Decode(run.output)), text);
            } else {
                EXPECT_EQ(run.error, host::RunError::FillFailed) << run.message;
            }
            ASSERT_EQ(run.liveBlocks, 0u);
        }
    }
}

TEST(CompoundDocumentTest, EveryCutOfTheSampleFailsOrReadsWhole)
{
    const Bytes whole = ReadSample("sample-compound.oa2");
    host::RunOptions options;
    options.formatText = host::kCompoundFormatText;
    options.askSummary = false;
    const Bytes reference = RunWhole(whole, options).output;
    ASSERT_FALSE(reference.empty());
    for (size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        const host::RunResult run = RunWhole(Bytes(whole.begin(), whole.begin() + long(length)), options);
        if (run.ok()) {
            ASSERT_EQ(run.output, reference);
        } else {
            ASSERT_EQ(run.error, host::RunError::FillFailed) << run.message;
        }
        ASSERT_EQ(run.liveBlocks, 0u);
    }
}

} // namespace
} // namespace oa2::readertest
