// SPDX-License-Identifier: Apache-2.0
// The compound path against a stand-in compound-file library that logs its
// calls: the order of binding, stream list, selection, header and text
// calls; the stream list's lines and the choice of streams; completion in a
// call of its own; the summary; and the mends at the DOC stream's end.
#include "tests/reader/ReaderSession.h"

#include "tests/reader/FakeCompound.h"

namespace oa2::readertest {
namespace {

using testdoc::CompoundDocument;
using testdoc::Group;
using testdoc::PlainDocument;

std::vector<testdoc::TextPiece> Lines(int count)
{
    std::vector<testdoc::TextPiece> pieces;
    for (int i = 0; i < count; ++i) {
        pieces.push_back(std::string(1, char('a' + i % 26)).append("bcdefghij").c_str());
        pieces.push_back(testdoc::LineEnd());
    }
    return pieces;
}

class CompoundPathTest : public ::testing::Test {
protected:
    // The log outlives a session for as long as the library stays loaded, so without this a test
    // could find calls made by the one before.
    void SetUp() override { ResetCalls(); }

    std::unique_ptr<ReaderSession> Open(const Bytes &container)
    {
        // The format text, not the container's bytes, sends the session down the compound path.
        // The loader is a function-local static, so its address stays good for the session's whole
        // life.
        auto session = std::make_unique<ReaderSession>(container, host::kCompoundFormatText, nullptr, &FakeLoader());
        // EXPECT rather than ASSERT: the ASSERT macros return without a value and so don't compile
        // in a function that returns one. A failed opening is recorded and the session is still
        // handed back.
        EXPECT_TRUE(session->Open());
        return session;
    }
};

// The log of one complete visit to a named stream, from opening to closing. It has no separator at
// either end, so a caller joining visits puts "; " between them, as the library does between
// calls.
std::string EnterLeave(const std::string &name)
{
    return "OpenStream " + name + "; GetStream; GetBaseStream; CloseStream " + name;
}

TEST_F(CompoundPathTest, ShortDocumentTakesTwoCallsInTheOrderOfItsSteps)
{
    const CompoundDocument document(PlainDocument().Text({"Hello", testdoc::LineEnd()}));
    auto session = Open(Container(document));
    const Fill first = session->FillOnce();
    ASSERT_EQ(first.result, 0);
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(Compact(Decode(first.bytes)), "[P]\"Hello\"");
    // Six visits are expected. The list comes first because it names the rest; FMT, GRP and DOC
    // are then each tried once by the selection; FMT is entered again for the header and DOC again
    // for the text. CloseStorage is absent: the storage stays open while the status is 1.
    EXPECT_EQ(Calls(), "GetOLEInterface; OpenStorage; " + EnterLeave("OasysStreamFileList") + "; " +
                           EnterLeave("DOC1.FMT") + "; " + EnterLeave("DOC1.GRP") + "; " + EnterLeave("DOC1.DOC") +
                           "; " + EnterLeave("DOC1.FMT") + "; " + EnterLeave("DOC1.DOC"));
    ResetCalls();
    // All the text went out with the first call, yet that call said 1. The end takes a further
    // call, which brings no bytes and makes a single library call, the closing of the storage.
    const Fill second = session->FillOnce();
    ASSERT_EQ(second.result, 0);
    EXPECT_EQ(second.status, 100);
    EXPECT_EQ(second.byteCount, 0);
    EXPECT_EQ(Calls(), "CloseStorage");
    session->Free();
    EXPECT_EQ(session->host.LiveBlocks(), 0u);
    EXPECT_EQ(session->host.OpenLibraries(), 1u) << "the library stays loaded until the host ends";
}

TEST_F(CompoundPathTest, SameTokensAsThePlainLayoutAndOneEntryPerCall)
{
    // 600 lines of ten letters give 6000 characters before line ends. The same content is read
    // once in the plain layout as the yardstick and twice as a compound document.
    const PlainDocument content = PlainDocument().Text(Lines(600)).Chunks({100, 2000});
    ReaderSession plain(content.Bytes());
    ASSERT_TRUE(plain.Open());
    const std::vector<Fill> plainFills = plain.FillToEnd();

    for (bool chunkHeaders : {false, true}) {
        SCOPED_TRACE(chunkHeaders);
        ResetCalls();
        auto session = Open(Container(CompoundDocument(content).ChunkHeaders(chunkHeaders)));
        std::vector<Fill> fills;
        do {
            // Cleared before each fill, so the log read afterwards belongs to that fill alone.
            ResetCalls();
            fills.push_back(session->FillOnce());
            // No named stream is open between calls: each text call enters
            // the DOC stream once and leaves it.
            const std::string calls = Calls();
            // The first fill is left out because it also binds the library, reads the list and the
            // header. The last is left out by its status of 100, since it closes the storage
            // instead of entering a stream.
            if (fills.back().status == 1 && fills.size() > 1) {
                EXPECT_EQ(calls, EnterLeave("DOC1.DOC"));
            }
        } while (fills.back().result == 0 && fills.back().status == 1);
        ASSERT_EQ(fills.back().status, 100);
        EXPECT_EQ(fills.back().byteCount, 0);
        // The plain path reports the end together with its last fill, the compound path in an
        // extra empty one. So if the plain layout takes n calls, the compound document takes n +
        // 1.
        EXPECT_EQ(fills.size(), plainFills.size() + 1);
        EXPECT_EQ(Joined(fills), Joined(plainFills));
    }
}

TEST_F(CompoundPathTest, FreeingPartWayClosesTheStorage)
{
    // The text is too long for one call, so the storage is still open when the session is freed.
    // The reset in between drops the first fill's calls, leaving only what Free itself causes.
    auto session = Open(Container(CompoundDocument(PlainDocument().Text(Lines(600)))));
    ASSERT_EQ(session->FillOnce().status, 1);
    ResetCalls();
    session->Free();
    EXPECT_EQ(Calls(), "CloseStorage");
    EXPECT_EQ(session->host.LiveBlocks(), 0u);
}

TEST_F(CompoundPathTest, ACallAfterCompletionReplaysFromTheStart)
{
    // The text ends with a line end straddling the stream's end, which
    // leaves the position past it.
    auto session = Open(Container(CompoundDocument(PlainDocument().Text(Lines(300)))));
    const std::vector<Fill> first = session->FillToEnd();
    ASSERT_EQ(first.back().status, 100);
    // Completion closed the storage, so this run has to open everything again and begin at
    // position zero. A position or a pending character kept from the first run would make the
    // joined bytes differ.
    const std::vector<Fill> second = session->FillToEnd();
    ASSERT_EQ(second.back().status, 100);
    EXPECT_EQ(Joined(second), Joined(first));
}

TEST_F(CompoundPathTest, PositionPastTheStreamsEndStillFinishesTheText)
{
    // Eight lines of 128 characters fill the first share; the last line has
    // 129 and ends in a chunk header that runs past the stream, so the share
    // stops with one character pending and the position two bytes past the
    // end.
    Bytes doc;
    // Seven lines of 128 characters and two line-end bytes make 910 bytes, the eighth line brings
    // 1039, and the two bytes below make 1041. A chunk header is four bytes long, so one starting
    // at 1039 ends at 1043.
    for (int line = 0; line < 8; ++line) {
        doc.insert(doc.end(), line == 7 ? 129 : 128, 'x');
        if (line < 7)
            doc.insert(doc.end(), {0x0D, 0x0A});
    }
    doc.insert(doc.end(), {0xF0, 0x04});
    const CompoundDocument document = CompoundDocument().Body(Group::Doc, doc);
    auto session = Open(Container(document));
    const std::vector<Fill> fills = session->FillToEnd();
    ASSERT_EQ(fills.back().result, 0);
    // One fill stops with the 1025th character pending, one delivers it, and one reports the end.
    // Taking a position past the end as the finish would lose that character.
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_EQ(TextOf(Decode(Joined(fills))), std::u16string(7 * 128 + 129, u'x'));
}

TEST_F(CompoundPathTest, DocStreamEndsWithoutALineEnd)
{
    // Three ways to stop without a full line end: on a plain letter, on 1A, and on a carriage
    // return with no line feed after it.
    for (const Bytes &doc : {Bytes{'a', 'b', 'c'}, Bytes{'a', 'b', 0x1A}, Bytes{'a', 0x0D}}) {
        auto session = Open(Container(CompoundDocument().Body(Group::Doc, doc)));
        const std::vector<Fill> fills = session->FillToEnd();
        ASSERT_EQ(fills.back().status, 100);
        const std::u16string text = TextOf(Decode(Joined(fills)));
        EXPECT_EQ(text.substr(0, 1), u"a");
        // Asks only for the first letter and a second character, whatever the end turns into. For
        // the two-byte input the second character can come only from the lone carriage return.
        EXPECT_GE(text.size(), 2u);
    }
}

TEST_F(CompoundPathTest, SummaryComesFromTheHeaderTheFillRead)
{
    testdoc::HeaderFields header;
    header.title = testdoc::Sjis("表題");
    testdoc::SummaryFields summary;
    summary.shortText = testdoc::Sjis("作者");
    auto session = Open(Container(CompoundDocument(PlainDocument().Header(header).Summary(summary).Text({"x"}))));
    const size_t before = session->host.Requests();
    SummaryRecord record{};
    // Before the first fill there is no header yet: empty texts, nothing read.
    ASSERT_EQ(Entries().getSummaryInfo(session->context, &record, 0), 0);
    EXPECT_EQ(record.headerText[0], 0);
    EXPECT_EQ(session->host.Requests() - before, 3u) << "only the three strings";
    EXPECT_EQ(session->stream.Counts().reads, 0u);
    // A last argument of 1 releases what 0 handed out. It has to come before the record is used
    // again, as the next read puts new pointers in the same fields.
    ASSERT_EQ(Entries().getSummaryInfo(session->context, &record, 1), 0);

    ASSERT_EQ(session->FillOnce().status, 1);
    ASSERT_EQ(Entries().getSummaryInfo(session->context, &record, 0), 0);
    // The text is read up to its zero unit, so this also needs the string to be terminated. It
    // went in as Shift-JIS and is compared after a trip through UTF-16.
    EXPECT_EQ(host::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t *>(record.headerText))), "表題");
    EXPECT_EQ(host::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t *>(record.summaryText30))), "作者");
    ASSERT_EQ(Entries().getSummaryInfo(session->context, &record, 1), 0);
    // The only text went out with the first fill, so the next call must report the end. This shows
    // that asking for a summary in between did not move the reader.
    EXPECT_EQ(session->FillOnce().status, 100);
}

