// The process heap running out under the reader, at every request in turn:
// the document then fails or comes out whole, never with text missing.
#include "tests/reader/FailingHeap.h"
#include "tests/reader/ReaderSession.h"

#include "tests/support/PlainDocument.h"

namespace oa2::readertest {
namespace {

// The reader linked into this test, with the failing heap.
const host::ReaderEntryPoints kLinked = {oa2GetReaderInterface, oa2AllocateContext, oa2FreeContext, oa2InitDoc,
                                         oa2FillBuffer,         oa2UNICharSet,      oa2GetSummaryInfo};

struct Outcome {
    bool complete;
    Bytes output;
};

Outcome ReadWhole(const Bytes &document)
{
    ReaderSession session(document, host::kPlainFormatText, &kLinked);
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

TEST(HeapFaultTest, RefusedStorageNeverDropsText)
{
    using namespace testdoc;
    std::vector<TextPiece> pieces;
    for (int i = 0; i < 60; ++i)
        pieces.insert(pieces.end(), {"line of some text ", Sjis("日本語"), ParagraphEnd(), LineEnd()});
    const Bytes document = PlainDocument().Text(pieces).Bytes();

    const uint64_t before = HeapRequests();
    const Outcome reference = ReadWhole(document);
    ASSERT_TRUE(reference.complete);
    const uint64_t requests = HeapRequests() - before;
    ASSERT_GT(requests, 10u);
    EXPECT_EQ(LiveHeapBlocks(), 0u);

    for (HeapFailure mode : {HeapFailure::Once, HeapFailure::FromNthOn}) {
        int failed = 0;
        for (uint64_t n = 1; n <= requests; ++n) {
            SCOPED_TRACE(n);
            FailHeapRequest(n, mode);
            const Outcome outcome = ReadWhole(document);
            FailHeapRequest(0);
            if (outcome.complete) {
                ASSERT_EQ(outcome.output, reference.output) << "complete, but not the whole document";
            } else {
                ++failed;
            }
            ASSERT_EQ(LiveHeapBlocks(), 0u);
        }
        EXPECT_GT(failed, 0);
    }
}

} // namespace
} // namespace oa2::readertest
