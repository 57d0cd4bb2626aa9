// SPDX-License-Identifier: Apache-2.0
// The process heap running out under the reader, at every request in turn:
// the document then fails or comes out whole, never with text missing.
#include "tests/reader/FailingHeap.h"
#include "tests/reader/FakeCompound.h"
#include "tests/reader/ReaderSession.h"

#include "tests/builders/PlainDocument.h"

namespace oa2::readertest {
namespace {

// The reader linked into this test, with the failing heap.
const host::ReaderEntryPoints kLinked = {oa2GetReaderInterface, oa2AllocateContext, oa2FreeContext,   oa2InitDoc,
                                         oa2FillBuffer,         oa2UNICharSet,      oa2GetSummaryInfo};

struct Outcome {
    bool complete;
    Bytes output;
};

Outcome ReadWhole(const Bytes &document, const char *formatText = host::kPlainFormatText)
{
    ReaderSession session(document, formatText, &kLinked, &FakeLoader());
    if (!session.Open())
        return {false, {}};
    const std::vector<Fill> fills = session.FillToEnd();
    const bool complete = fills.back().result == 0 && fills.back().status == 100;
    if (!complete) {
        EXPECT_EQ(fills.back().result, 4);
    }
    session.Free();
    EXPECT_EQ(session.host.LiveBlocks(), 0u);
    return {complete, Joined(fills)};
}

std::vector<testdoc::TextPiece> Pieces()
{
    using namespace testdoc;
    std::vector<TextPiece> pieces;
    for (int i = 0; i < 60; ++i)
        pieces.insert(pieces.end(), {"line of some text ", Sjis("日本語"), ParagraphEnd(), LineEnd()});
    return pieces;
}

// Each document, read with the heap refusing each request in turn (once,
// and from then on), gives its whole output or fails.
void SweepHeapFailures(const Bytes &document, const char *formatText)
{
    // Blocks held for the library's lifetime, such as its constant key.
    const uint64_t resident = LiveHeapBlocks();
    const uint64_t before = HeapRequests();
    const Outcome reference = ReadWhole(document, formatText);
    ASSERT_TRUE(reference.complete);
    const uint64_t requests = HeapRequests() - before;
    ASSERT_GT(requests, 10u);
    EXPECT_EQ(LiveHeapBlocks(), resident);

    for (HeapFailure mode : {HeapFailure::Once, HeapFailure::FromNthOn}) {
        int failed = 0;
        for (uint64_t n = 1; n <= requests; ++n) {
            SCOPED_TRACE(n);
            FailHeapRequest(n, mode);
            const Outcome outcome = ReadWhole(document, formatText);
            FailHeapRequest(0);
            if (outcome.complete) {
                ASSERT_EQ(outcome.output, reference.output) << "complete, but not the whole document";
            } else {
                ++failed;
            }
            ASSERT_EQ(LiveHeapBlocks(), resident);
        }
        EXPECT_GT(failed, 0);
    }
}

TEST(HeapFaultTest, RefusedStorageNeverDropsText)
{
    SweepHeapFailures(testdoc::PlainDocument().Text(Pieces()).Bytes(), host::kPlainFormatText);
}

TEST(HeapFaultTest, RefusedStorageNeverChoosesAnotherStream)
{
    // A decoy listed after the document's own DOC stream: a name dropped from
    // the list for want of room would let the decoy be chosen.
    const CompoundDocument document(testdoc::PlainDocument().Text(Pieces()));
    const Bytes decoy =
        CompoundDocument(testdoc::PlainDocument().Text({"decoy", testdoc::LineEnd()})).StreamBytes(Group::Doc);
    std::vector<NamedStream> streams = {
        {testdoc::kStreamListName, document.DefaultList().Entry("DECOY.DOC").Bytes()},
        {"DECOY.DOC", decoy},
    };
    for (Group group : {Group::Fmt, Group::Grp, Group::Doc})
        streams.push_back({document.StreamPath(group), document.StreamBytes(group)});
    SweepHeapFailures(Container(streams), host::kCompoundFormatText);
}

} // namespace
} // namespace oa2::readertest