// The names the stream selection picked: the second to fourth streams
// opened, after the list.
std::vector<std::string> Selected(const std::string &calls)
{
    std::vector<std::string> names;
    size_t at = 0;
    while ((at = calls.find("OpenStream ", at)) != std::string::npos) {
        // Skips the eleven characters of "OpenStream " so that the name alone is taken. For the
        // last call in the log no semicolon follows, and substr then runs to the end of the text.
        at += 11;
        names.push_back(calls.substr(at, calls.find(';', at) - at));
    }
    // The list and three choices make four openings. With fewer, the selection did not get
    // through, and the empty result matches no row that expects names.
    if (names.size() < 4)
        return {};
    return {names[1], names[2], names[3]};
}

TEST_F(CompoundPathTest, StreamListLinesChooseTheStreams)
{
    using testdoc::StreamList;
    const Bytes fmt = CompoundDocument().StreamBytes(Group::Fmt);
    const Bytes doc = CompoundDocument(PlainDocument().Text({"T", testdoc::LineEnd()})).StreamBytes(Group::Doc);
    const std::string longName = std::string(59, 'n') + ".DOC"; // 63 bytes
    const std::string tooLong = std::string(60, 'n') + ".DOC";  // 64 bytes
    // Each list is paired with the FMT, GRP and DOC streams it should lead to. The first fitting
    // entry wins: with X.DOC listed before A.DOC, X.DOC is taken. A name that fits two groups
    // serves both, as B.FMT.DOC does. Reading stops at an overlong line, so a DOC entry after it
    // is lost while one before it still counts.
    struct Row {
        const char *name;
        Bytes list;
        std::vector<std::string> selected; // empty: the document fails
        // False where the outcome of the fills is not checked: B.FMT.DOC holds header bytes, which
        // are then read as text as well, so only the choice of streams matters.
        bool completes = true;
    } rows[] = {
        {"three lines", StreamList().Entry("A.FMT").Entry("A.GRP").Entry("A.DOC").Bytes(), {"A.FMT", "A.GRP", "A.DOC"}},
        {"text before the key",
         StreamList().Entry("A.FMT", "[1] ").Entry("A.GRP").Entry("X.DOC", "junk ").Bytes(),
         {"A.FMT", "A.GRP", "X.DOC"}},
        {"key alone, and lines without it",
         StreamList().Entry("").Line("A.FMT").Entry("A.FMT").Entry("A.GRP").Entry("A.DOC").Bytes(),
         {"A.FMT", "A.GRP", "A.DOC"}},
        {"first of two",
         StreamList().Entry("A.FMT").Entry("A.GRP").Entry("X.DOC").Entry("A.DOC").Bytes(),
         {"A.FMT", "A.GRP", "X.DOC"}},
        {"one name for two groups",
         StreamList().Entry("B.FMT.DOC").Entry("A.GRP").Bytes(),
         {"B.FMT.DOC", "A.GRP", "B.FMT.DOC"},
         false},
        {"lower case does not match", StreamList().Entry("a.fmt").Entry("A.GRP").Entry("A.DOC").Bytes(), {}},
        {"no GRP name", StreamList().Entry("A.FMT").Entry("A.DOC").Bytes(), {}},
        {"unended last line is kept",
         StreamList().Entry("A.FMT").Entry("A.GRP").Raw("StreamName=A.DOC").Bytes(),
         {"A.FMT", "A.GRP", "A.DOC"}},
        {"1A ends a line",
         StreamList().Entry("A.FMT").Raw(std::vector<uint8_t>{0x1A}).Entry("A.GRP").Entry("A.DOC").Bytes(),
         {"A.FMT", "A.GRP", "A.DOC"}},
        {"1A in the middle of a line",
         StreamList()
             .Entry("A.FMT")
             .Raw("StreamName=A.GRP")
             .Raw(std::vector<uint8_t>{0x1A})
             .Raw("StreamName=A.DOC\r\n")
             .Bytes(),
         {"A.FMT", "A.GRP", "A.DOC"}},
        {"chunk header inside the key",
         StreamList()
             .Entry("A.FMT")
             .Entry("A.GRP")
             .Raw("Stream")
             .Raw(std::vector<uint8_t>{0xF0, 0x04, 0x00, 0x05})
             .Raw("Name=A.DOC\r\n")
             .Bytes(),
         {"A.FMT", "A.GRP", "A.DOC"}},
        {"overlong line ends the list",
         StreamList().Entry("A.FMT").Entry("A.GRP").Line(std::string(600, 'z').c_str()).Entry("A.DOC").Bytes(),
         {}},
        {"entries before an overlong line stay",
         StreamList().Entry("A.FMT").Entry("A.GRP").Entry("A.DOC").Line(std::string(600, 'z').c_str()).Bytes(),
         {"A.FMT", "A.GRP", "A.DOC"}},
        {"empty list", {}, {}},
        {"63-byte name",
         StreamList().Entry("A.FMT").Entry("A.GRP").Entry(longName.c_str()).Bytes(),
         {"A.FMT", "A.GRP", longName}},
        {"64-byte name fails", StreamList().Entry("A.FMT").Entry("A.GRP").Entry(tooLong.c_str()).Bytes(), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ResetCalls();
        std::vector<NamedStream> streams = {{testdoc::kStreamListName, row.list}};
        for (const char *name : {"A.FMT", "B.FMT.DOC"})
            streams.push_back({name, fmt});
        for (const char *name : {"A.GRP", "a.fmt"})
            streams.push_back({name, {1, 2}});
        // Every DOC name used in the rows exists in the container, the 64-byte one too. That row
        // therefore fails over the length of the name and not for want of a stream.
        for (const std::string &name : {std::string("A.DOC"), std::string("X.DOC"), longName, tooLong})
            streams.push_back({name, doc});
        auto session = Open(Container(streams));
        const std::vector<Fill> fills = session->FillToEnd();
        if (row.selected.empty()) {
            EXPECT_EQ(fills.back().result, 4);
            EXPECT_EQ(fills.size(), 1u);
        } else {
            if (row.completes) {
                EXPECT_EQ(fills.back().status, 100);
            }
            // The log covers the whole run, later visits for header and text included. Selected
            // looks only at the second to fourth openings, so those visits do no harm.
            EXPECT_EQ(Selected(Calls()), row.selected);
        }
        session->Free();
        EXPECT_EQ(session->host.LiveBlocks(), 0u);
    }
}

TEST_F(CompoundPathTest, FailuresAreCleanInTheirStep)
{
    const CompoundDocument sound(PlainDocument().Text({"abc", testdoc::LineEnd()}));
    // Each container differs from the sound one in a single defect, except the first, which is no
    // container at all.
    struct Row {
        const char *name;
        Bytes container;
    } rows[] = {
        {"not a container", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"no stream list", Container(sound, {testdoc::kStreamListName})},
        {"no FMT stream", Container(sound, {"DOC1.FMT"})},
        {"no GRP stream", Container(sound, {"DOC1.GRP"})},
        {"empty DOC stream", Container(CompoundDocument(sound).Body(Group::Doc, {}))},
        {"FMT without the header mark", Container(CompoundDocument(sound).Body(Group::Fmt, Bytes(1280, 0)))},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ResetCalls();
        auto session = Open(row.container);
        const Fill fill = session->FillOnce();
        EXPECT_EQ(fill.result, 4);
        EXPECT_EQ(session->host.ErrorCode(), 4);
        // Whatever was opened is closed before the call returns.
        const std::string calls = Calls();
        // GetStream in the log means that a storage was opened and a stream entered, so there is
        // something to close. When OpenStorage itself returned null there is no storage, and no
        // CloseStorage is due.
        if (calls.find("GetStream") != std::string::npos) {
            // "CloseStorage" is twelve characters long, so this compares the last call in the log.
            EXPECT_EQ(calls.substr(calls.size() - 12), "CloseStorage");
        }
        session->Free();
        EXPECT_EQ(session->host.LiveBlocks(), 0u);
    }

    // No compound-file library where the host looks.
    const host::LibraryLoader nowhere("/nonexistent");
    // The container is sound, so only the missing library can make this fail. Opening still
    // succeeds because the library is first asked for by the fill, and it is asked for once.
    ReaderSession session(Container(sound), host::kCompoundFormatText, nullptr, &nowhere);
    ASSERT_TRUE(session.Open());
    EXPECT_EQ(session.FillOnce().result, 4);
    ASSERT_EQ(session.host.LibraryRequests().size(), 1u);
    EXPECT_EQ(session.host.LibraryRequests()[0].name, "diveveri.dll");
}

} // namespace
} // namespace oa2::readertest
