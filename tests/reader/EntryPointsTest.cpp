// SPDX-License-Identifier: Apache-2.0
// The seven entry points as a host meets them: the interface table, context
// allocation and release, binding, the character set, and the failure
// results for missing drivers and null pointers.
#include "tests/reader/ReaderSession.h"

#include "tests/builders/PlainDocument.h"

namespace oa2::readertest {
namespace {

// Calls the reader through its table of entry points, as a host would, and checks results, output
// values and memory. The usual order is to allocate a context, bind a stream to it with initDoc,
// fill until the status is 100, and free the context; summaries are read and released in between.
// ReaderSession holds the context, the stream and a host that counts blocks and can refuse a
// request. Most tests end by checking that no block is left.
TEST(EntryPointsTest, InterfaceTableFillsItsSixSlotsOnly)
{
    void *slots[12];
    // Every slot gets the same marker first, so a slot that was not written can be told from one
    // that was set to null.
    for (void *&slot : slots)
        slot = reinterpret_cast<void *>(uintptr_t{0x5A5A5A5A});
    Entries().getReaderInterface(reinterpret_cast<ReaderInterface *>(slots));
    const auto &table = *reinterpret_cast<ReaderInterface *>(slots);
    EXPECT_EQ(table.allocateContext, Entries().allocateContext);
    EXPECT_EQ(table.freeContext, Entries().freeContext);
    EXPECT_EQ(table.initDoc, Entries().initDoc);
    EXPECT_EQ(table.fillBuffer, Entries().fillBuffer);
    EXPECT_EQ(table.getSummaryInfo, Entries().getSummaryInfo);
    EXPECT_EQ(table.uniCharSet, Entries().uniCharSet);
    // With these six still marked, the six that were filled are 0, 1, 2, 3, 5 and 9. A table that
    // grew or shifted would overwrite a marker here.
    for (int untouched : {4, 6, 7, 8, 10, 11})
        EXPECT_EQ(slots[untouched], reinterpret_cast<void *>(uintptr_t{0x5A5A5A5A})) << "slot " << untouched;
}

TEST(EntryPointsTest, ContextIsZeroedApartFromItsArguments)
{
    ReaderSession session(testdoc::PlainDocument().Bytes());
    // Allocates without binding, because initDoc would store values in the context and the zero
    // check would no longer hold.
    ASSERT_TRUE(session.Allocate());
    const auto size = session.host.BlockSize(session.context);
    ASSERT_TRUE(size);
    // The host's fresh blocks are 0xA5 throughout; only the callback
    // context, the callback and the host services may be nonzero.
    const auto *bytes = reinterpret_cast<const uint8_t *>(session.context);
    void *stored[3];
    std::memcpy(stored, bytes, sizeof stored);
    EXPECT_EQ(stored[0], session.shadings.CallbackContext());
    EXPECT_EQ(stored[1], reinterpret_cast<void *>(host::ShadingCollector::Callback()));
    EXPECT_EQ(stored[2], session.host.Services());
    // Starts after the three stored pointers, at byte 24 where a pointer has eight bytes, and runs
    // to the block's real size as the host knows it. A field left unset would show up as 0xA5.
    for (size_t i = sizeof(void *) * 3; i < *size; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    session.Free();
    EXPECT_EQ(session.host.LiveBlocks(), 0u);
}

TEST(EntryPointsTest, AllocationRefusedGivesNullAndFlagZero)
{
    host::Host host;
    host.FailRequest(1);
    // Starts at -1 so that the 0 below can only have been written by the call.
    int32_t success = -1;
    EXPECT_EQ(Entries().allocateContext(nullptr, nullptr, &success, host.Services(), nullptr), nullptr);
    EXPECT_EQ(success, 0);
    EXPECT_EQ(host.LiveBlocks(), 0u);
}

TEST(EntryPointsTest, DriverRefusedGives6WithTheStreamBound)
{
    ReaderSession session(testdoc::PlainDocument().Text({"abc", testdoc::LineEnd()}).Bytes());
    ASSERT_TRUE(session.Allocate());
    // Armed after the context exists, so the first request refused is the one initDoc makes. Armed
    // earlier, it would hit the allocation of the context instead.
    session.host.FailRequest(1);
    EXPECT_EQ(session.Init(), 6);
    // Without a driver a fill fails and writes nothing back.
    const Fill fill = session.FillOnce();
    EXPECT_EQ(fill.result, 4);
    EXPECT_EQ(fill.status, -9);
    EXPECT_EQ(fill.byteCount, -9);
    EXPECT_EQ(session.host.ErrorCode(), 4);
    // The stream was bound anyway: the summary reads the header through it.
    SummaryRecord summary{};
    EXPECT_EQ(Entries().getSummaryInfo(session.context, &summary, 0), 0);
    // Gives back the strings just read; without it the block count at the end would not be zero.
    EXPECT_EQ(Entries().getSummaryInfo(session.context, &summary, 1), 0);
    EXPECT_GT(session.stream.Counts().reads, 0u);
    session.Free();
    EXPECT_EQ(session.host.LiveBlocks(), 0u);
}

TEST(EntryPointsTest, CharacterSetIs51)
{
    // The marker 77 shows that the call really stores 0. The result stays 51 whether either
    // pointer is null or not.
    int32_t out = 77;
    EXPECT_EQ(Entries().uniCharSet(nullptr, &out), 51);
    EXPECT_EQ(out, 0);
    int32_t other = 77;
    EXPECT_EQ(Entries().uniCharSet(&other, &out), 51);
    EXPECT_EQ(Entries().uniCharSet(nullptr, nullptr), 51);
}

TEST(EntryPointsTest, NullPointersGiveFailureResults)
{
    host::Host host;
    int32_t success = -1;
    EXPECT_EQ(Entries().allocateContext(nullptr, nullptr, &success, nullptr, nullptr), nullptr);
    EXPECT_EQ(success, 0);
    // A missing success flag alone is enough to refuse, even with working host services, and
    // nothing may have been allocated by then.
    EXPECT_EQ(Entries().allocateContext(nullptr, nullptr, nullptr, host.Services(), nullptr), nullptr);
    EXPECT_EQ(host.LiveBlocks(), 0u);

    ReaderSession session(testdoc::PlainDocument().Bytes());
    ASSERT_TRUE(session.Allocate());
    // One argument is null in each of these three calls. The proper binding that follows uses the
    // same context, so a refused call must leave it fit for use.
    EXPECT_EQ(Entries().initDoc(nullptr, &session.format, nullptr, session.stream.Stream()), 6);
    EXPECT_EQ(Entries().initDoc(session.context, nullptr, nullptr, session.stream.Stream()), 6);
    EXPECT_EQ(Entries().initDoc(session.context, &session.format, nullptr, nullptr), 6);
    ASSERT_EQ(session.Init(), 0);

    uint8_t buffer[OA2_MIN_FILL_BUFFER];
    // -9 is not a count or status a fill is expected to give, so finding it afterwards shows that
    // the refused calls wrote neither output.
    int32_t count = -9, status = -9;
    EXPECT_EQ(Entries().fillBuffer(nullptr, buffer, &count, &status, nullptr), 4);
    EXPECT_EQ(Entries().fillBuffer(session.context, nullptr, &count, &status, nullptr), 4);
    EXPECT_EQ(Entries().fillBuffer(session.context, buffer, nullptr, &status, nullptr), 4);
    EXPECT_EQ(Entries().fillBuffer(session.context, buffer, &count, nullptr, nullptr), 4);
    EXPECT_EQ(count, -9);
    EXPECT_EQ(status, -9);

    SummaryRecord summary{};
    // The result for a null pointer depends on the entry point: 6 from initDoc, 4 from fillBuffer,
    // 2 from a summary read, and 0 from freeContext, for which null is no error.
    EXPECT_EQ(Entries().getSummaryInfo(nullptr, &summary, 0), 2);
    EXPECT_EQ(Entries().getSummaryInfo(session.context, nullptr, 0), 2);
    EXPECT_EQ(Entries().freeContext(nullptr), 0);
    // There is no result to check; the call only has to return without touching the null table.
    Entries().getReaderInterface(nullptr);

    // The document itself is untouched by the refused calls.
    const std::vector<Fill> fills = session.FillToEnd();
    EXPECT_EQ(fills.back().result, 0);
    EXPECT_EQ(fills.back().status, 100);
}

TEST(EntryPointsTest, ASummaryReleaseAlwaysSucceeds)
{
    ReaderSession session(testdoc::PlainDocument().Text({"x"}).Bytes());
    ASSERT_TRUE(session.Open());
    // Taken after binding, so the count already includes what the open document holds. Only the
    // summary's own strings come on top of it.
    const std::size_t before = session.host.LiveBlocks();
    SummaryRecord read{};
    ASSERT_EQ(Entries().getSummaryInfo(session.context, &read, 0), 0);
    ASSERT_GT(session.host.LiveBlocks(), before);
    // A zeroed record that no read ever filled, for a release that has nothing to give back.
    SummaryRecord untouched{};
    struct Row {
        const char *name;
        ReaderContext *context;
        SummaryRecord *record;
    } rows[] = {
        {"no context", nullptr, &untouched},
        {"no record", session.context, nullptr},
        {"neither", nullptr, nullptr},
        {"after a read", session.context, &read},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Entries().getSummaryInfo(row.context, row.record, 1), 0);
    }
    EXPECT_EQ(session.host.LiveBlocks(), before);
    // The release also clears the three pointers, so the record keeps no address of a freed block.
    EXPECT_EQ(read.headerText, nullptr);
    EXPECT_EQ(read.summaryText30, nullptr);
    EXPECT_EQ(read.summaryText80, nullptr);
    EXPECT_TRUE(session.host.Faults().empty());
    session.Free();
    EXPECT_EQ(session.host.LiveBlocks(), 0u);
}

TEST(EntryPointsTest, FreeingReleasesADocumentMidway)
{
    // Long enough for several fills; freed after the first.
    std::vector<testdoc::TextPiece> pieces;
    for (int i = 0; i < 300; ++i)
        pieces.push_back({"abcdefghij"}), pieces.push_back(testdoc::LineEnd());
    ReaderSession session(testdoc::PlainDocument().Text(pieces).Bytes());
    ASSERT_TRUE(session.Open());
    const Fill first = session.FillOnce();
    ASSERT_EQ(first.result, 0);
    ASSERT_EQ(first.status, 1);
    // The document holds memory of its own in mid-text, and freeContext alone must give all of it
    // back.
    EXPECT_GT(session.host.LiveBlocks(), 2u);
    // Called directly rather than through the session, so that its result can be checked. The
    // session's pointer is cleared next, as the context it names is gone.
    EXPECT_EQ(Entries().freeContext(session.context), 0);
    session.context = nullptr;
    EXPECT_EQ(session.host.LiveBlocks(), 0u);
    EXPECT_TRUE(session.host.Faults().empty());
}

TEST(EntryPointsTest, CompoundFormatTextsFailTheFirstFill)
{
    // The text alone decides: "OLE" or "V3.0" anywhere in it selects the compound path, so "xOLEx"
    // and "V3.00" count too. The bytes are a plain document, which that path cannot read.
    for (const char *text : {"OLE", "xOLEx", "V3.0", "V3.00"}) {
        SCOPED_TRACE(text);
        ReaderSession session(testdoc::PlainDocument().Text({"abc", testdoc::LineEnd()}).Bytes(), text);
        ASSERT_TRUE(session.Open());
        const Fill fill = session.FillOnce();
        EXPECT_EQ(fill.result, 4);
        EXPECT_EQ(session.host.ErrorCode(), 4);
        // A failed document stays failed.
        EXPECT_EQ(session.FillOnce().result, 4);
        session.Free();
        EXPECT_EQ(session.host.LiveBlocks(), 0u);
    }
    // Near misses stay on the plain path. Case matters, the dot must be a dot, and an empty text
    // selects nothing special. The short document then ends in its first call with 100, where the
    // compound path would say 1.
    for (const char *text : {"ole", "V3,0", "", "oa2"}) {
        SCOPED_TRACE(text);
        ReaderSession session(testdoc::PlainDocument().Text({"abc", testdoc::LineEnd()}).Bytes(), text);
        ASSERT_TRUE(session.Open());
        EXPECT_EQ(session.FillOnce().status, 100);
    }
}

} // namespace
} // namespace oa2::readertest
