// SPDX-License-Identifier: Apache-2.0
// Damaged documents and a host that runs out of memory: every one ends in
// the fill result 4 or in the whole document, never in part of it reported
// as complete, and every host block comes back.
#include "tests/reader/ReaderSession.h"

#include "tests/builders/PlainDocument.h"

namespace oa2::readertest {
namespace {

using testdoc::Group;
using testdoc::PlainDocument;

// Has a GRP group, Japanese text, an attribute and a DOC body in chunks, so that each kind of
// damage finds something to hit. A new document is built at each call, so the damage in one row
// does not carry over to the next.
PlainDocument Sound()
{
    using namespace testdoc;
    return PlainDocument()
        .Grp({9, 9, 9})
        .Text({"first line", LineEnd(), Sjis("二行目"), ParagraphEnd(), Attribute('r'), "x", LineEnd()})
        .Chunks({7, 5});
}

// A failed ASSERT here leaves just this helper and the caller goes on. The check that fills is not
// empty must come before the calls of back(), which are undefined on an empty vector.
void ExpectCleanFailure(const host::RunResult &run)
{
    EXPECT_EQ(run.error, host::RunError::FillFailed) << run.message;
    ASSERT_FALSE(run.fills.empty());
    EXPECT_EQ(run.fills.back().result, 4);
    // The status and the byte count must still hold the host's marker, so a failed fill cannot be
    // taken for one that delivered something.
    EXPECT_EQ(run.fills.back().status, host::kNotWritten);
    EXPECT_EQ(run.fills.back().byteCount, host::kNotWritten);
    EXPECT_EQ(run.hostErrorCode, 4);
    EXPECT_EQ(run.liveBlocks, 0u);
    EXPECT_TRUE(run.hostFaults.empty());
}

TEST(BrokenDocumentTest, EachDamageFailsTheFirstFill)
{
    const PlainDocument sound = Sound();
    // Taken from an undamaged document, but valid for the truncated row too, as Sound() builds the
    // same layout each time. Cutting at docBody + 3 leaves three bytes of the DOC body.
    const size_t docBody = sound.DocBodyOffset();
    const std::vector<uint8_t> overlong(513, 'a');
    struct Row {
        const char *name;
        PlainDocument document;
    } rows[] = {
        {"bad file mark", Sound().FileMark({0xF1, 0x10, 0x80, 0x01})},
        {"no file mark", Sound().FileMark({})},
        {"bad FMT descriptor mark", Sound().DescriptorMark(Group::Fmt, {0xF7, 0x7E, 0x80, 0x01})},
        {"bad FMT descriptor tag", Sound().DescriptorTag(Group::Fmt, {0xF1, 0x12})},
        {"bad DOC descriptor tag", Sound().DescriptorTag(Group::Doc, {0x11, 0xF1})},
        {"bad GRP body mark", Sound().BodyMark(Group::Grp, {0xF1, 0x04, 0x80, 0x01})},
        {"bad DOC first chunk tag", Sound().ChunkTag(Group::Doc, {0xF0, 0x05})},
        {"bad FMT group end", Sound().GroupEnd(Group::Fmt, {0xF0, 0, 0, 0, 0xF0, 0, 0, 1})},
        {"group end with one mark", Sound().GroupEnd(Group::Doc, {0xF0, 0, 0, 0, 0, 0, 0, 0})},
        {"DOC body runs to the end of the file", Sound().GroupEnd(Group::Doc, {})},
        {"GRP announced but absent", PlainDocument().GroupEntries(3).Text({"abc", testdoc::LineEnd()})},
        {"FMT body without the header mark", Sound().FmtBytes(1024, {2})},
        {"summary block without its mark", Sound().Summary([] {
             // Just the mark is changed; the other fields keep their defaults, so the row tests
             // the mark alone.
             testdoc::SummaryFields s;
             s.mark = 3;
             return s;
         }())},
        {"summary block past the file", Sound().FmtBytes(1028, {0xFF, 0xF0})},
        {"overlong line", PlainDocument().Text({overlong, testdoc::LineEnd()})},
        {"truncated inside the DOC body", Sound().Truncate(docBody + 3)},
        {"truncated inside the file mark", Sound().Truncate(2)},
        {"empty file", Sound().Truncate(0)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const host::RunResult run = RunWhole(row.document.Bytes());
        ExpectCleanFailure(run);
        // One fill means that the damage was found before any text was handed over.
        EXPECT_EQ(run.fills.size(), 1u);
    }
}

TEST(BrokenDocumentTest, EveryCutGivesFailureOrTheWholeDocument)
{
    // The built document is small and known in detail; the sample file adds a layout that this
    // test did not build.
    for (const Bytes &whole : {Sound().Bytes(), ReadSample("sample.oa2")}) {
        const host::RunResult reference = RunWhole(whole);
        ASSERT_TRUE(reference.ok()) << reference.message;
        // Tries each shorter length, from the empty file to one byte missing.
        for (size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE(length);
            const host::RunResult run = RunWhole(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
            if (run.ok()) {
                // A cut may still read well if the reader needs none of the lost bytes, but then
                // the output must equal that of the whole file.
                ASSERT_EQ(run.output, reference.output) << "a cut document passed off as complete";
            } else {
                ExpectCleanFailure(run);
            }
            // Checked for both outcomes, and with ASSERT, so the loop stops at the first length
            // that leaves a block behind.
            ASSERT_EQ(run.liveBlocks, 0u);
        }
    }
}

TEST(BrokenDocumentTest, ASummaryReadFirstDoesNotHideTheDamage)
{
    // The summary's structure pass fails on a cut file as the fill's does;
    // the fill after it must not take the part the failed pass had seen.
    const Bytes whole = Sound().Bytes();
    const Bytes reference = RunWhole(whole).output;
    for (size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        ReaderSession session(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
        ASSERT_TRUE(session.Open());
        SummaryRecord summary{};
        // Both summary calls must return 0 even on a cut file; the damage has to show in the fills
        // that follow.
        ASSERT_EQ(Entries().getSummaryInfo(session.context, &summary, 0), 0);
        ASSERT_EQ(Entries().getSummaryInfo(session.context, &summary, 1), 0);
        const std::vector<Fill> fills = session.FillToEnd();
        if (fills.back().result == 0) {
            ASSERT_EQ(Joined(fills), reference);
        } else {
            ASSERT_EQ(fills.back().result, 4);
        }
        session.Free();
        // Blocks are counted after Free, because an open session may still hold some of its own.
        ASSERT_EQ(session.host.LiveBlocks(), 0u);
    }
}

TEST(BrokenDocumentTest, HostileLengthsNeverGiveLessText)
{
    // Every length field of the records, and the summary offset, set to
    // values a damaged or hostile file may hold: the document then fails,
    // or still reads whole.
    const PlainDocument sound = Sound();
    const Bytes whole = sound.Bytes();
    // The decoded text is compared here, not the raw output, since the rule under test is that no
    // text gets lost.
    const std::u16string text = TextOf(Decode(RunWhole(whole).output));
    std::vector<size_t> fields; // offsets of big-endian 16-bit fields
    for (Group group : {Group::Fmt, Group::Grp, Group::Doc}) {
        const testdoc::GroupPlacement at = sound.Placement(group);
        // The length is the 16-bit field that ends right before the descriptor, and likewise right
        // before the body, hence the 2 subtracted from both offsets.
        fields.push_back(at.descriptorOffset - 2);
        fields.push_back(at.bodyOffset - 2);
        for (size_t chunk : at.chunkHeaderOffsets)
            fields.push_back(chunk + 2);
    }
    // Adds the summary offset, a 16-bit field at byte 1028 of the FMT body.
    fields.push_back(sound.FmtBodyOffset() + 1028);
    for (size_t field : fields) {
        // The values are the two smallest and the largest a field can hold, and 0x7FFF, the
        // largest that is still positive when read as signed.
        for (uint16_t value : std::initializer_list<uint16_t>{0x0000, 0x0001, 0x7FFF, 0xFFFF}) {
            SCOPED_TRACE(testing::Message() << "field at " << field << " = " << value);
            // Starts from a fresh copy, so one field at a time is wrong.
            Bytes hostile = whole;
            // The high byte goes first: 0x7FFF is stored as 7F FF.
            hostile[field] = static_cast<uint8_t>(value >> 8);
            hostile[field + 1] = static_cast<uint8_t>(value);
            const host::RunResult run = RunWhole(hostile);
            if (run.ok()) {
                EXPECT_EQ(TextOf(Decode(run.output)), text);
            } else {
                ExpectCleanFailure(run);
            }
        }
    }
}

TEST(BrokenDocumentTest, EveryRefusedAllocationEndsCleanly)
{
    const Bytes document = Sound().Bytes();
    const host::RunResult reference = RunWhole(document);
    ASSERT_TRUE(reference.ok()) << reference.message;
    // Guards the loop below, which would prove little if the reader hardly asked the host for
    // memory.
    ASSERT_GT(reference.allocationRequests, 4u);
    // Requests are numbered from 1, and the undisturbed run tells how many there are, so each of
    // them is refused in a run of its own.
    for (uint64_t refused = 1; refused <= reference.allocationRequests; ++refused) {
        SCOPED_TRACE(refused);
        host::RunOptions options;
        // The number is captured by value and handed to the host by the hook, before the reader
        // makes its requests.
        options.prepareHost = [refused](host::Host &host) { host.FailRequest(refused); };
        const host::RunResult run = RunWhole(document, options);
        EXPECT_EQ(run.liveBlocks, 0u);
        EXPECT_TRUE(run.hostFaults.empty());
        if (run.ok()) {
            // Only the summary may do without: its texts are not the document.
            EXPECT_EQ(run.output, reference.output);
        } else {
            // Memory can run out while allocating, during init or in a fill, so
            // ExpectCleanFailure, which demands a failed fill, would be too strict here.
            EXPECT_TRUE(run.error == host::RunError::FillFailed || run.error == host::RunError::AllocateFailed ||
                        run.error == host::RunError::InitFailed)
                << run.message;
        }
    }
}

} // namespace
} // namespace oa2::readertest
