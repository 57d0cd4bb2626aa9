// SPDX-License-Identifier: Apache-2.0
// The document model from token streams: the set-up, paragraphs and where
// they end, states that hold across paragraphs and fill calls, runs merged
// however the reader split the text, and the text cleaned of what no output
// may carry.
#include "output/DocumentInfo.h"
#include "tests/output/ModelTokens.h"

#include <gtest/gtest.h>

namespace oa2::clitest {
namespace {

using namespace std::string_literals;

using host::AttributeBit1;
using host::AttributeBit2;
using host::AttributeBit4;
using host::AttributeBit8;
using host::BuildModel;
using host::DocumentModel;
using host::RunKind;
using host::Token;

// Builds without a summary and leaves completeness at its default. With the default empty
// shadings, a shading reference in the tokens has no record to point to.
DocumentModel Model(const std::vector<Token> &tokens, const std::vector<ShadingRecord> &shadings = {})
{
    return BuildModel(tokens, shadings, nullptr);
}

// The paragraphs as text: runs joined, a line break as "|", paragraphs
// separated by "/".
std::string Outline(const DocumentModel &model)
{
    // Separators go between paragraphs, so an empty one in the middle shows as two slashes: a,
    // nothing, b gives "a//b". A model with no paragraph and one with a single empty paragraph
    // both give "".
    std::string out;
    for (const host::Paragraph &paragraph : model.paragraphs) {
        // Comparing addresses tells the first paragraph apart without an index. This works because
        // the loop variable is a reference into the vector; a copy would have another address and
        // every paragraph would get a slash.
        if (&paragraph != &model.paragraphs.front())
            out += "/";
        for (const host::Run &run : paragraph.runs)
            out += run.kind == RunKind::LineBreak ? "|" : run.text;
    }
    return out;
}

// The set-up values expected here are not among the tokens listed, so they come from what Document
// puts around them. The bare model further down skips Document to show the same fields unset.
TEST(DocumentModelTest, TheSetUpIsKeptAndNotTakenForText)
{
    const DocumentModel model = Model(Document({Text(u"abc"), kEnd, kStart, Size(12), Text(u"d")}));
    EXPECT_EQ(model.characterSet, 51u);
    EXPECT_EQ(model.setupFlag, 1u);
    EXPECT_EQ(model.defaultFontSize, 10u);
    ASSERT_TRUE(model.page);
    EXPECT_EQ(model.page->width, 11970u);
    EXPECT_EQ(model.page->position3, 24756);
    // kEnd closes "abc", and "d" opens the second paragraph without any end of its own. This check
    // also guards the indexes used below, since ASSERT leaves the test when it fails.
    ASSERT_EQ(model.paragraphs.size(), 2u);
    EXPECT_EQ(model.paragraphs[0].runs[0].style.fontSize, 10u) << "the default size until a FontSize";
    EXPECT_EQ(model.paragraphs[1].runs[0].style.fontSize, 12u);
    EXPECT_EQ(model.defaultFontSize, 10u) << "a FontSize in the text is no new default";

    // Without Document there is no set-up token, so no default size exists that the run could take
    // over.
    const DocumentModel bare = Model({kStart, Text(u"x")});
    EXPECT_FALSE(bare.characterSet || bare.setupFlag || bare.defaultFontSize || bare.page);
    EXPECT_FALSE(bare.paragraphs[0].runs[0].style.fontSize);
}

// A paragraph comes from its end token or from text or a break after the last end; kStart and
// state tokens open none. So a, end, start gives "a", the same with b after it gives "a/b", and a
// second end directly after the start gives an empty paragraph.
TEST(DocumentModelTest, WhereParagraphsBeginAndEnd)
{
    const struct {
        const char *name;
        std::vector<Token> text;
        std::string outline;
    } rows[] = {
        {"no text", {}, ""},
        {"the ParagraphStart after the last end starts nothing", {Text(u"a"), kEnd, kStart}, "a"},
        {"text after the last end is one more paragraph", {Text(u"a"), kEnd, kStart, Text(u"b")}, "a/b"},
        {"two ends in a row leave an empty paragraph",
         {Text(u"a"), kEnd, kStart, kEnd, kStart, Text(u"b"), kEnd},
         "a//b"},
        {"a fill call's ParagraphStart does not split text", {Text(u"ab"), kStart, Text(u"cd"), kEnd}, "abcd"},
        {"line breaks stay in their paragraph", {Text(u"a"), kBreak, Text(u"b"), kBreak, kEnd}, "a|b|"},
        {"a last paragraph of a line break alone", {Text(u"a"), kEnd, kStart, kBreak}, "a/|"},
        {"state tokens alone after the last end make no paragraph", {Text(u"a"), kEnd, kStart, On(2), Size(12)}, "a"},
    };
    for (const auto &row : rows) {
        // The trace adds the row's name to a failure, as all rows fail on the same line.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Outline(Model(Document(row.text))), row.outline);
    }
}

TEST(DocumentModelTest, StatesHoldAcrossParagraphsUntilChanged)
{
    // References count from 1: Shading(1) means this first record and Shading(0) means no shading.
    // With one record in the table, 2 is already out of range.
    const std::vector<ShadingRecord> shadings = {{2, 0, 0x000000, 0xFFFFFF}};
    // The four states are set once, before "a". "b" follows a paragraph end with no state token
    // between, so whatever style it has was carried over. Off splits the second paragraph into the
    // runs "b" and "c".
    const DocumentModel model = Model(Document({On(AttributeBit4), Colour(0x0000FF), Size(14), Shading(1), Text(u"a"),
                                                kEnd, kStart, Text(u"b"), Off(AttributeBit4), Text(u"c"), kEnd, kStart,
                                                Colour(0), Shading(0), Size(10), Text(u"d"), kEnd}),
                                      shadings);
    // Three paragraphs must exist before they are indexed. Outline joins runs, so it does not show
    // the border between "b" and "c"; the differing styles below do.
    ASSERT_EQ(Outline(model), "a/bc/d");
    // These are references into the model, which has to stay alive and unchanged while they are
    // used.
    const host::TextStyle &a = model.paragraphs[0].runs[0].style;
    const host::TextStyle &b = model.paragraphs[1].runs[0].style;
    const host::TextStyle &c = model.paragraphs[1].runs[1].style;
    const host::TextStyle &d = model.paragraphs[2].runs[0].style;
    EXPECT_EQ(a, b) << "every state goes on into the next paragraph";
    EXPECT_EQ(b.attributes, AttributeBit4);
    EXPECT_EQ(b.colour, 0x0000FFu);
    EXPECT_EQ(b.fontSize, 14u);
    EXPECT_EQ(b.shading, 1u);
    EXPECT_EQ(c.attributes, 0u);
    EXPECT_EQ(c.colour, 0x0000FFu) << "switching one state off leaves the others";
    EXPECT_EQ(d.colour, 0u) << "black, set, is not the unset colour";
    EXPECT_EQ(d.shading, 0u);

    const ShadingRecord *record = model.ShadingOf(b);
    // Must stop the test on null, because the next line reads through the pointer.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->pattern, 2);
    EXPECT_EQ(model.ShadingOf(d), nullptr);
    // Built by hand, as no run in this model carries the reference 2, one past the single record.
    host::TextStyle unknown;
    unknown.shading = 2;
    EXPECT_EQ(model.ShadingOf(unknown), nullptr) << "a reference the host never gave";
}

TEST(DocumentModelTest, AttributeBitsSwitchOneByOne)
{
    // Traced: "a" has bits 1, 2 and 8. Off for bit 2 leaves 1 and 8, and Off for bit 4, which was
    // not on, changes nothing, so "b" has 1 and 8. On for bit 1 repeats what holds, so "c" joins
    // "b".
    const DocumentModel model =
        Model(Document({On(AttributeBit1), On(AttributeBit2), On(AttributeBit8), Text(u"a"), Off(AttributeBit2),
                        Off(AttributeBit4), Text(u"b"), On(AttributeBit1), Text(u"c")}));
    ASSERT_EQ(model.paragraphs.size(), 1u);
    const auto &runs = model.paragraphs[0].runs;
    ASSERT_EQ(runs.size(), 2u) << "switching on a bit already on changes nothing, so b and c are one run";
    EXPECT_EQ(runs[0].style.attributes, AttributeBit1 | AttributeBit2 | AttributeBit8);
    EXPECT_EQ(runs[1].style.attributes, AttributeBit1 | AttributeBit8);
    EXPECT_EQ(runs[1].text, "bc");
}

TEST(DocumentModelTest, RunsFollowTheStateNotTheReadersSplits)
{
    // Document's default size is 10, so Size(10) states what already holds and "g" joins the text
    // before it. Size(12) is a real change and starts a new run at "h".
    const DocumentModel model = Model(Document({Text(u"ab"), Text(u"cd"), kStart, Text(u"ef"), Size(10), Text(u"g"),
                                                Size(12), Text(u"h"), kBreak, Text(u"i")}));
    ASSERT_EQ(model.paragraphs.size(), 1u);
    const auto &runs = model.paragraphs[0].runs;
    // "i" has the same style as "h" but is a run of its own, because the line break between them
    // is a run too and text is not merged across it.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].text, "abcdefg") << "split runs, a fill boundary and a size that changes nothing";
    EXPECT_EQ(runs[1].text, "h");
    EXPECT_EQ(runs[2].kind, RunKind::LineBreak);
    EXPECT_EQ(runs[2].style.fontSize, 12u);
    EXPECT_EQ(runs[3].text, "i");
}

// A surrogate pair is joined even when its halves come in two Text tokens or with a kStart between
// them, but a state token parts them and the high half becomes U+FFFD. The pair D83D DE00 is
// 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
TEST(DocumentModelTest, TextIsCleanedOfWhatNoOutputMayCarry)
{
    const std::string r = "\uFFFD"; // what a control character becomes
    // Rows with U+0000 use the s suffix, which keeps the literal's full length. Converted from a
    // plain pointer, the string would end at the first NUL and the row would test nothing.
    const struct {
        const char *name;
        std::vector<Token> text;
        std::string expected;
    } rows[] = {
        {"U+0000 is dropped, C0 controls replaced", {Text(u"a\u0000b\u0007c\u001bd"s)}, "ab" + r + "c" + r + "d"},
        {"a tab stays", {Text(u"a\tb")}, "a\tb"},
        {"DEL and C1 controls are replaced",
         {Text(u"a\u007fb\u0085c\u009fd\u00a0")},
         "a" + r + "b" + r + "c" + r + "d\u00a0"},
        {"a surrogate pair", {Text(u"\xD83D\xDE00")}, "\U0001F600"},
        {"a pair split between runs", {Text(u"a\xD83D"), Text(u"\xDE00z")}, "a\U0001F600z"},
        {"a pair split by a fill boundary", {Text(u"\xD83D"), kStart, Text(u"\xDE00")}, "\U0001F600"},
        {"a high half before a state token", {Text(u"a\xD83D"), On(1), Text(u"b")}, "a\uFFFDb"},
        {"a high half at the end", {Text(u"a\xD83D")}, "a\uFFFD"},
        {"a lone low half", {Text(u"\xDE00x")}, "\uFFFDx"},
        {"a run of NULs alone makes no run", {Text(u"\u0000\u0000"s), kEnd}, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const DocumentModel model = Model(Document(row.text));
        EXPECT_EQ(Outline(model), row.expected);
        // An empty text run adds nothing to the outline, so the comparison above would pass with
        // one present. The runs are therefore looked at directly.
        for (const host::Paragraph &paragraph : model.paragraphs)
            for (const host::Run &run : paragraph.runs)
                EXPECT_FALSE(run.kind == RunKind::Text && run.text.empty());
    }
}

// CR LF is one break even when its halves come in two Text tokens or around a kStart. A state
// token between them ends the pairing, so CR and LF then count as one break each and give "a||b".
TEST(DocumentModelTest, LineEndsInTheTextAreLineBreaks)
{
    const struct {
        const char *name;
        std::vector<Token> text;
        std::string expected; // Outline: "|" a line break, "/" a paragraph end
    } rows[] = {
        {"CR LF, a lone CR, a lone LF", {Text(u"a\r\nb\rc\nd")}, "a|b|c|d"},
        {"the same as a LineBreak token", {Text(u"a"), kBreak, Text(u"b")}, "a|b"},
        {"CR LF split between runs", {Text(u"a\r"), Text(u"\nb")}, "a|b"},
        {"CR LF split by a fill boundary", {Text(u"a\r"), kStart, Text(u"\nb")}, "a|b"},
        {"a state token between CR and LF parts them", {Text(u"a\r"), On(1), Text(u"\nb")}, "a||b"},
        {"CR LF after a paragraph end", {Text(u"a"), kEnd, Text(u"\r\nb"), kEnd}, "a/|b"},
        {"a line end alone makes a paragraph", {Text(u"a"), kEnd, Text(u"\r\n")}, "a/|"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Outline(Model(Document(row.text))), row.expected);
    }
    const DocumentModel model = Model(Document({Size(12), Text(u"a\r\n")}));
    ASSERT_EQ(model.paragraphs.size(), 1u);
    // Exactly two runs, "a" and one break: the CR LF gives one break, and no empty text run
    // follows it.
    ASSERT_EQ(model.paragraphs[0].runs.size(), 2u);
    EXPECT_EQ(model.paragraphs[0].runs[1].kind, RunKind::LineBreak);
    EXPECT_EQ(model.paragraphs[0].runs[1].style.fontSize, 12u) << "a break from the text has the state it came in";
}

// `oa2 info` counts what the model shows: its paragraphs, its line break
// runs and the characters of its text runs.
TEST(DocumentModelTest, InfoCountsWhatTheModelShows)
{
    const struct {
        const char *name;
        std::vector<Token> text;
    } rows[] = {
        {"CR LF, lone CR and LF", {Text(u"a\r\nb\rc\nd"), kEnd}},
        {"CR LF split between runs", {Text(u"a\r"), kStart, Text(u"\nb"), kEnd}},
        {"control characters and NUL", {Text(u"a\u0007\u0000\u007f\u0085\tb"s), kEnd}},
        {"surrogates, paired, split and lone", {Text(u"\xD83D\xDE00\xD83D"), Text(u"\xDE00\xDE00\xD83D"), On(1)}},
        {"a break after the last paragraph end", {Text(u"a"), kEnd, kBreak}},
        {"a line end after the last paragraph end", {Text(u"a"), kEnd, Text(u"\r\n")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Kept in a variable because the model and the collector must both read the same tokens.
        const std::vector<Token> tokens = Document(row.text);
        const DocumentModel model = Model(tokens);
        uint64_t characters = 0, breaks = 0;
        for (const host::Paragraph &paragraph : model.paragraphs)
            for (const host::Run &run : paragraph.runs) {
                // The comparison adds 1 for a line break run and 0 for a text run.
                breaks += run.kind == RunKind::LineBreak;
                // Counts characters, not bytes: UTF-8 continuation bytes have 10 as their top bits
                // and are skipped. U+1F600 is F0 9F 98 80, where only F0 counts, giving 1.
                for (char byte : run.text)
                    characters += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
            }
        host::DocumentInfo info;
        host::InfoCollector collector(info);
        for (const Token &token : tokens)
            collector.Token(token);
        // The counts are read after End, since some rows run out of tokens with a paragraph or a
        // high surrogate still open.
        collector.End(true);
        EXPECT_EQ(info.paragraphs, model.paragraphs.size());
        EXPECT_EQ(info.lineBreaks, breaks);
        EXPECT_EQ(info.characters, characters);
    }
}

TEST(DocumentModelTest, SummaryNameAndCompleteness)
{
    host::SummaryTexts summary = Summary(u"T\u0007itle\0\0"s, u"de\r\nsc", u"");
    // The last argument marks the document as incomplete. The later call leaves it out and gets a
    // complete one.
    DocumentModel model = BuildModel(Document({Text(u"x")}), {}, &summary, false);
    EXPECT_EQ(model.summary[0], "T\uFFFDitle") << "a control is replaced, the zero fill dropped";
    // CR and LF are replaced one by one, hence two U+FFFD, whereas in the document's text the pair
    // would become a single line break.
    EXPECT_EQ(model.summary[1], "de\uFFFD\uFFFDsc") << "a text without lines has no line end";
    EXPECT_EQ(model.summary[2], "") << "an empty slot is still a slot the reader gave";
    EXPECT_FALSE(model.complete);

    // The texts stay in the struct; only the result changes, so it alone decides whether they are
    // used.
    summary.result = 2;
    model = BuildModel({}, {}, &summary);
    EXPECT_FALSE(model.summary[0]) << "a summary whose read failed gives no texts";
    EXPECT_TRUE(model.complete);

    host::ModelBuilder builder;
    // The name is cleaned like the texts: the escape character and the byte FF, which UTF-8 does
    // not allow, each become U+FFFD. The slash stays, so the folder is kept.
    builder.Source("dir/na\x1bme\xff.oa2", host::Layout::Compound);
    model = builder.Finish(true);
    EXPECT_EQ(model.name, "dir/na\uFFFDme\uFFFD.oa2");
    EXPECT_EQ(model.layout, host::Layout::Compound);
    // A second Finish without a new Source shows that the name does not leak into the next
    // document.
    EXPECT_EQ(builder.Finish(true).name, "") << "Finish leaves the builder fresh";
}

} // namespace
} // namespace oa2::clitest
