// SPDX-License-Identifier: Apache-2.0
// The process heap refusing each request that the plug-in and the
// compound-file library make, in turn, once and from then on: every run
// ends in a defined result, leaves no block behind, and a run that
// completes gives the whole output.
#include "tests/faults/InterposedHeap.h"
#include "tests/reader/ReaderSession.h"

#include "tests/builders/CompoundDocument.h"

namespace oa2::readertest {
namespace {

using faulttest::ArmHeap;

// The plug-in's entry points, with the heap armed while each runs.
const host::ReaderEntryPoints &Real()
{
    return Plugin().Entries();
}
struct Armed {
    Armed() { ArmHeap(true); }
    ~Armed() { ArmHeap(false); }
};
ReaderContext *Allocate(void *a, ObjectCallback b, int32_t *c, HostServices *d, void *e)
{
    Armed armed;
    return Real().allocateContext(a, b, c, d, e);
}
int32_t Free(ReaderContext *context)
{
    Armed armed;
    return Real().freeContext(context);
}
int32_t Init(ReaderContext *a, const FormatInfo *b, void *c, InputStream *d)
{
    Armed armed;
    return Real().initDoc(a, b, c, d);
}
int32_t FillBuffer(ReaderContext *a, uint8_t *b, int32_t *c, int32_t *d, void *e)
{
    Armed armed;
    return Real().fillBuffer(a, b, c, d, e);
}
const host::ReaderEntryPoints kArmed = {nullptr, Allocate, Free, Init, FillBuffer, nullptr, nullptr};

struct Outcome {
    bool complete;
    Bytes output;
};

Outcome Read(const Bytes &document, const char *format, bool checkLeft = true)
{
    faulttest::ForgetHeapBlocks();
    Outcome outcome{false, {}};
    {
        ReaderSession session(document, format, &kArmed, &Plugin().Loader());
        if (session.Allocate() && session.Init() == 0) {
            const std::vector<Fill> fills = session.FillToEnd();
            outcome.complete = fills.back().result == 0 && fills.back().status == 100;
            if (!outcome.complete) {
                EXPECT_EQ(fills.back().result, 4);
            }
            outcome.output = Joined(fills);
        }
        session.Free();
        EXPECT_EQ(session.host.LiveBlocks(), 0u);
    }
    // The host's own bookkeeping goes with the session; what is left then
    // was the reader's or the library's.
    if (checkLeft) {
        EXPECT_EQ(faulttest::HeapBlocksLeft(), 0u) << "heap blocks left behind";
    }
    return outcome;
}

TEST(HeapFaultSweepTest, EveryRefusedHeapRequestEndsCleanly)
{
    using namespace testdoc;
    std::vector<TextPiece> pieces;
    for (int i = 0; i < 40; ++i)
        pieces.insert(pieces.end(), {Sjis("日本語の行"), Attribute('r'), "text", LineEnd()});
    const PlainDocument content = PlainDocument().Text(pieces);
    struct Row {
        const char *name;
        Bytes document;
        const char *format;
    } rows[] = {
        {"plain", content.Bytes(), host::kPlainFormatText},
        // Japanese stream names make the compound-file library decode them.
        {"compound, Japanese names", CompoundDocument(content).BaseName("文書1").Bytes(), host::kCompoundFormatText},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The first read loads what the C library keeps for good (iconv's
        // converters).
        Read(row.document, row.format, false);
        faulttest::FailHeapRequest(0, false);
        const Outcome reference = Read(row.document, row.format);
        ASSERT_TRUE(reference.complete);
        const uint64_t requests = faulttest::HeapRequests();
        ASSERT_GT(requests, 5u);
        for (bool fromThenOn : {false, true}) {
            for (uint64_t n = 1; n <= requests; ++n) {
                SCOPED_TRACE(testing::Message() << "request " << n << (fromThenOn ? " and on" : ""));
                faulttest::FailHeapRequest(n, fromThenOn);
                const Outcome outcome = Read(row.document, row.format);
                faulttest::FailHeapRequest(0, false);
                if (outcome.complete) {
                    ASSERT_EQ(outcome.output, reference.output);
                }
            }
        }
    }
}

} // namespace
} // namespace oa2::readertest
