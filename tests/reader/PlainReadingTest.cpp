// SPDX-License-Identifier: Apache-2.0
// Plain documents read end to end through the entry points: the setup
// tokens, the text and its formatting in order, the share per fill call,
// bodies past 64 KiB, replay after completion, and the summary texts.
#include "tests/reader/ReaderSession.h"

#include "tests/builders/PlainDocument.h"

namespace oa2::readertest {
namespace {

using testdoc::PlainDocument;
using testdoc::TextPiece;

// Lines of ten ASCII letters, each with its own line end.
std::vector<TextPiece> Lines(int count, std::u16string *text = nullptr)
{
    std::vector<TextPiece> pieces;
    for (int line = 0; line < count; ++line) {
        std::string letters;
        for (int i = 0; i < 10; ++i)
            letters += static_cast<char>('a' + (line * 7 + i) % 26);
        pieces.push_back(TextPiece(std::vector<uint8_t>(letters.begin(), letters.end())));
        pieces.push_back(testdoc::LineEnd());
        // Only the letters are collected: a line end gives no text run, so TextOf returns the
        // lines run together.
        if (text)
            *text += std::u16string(letters.begin(), letters.end());
    }
    return pieces;
}

TEST(PlainReadingTest, ShortDocumentInOneCall)
{
    testdoc::HeaderFields header;
    header.leftMm = 20;
    header.topMm = 10;
    header.topCount = 1;
    header.bottomCount = 0;
    header.lineCount = 40;
    ReaderSession session(PlainDocument().Header(header).Text({"Hello", testdoc::LineEnd()}).Bytes());
    ASSERT_TRUE(session.Open());
    const Fill fill = session.FillOnce();
    ASSERT_EQ(fill.result, 0);
    EXPECT_EQ(fill.status, 100);
    // FillOnce leaves bytes empty when the count lies outside 0 to OA2_MIN_FILL_BUFFER, so
    // equality here also proves the reported count was in range.
    ASSERT_EQ(fill.byteCount, static_cast<int32_t>(fill.bytes.size()));
    const std::vector<host::Token> tokens = Decode(fill.bytes);
    ASSERT_GE(tokens.size(), 4u);
    EXPECT_EQ(tokens[0].opcode, host::Opcode::CharacterSet);
    EXPECT_EQ(tokens[0].value, 51u);
    EXPECT_EQ(tokens[1].opcode, host::Opcode::SetupFlag);
    EXPECT_EQ(tokens[2].opcode, host::Opcode::FontSize);
    EXPECT_EQ(tokens[3].opcode, host::Opcode::PageLayout);
    EXPECT_EQ(tokens[3].page.width, 11970u);
    EXPECT_EQ(tokens[3].page.height, 16929u);
    EXPECT_EQ(tokens[3].page.position1, 1146u);
    EXPECT_EQ(tokens[3].page.position2, 1140u);
    EXPECT_EQ(tokens[3].page.position3, 24186);
    EXPECT_EQ(Compact(tokens), "[P]\"Hello\"");
    // Freed by hand because the destructor would run only after the counts below; Free clears the
    // pointer, so the destructor then does nothing.
    session.Free();
    EXPECT_EQ(session.host.LiveBlocks(), 0u);
    EXPECT_TRUE(session.host.Faults().empty());
}

TEST(PlainReadingTest, FormattingComesInDocumentOrder)
{
    using namespace testdoc;
    const Bytes document =
        PlainDocument()
            .Text({"A", Attribute('r'), "B", Attribute('s'), LineBreak(), Attribute('a'), "C", FontSizeBlock(120),
                   ParagraphEnd(), ShadingBlock(3, 0x112233), "D", Attribute('O'), LineEnd(), Sjis("あ漢"),
                   std::vector<uint8_t>{0xB1}, Code(0xECC7), Code(0xFCA9), LineEnd()})
            .Bytes();
    const host::RunResult run = RunWhole(document);
    ASSERT_TRUE(run.ok()) << run.message;
    const std::vector<host::Token> tokens = Decode(run.output);
    EXPECT_EQ(tokens[6].opcode, host::Opcode::CharAttribute);
    EXPECT_EQ(tokens[6].value, 0x8001u);
    // The last three come from single codes: byte B1 gives ｱ, ECC7 gives ① and FCA9 gives Ä. Line
    // ends and breaks add nothing to the text.
    EXPECT_EQ(TextOf(tokens), u"ABCDあ漢ｱ①Ä");
    ASSERT_EQ(run.shadings.size(), 1u);
    EXPECT_EQ(run.shadings[0].pattern, 30);
    // The colour's bytes come out in reverse order: 0x112233 in the document reaches the host as
    // 0x332211.
    EXPECT_EQ(run.shadings[0].foreground, 0x332211u);
    EXPECT_EQ(run.shadings[0].background, 0xFFFFFFu);

    std::vector<host::Opcode> kinds;
    for (size_t i = 4; i < tokens.size(); ++i)
        kinds.push_back(tokens[i].opcode);
    using O = host::Opcode;
    // The list begins at token 4, so entry k is tokens[k + 4]: the font size at entry 8 is
    // tokens[12], the shading at 11 is tokens[15] and its end at 13 is tokens[17]. Line ends leave
    // no token.
    const std::vector<O> expectedKinds = {
        O::ParagraphStart, O::TextRun,    O::CharAttribute, O::TextRun,  O::CharAttribute,
        O::LineBreak,      O::TextColour, O::TextRun,       O::FontSize, O::ParagraphEnd,
        O::ParagraphStart, O::Shading,    O::TextRun,       O::Shading,  O::TextRun,
    };
    EXPECT_EQ(kinds, expectedKinds);
    EXPECT_EQ(tokens[12].value, 12u) << "font size 120 tenths";
    EXPECT_EQ(tokens[15].value, 1u) << "the host's reference for the shading";
    EXPECT_EQ(tokens[17].value, 0u) << "shading off";
    EXPECT_EQ(run.liveBlocks, 0u);
}

TEST(PlainReadingTest, LongDocumentComesInSharesOf2048Bytes)
{
    std::u16string text;
    const PlainDocument document = PlainDocument().Text(Lines(2000, &text)).Chunks({1000, 3333, 77});
    ReaderSession session(document.Bytes());
    ASSERT_TRUE(session.Open());
    const std::vector<Fill> fills = session.FillToEnd();
    ASSERT_GT(fills.size(), 5u);
    for (size_t i = 0; i < fills.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(fills[i].result, 0);
        EXPECT_EQ(fills[i].status, i + 1 < fills.size() ? 1 : 100);
        // The setup tokens go out with the first call only and come on top of its text, so the
        // floor for that call is OA2_SETUP_BYTES + 2048. The last call carries what remains and
        // has no floor.
        const size_t setup = i == 0 ? OA2_SETUP_BYTES : 0;
        if (i + 1 < fills.size()) {
            EXPECT_GE(fills[i].bytes.size(), setup + 2048);
        }
        // Each call's bytes are whole tokens, and each text share opens a
        // paragraph.
        const std::vector<host::Token> tokens = Decode(fills[i].bytes);
        ASSERT_GT(tokens.size(), i == 0 ? 4u : 0u);
        EXPECT_EQ(tokens[i == 0 ? 4 : 0].opcode, host::Opcode::ParagraphStart);
    }
    EXPECT_EQ(TextOf(Decode(Joined(fills))), text);
}

TEST(PlainReadingTest, BodiesPast64KiBKeepAllTheirText)
{
    std::u16string text;
    const PlainDocument document = PlainDocument().Text(Lines(12000, &text));
    // More than twice 65,536, so a length or position kept in 16 bits would wrap twice and text
    // would be lost or repeated.
    ASSERT_GT(document.DocBodyLength(), 140000u);
    const host::RunResult run = RunWhole(document.Bytes());
    ASSERT_TRUE(run.ok()) << run.message;
    EXPECT_EQ(TextOf(Decode(run.output)), text);
}

TEST(PlainReadingTest, EmptyLineEndsTheText)
{
    // The second line end directly follows the first and so closes a line with nothing in it. The
    // reader takes that as the normal end: the run is ok, and the text behind it does not appear
    // in the output.
    const Bytes document = PlainDocument()
                               .Text({"kept", testdoc::LineEnd(), testdoc::LineEnd(), "never read", testdoc::LineEnd()})
                               .Bytes();
    const host::RunResult run = RunWhole(document);
    ASSERT_TRUE(run.ok()) << run.message;
    EXPECT_EQ(Compact(Decode(run.output)), "[P]\"kept\"");
}

TEST(PlainReadingTest, ACallAfterCompletionReplaysTheDocument)
{
    ReaderSession session(PlainDocument().Text(Lines(500)).Bytes());
    ASSERT_TRUE(session.Open());
    const std::vector<Fill> first = session.FillToEnd();
    ASSERT_EQ(first.back().status, 100);
    // The count runs from the session's start, so this is the cost of opening and the first pass
    // together, the figure the replay has to stay under.
    const size_t readsBefore = session.stream.Counts().reads;
    const std::vector<Fill> second = session.FillToEnd();
    ASSERT_EQ(second.back().status, 100);
    EXPECT_EQ(Joined(second), Joined(first));
    // Equal joined bytes alone would allow another split; the replay must also take the same
    // number of calls.
    EXPECT_EQ(second.size(), first.size());
    // The structure is known by now: no second pass over the groups reads the
    // file mark again, so the replay reads less.
    EXPECT_LT(session.stream.Counts().reads - readsBefore, readsBefore);
}

TEST(PlainReadingTest, GrpGroupIsSteppedOver)
{
    const Bytes withGrp = PlainDocument().Grp({1, 2, 3, 4}).Text({"abc", testdoc::LineEnd()}).Bytes();
    const Bytes without = PlainDocument().Text({"abc", testdoc::LineEnd()}).Bytes();
    const host::RunResult a = RunWhole(withGrp), b = RunWhole(without);
    ASSERT_TRUE(a.ok()) << a.message;
    ASSERT_TRUE(b.ok()) << b.message;
    EXPECT_EQ(a.output, b.output);
}

std::string Utf8(const std::u16string &text)
{
    return host::Utf16ToUtf8(text);
}

TEST(PlainReadingTest, SummaryTextsComeBackAndAreReleased)
{
    testdoc::HeaderFields header;
    header.title = testdoc::Sjis("表題");
    testdoc::SummaryFields summary;
    summary.shortText = testdoc::Sjis("作者");
    summary.longText = testdoc::Sjis("Notes: ｱｲｳ");
    const host::RunResult run =
        RunWhole(PlainDocument().Header(header).Summary(summary).Text({"x", testdoc::LineEnd()}).Bytes());
    ASSERT_TRUE(run.ok()) << run.message;
    ASSERT_TRUE(run.summary);
    EXPECT_EQ(run.summary->result, 0);
    // Three fields, three sources: the title from the header, then the short and the long summary
    // text. The half-width katakana in the last must stay half-width.
    EXPECT_EQ(Utf8(run.summary->headerText), "表題");
    EXPECT_EQ(Utf8(run.summary->summaryText30), "作者");
    EXPECT_EQ(Utf8(run.summary->summaryText80), "Notes: ｱｲｳ");
    EXPECT_TRUE(run.summary->problems.empty());
    EXPECT_EQ(run.liveBlocks, 0u);

    // The title lives in the header, so it survives without the summary; the other two come back
    // as empty strings, and the result is still present.
    const host::RunResult none = RunWhole(PlainDocument().Header(header).NoSummary().Text({"x"}).Bytes());
    ASSERT_TRUE(none.summary);
    EXPECT_EQ(Utf8(none.summary->headerText), "表題");
    EXPECT_EQ(none.summary->summaryText30, u"");
    EXPECT_EQ(none.summary->summaryText80, u"");
}

TEST(PlainReadingTest, SummaryBeforeAnyFillAndOnAnUnboundContext)
{
    testdoc::HeaderFields header;
    header.title = testdoc::Sjis("あ");
    ReaderSession session(PlainDocument().Header(header).Text({"x", testdoc::LineEnd()}).Bytes());
    ASSERT_TRUE(session.Allocate());
    // Never bound: the header read fails, quietly; the strings are empty.
    SummaryRecord summary{};
    // A last argument of 0 fetches the strings and 1 gives them back, which also nulls the
    // record's pointer. A fetch without a header still succeeds with a non-null empty string, so
    // it too is followed by a release.
    ASSERT_EQ(Entries().getSummaryInfo(session.context, &summary, 0), 0);
    ASSERT_NE(summary.headerText, nullptr);
    EXPECT_EQ(summary.headerText[0], 0);
    EXPECT_EQ(Entries().getSummaryInfo(session.context, &summary, 1), 0);
    EXPECT_EQ(summary.headerText, nullptr);

    ASSERT_EQ(session.Init(), 0);
    ASSERT_EQ(Entries().getSummaryInfo(session.context, &summary, 0), 0);
    EXPECT_EQ(summary.headerText[0], 0x3042);
    EXPECT_EQ(summary.headerText[1], 0);
    EXPECT_EQ(summary.spareText, nullptr);
    // The summary read filled the structure; the fill then reads on from it.
    const std::vector<Fill> fills = session.FillToEnd();
    EXPECT_EQ(fills.back().status, 100);
    EXPECT_EQ(Compact(Decode(Joined(fills))), "[P]\"x\"");
    // Release takes the context, so it has to come before Free; the block count at the end then
    // covers strings and context alike.
    EXPECT_EQ(Entries().getSummaryInfo(session.context, &summary, 1), 0);
    session.Free();
    EXPECT_EQ(session.host.LiveBlocks(), 0u);
}

TEST(PlainReadingTest, SummaryRefusedReturnsWhatItTook)
{
    ReaderSession session(PlainDocument().Text({"x", testdoc::LineEnd()}).Bytes());
    ASSERT_TRUE(session.Open());
    // A first read runs the structure pass; after it a read asks for the
    // reader, then slot 1 (110 bytes), slot 3 (70) and slot 2 (170).
    SummaryRecord first{};
    ASSERT_EQ(Entries().getSummaryInfo(session.context, &first, 0), 0);
    ASSERT_EQ(Entries().getSummaryInfo(session.context, &first, 1), 0);
    // Taken after one full fetch and release, so it holds what the context keeps from the
    // structure pass but no strings. Each refused fetch must come back to exactly this count.
    const size_t before = session.host.LiveBlocks();
    // Refusing request 1 stops the reader itself; refusing 4 comes when the reader, slot 1 and
    // slot 3 are already held, so three blocks have to be given back.
    for (uint64_t refused = 1; refused <= 4; ++refused) {
        SCOPED_TRACE(refused);
        SummaryRecord summary{};
        session.host.FailRequest(refused);
        EXPECT_EQ(Entries().getSummaryInfo(session.context, &summary, 0), 2);
        EXPECT_EQ(summary.headerText, nullptr);
        EXPECT_EQ(summary.summaryText30, nullptr);
        EXPECT_EQ(summary.summaryText80, nullptr);
        EXPECT_EQ(session.host.LiveBlocks(), before);
    }
    session.host.FailRequest(0);
}

} // namespace
} // namespace oa2::readertest
