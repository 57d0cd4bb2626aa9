// SPDX-License-Identifier: Apache-2.0
// One document through the real plug-in into a writer: what comes out, and
// which failure reason each kind of broken input gets.
#include "convert/DocumentConverter.h"

#include "host/ReaderLibrary.h"
#include "output/OutputFormat.h"
#include "output/TextRenderer.h"
#include "tests/builders/TestDocuments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace oa2::clitest {
namespace {

using host::ConversionOutcome;
using host::FailureReason;

// Runs documents built in memory through the plug-in at OA2_READER_PLUGIN and checks the text,
// layout, failure reason, damage and salvage report that come back. SetUp opens the plug-in and
// builds a probe from its loader. Convert then stores the bytes as a file, converts it with a text
// renderer and hands back both the result and the text. Tests that need their own writer, format
// or options write the same file and call host::ConvertFile directly. There a recording writer
// shows the order of calls, and a counting hook shows how often the reader ran.
class DocumentConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        library = host::ReaderLibrary::Open(OA2_READER_PLUGIN, error);
        // A fatal failure here keeps the test body from running, so the tests can dereference
        // library without checking it.
        ASSERT_TRUE(library) << error;
        probe = std::make_unique<host::StreamListProbe>(library->Loader());
    }

    // The file name is the same on each call, so a later call in a test replaces the earlier
    // document. The text is handed back whatever the outcome, which lets a test look at what a
    // failed conversion had already written.
    host::ConversionResult Convert(const Bytes &bytes, std::string &text, bool withProbe = true, bool salvage = false)
    {
        folder.Write("document", bytes);
        host::StringSink sink;
        host::TextRenderer renderer(sink);
        host::ConvertOptions options;
        // A null probe converts without the look for the stream list, so a test can ask for the
        // same verdict both ways.
        options.probe = withProbe ? probe.get() : nullptr;
        options.salvage = salvage;
        // Set even when salvage is off, because the failure of a cut document is expected to name
        // the option that would recover more.
        options.salvageHint = host::kSalvageOption;
        host::ConversionResult result = host::ConvertFile(*library, folder / "document", renderer, options);
        text = sink.Text();
        return result;
    }

    TestFolder folder;
    std::unique_ptr<host::ReaderLibrary> library;
    // Declared after library, so it is destroyed first: the probe was built from that library's
    // loader.
    std::unique_ptr<host::StreamListProbe> probe;
};

TEST_F(DocumentConverterTest, ASoundPlainDocumentComesOutWhole)
{
    std::string text;
    const host::ConversionResult result = Convert(PlainDocumentOf({"first", "second"}), text);
    ASSERT_TRUE(result.ok()) << host::DescribeFailure(result.failure);
    EXPECT_EQ(result.layout, host::Layout::Plain);
    // The renderer ends each paragraph with a newline, the last one included.
    EXPECT_EQ(text, "first\nsecond\n");
    ASSERT_TRUE(result.summary);
}

TEST_F(DocumentConverterTest, ASoundCompoundDocumentComesOutWhole)
{
    if (!HaveCompound())
        GTEST_SKIP() << "no compound builder or compound-file library in this build";
    std::string text;
    const host::ConversionResult result = Convert(CompoundDocumentOf({"in a compound file"}), text);
    ASSERT_TRUE(result.ok()) << host::DescribeFailure(result.failure);
    EXPECT_EQ(result.layout, host::Layout::Compound);
    EXPECT_EQ(text, "in a compound file\n");
}

TEST_F(DocumentConverterTest, EachFailureGetsItsReason)
{
    const struct {
        const char *name;
        Bytes bytes;
        FailureReason reason;
        // Marks a row that needs the compound builder. Without the builder its bytes are empty and
        // would be judged NotOasys, like the empty file above, so the loop passes over it.
        bool compound;
    } rows[] = {
        {"plain text", NotOasys(), FailureReason::NotOasys, false},
        {"half a compound signature", HalfSignature(), FailureReason::NotOasys, false},
        {"an empty file", {}, FailureReason::NotOasys, false},
        {"a plain file the reader rejects", DamagedAtOnce(), FailureReason::Damaged, false},
        {"a compound file without the list", HaveCompound() ? CompoundWithoutList() : Bytes{},
         FailureReason::NoStreamList, true},
    };
    for (const auto &row : rows) {
        if (row.compound && !HaveCompound())
            continue;
        // The reason must not depend on the probe: a compound file without the list gets
        // NoStreamList from the conversion alone as well.
        for (bool withProbe : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (withProbe ? ", probed" : ", not probed"));
            std::string text;
            const host::ConversionResult result = Convert(row.bytes, text, withProbe);
            ASSERT_EQ(result.outcome, ConversionOutcome::Failed);
            EXPECT_EQ(result.failure.reason, row.reason) << result.failure.detail;
            EXPECT_FALSE(result.failure.detail.empty());
            // These inputs fail before any text is written, so the result is not partial and the
            // output stays empty.
            EXPECT_FALSE(result.partial);
            EXPECT_EQ(text, "");
        }
    }
}

TEST_F(DocumentConverterTest, APartWayFailureIsPartial)
{
    std::string text;
    const host::ConversionResult result = Convert(DamagedPartWay(), text);
    ASSERT_EQ(result.outcome, ConversionOutcome::Failed);
    EXPECT_EQ(result.failure.reason, FailureReason::Damaged);
    EXPECT_TRUE(result.partial);
    EXPECT_FALSE(text.empty());
    const std::string whole = DamagedPartWayText();
    // At most the whole text's length: if that is 10 characters, 10 pass and 11 fail. Together
    // with the comparison below, this makes the output a beginning of the expected text.
    EXPECT_LT(text.size(), whole.size() + 1);
    EXPECT_EQ(whole.compare(0, text.size(), text), 0) << "the text so far is not the document's beginning";
    // The structure is whole, so the line says how far the reader went,
    // not which of its calls failed.
    EXPECT_NE(result.failure.detail.find("of output"), std::string::npos) << result.failure.detail;
    EXPECT_EQ(result.failure.detail.find("fill call"), std::string::npos) << result.failure.detail;
    // Damage is reported for a broken structure; here the structure is whole and only the reader's
    // run failed.
    EXPECT_FALSE(result.damage);
}

// A salvage of a cut document fails as damaged, as without it, and says
// where the damage is and what it recovered: the characters it wrote, which
// are a beginning of the whole text. A whole document converts as without.
TEST_F(DocumentConverterTest, ASalvageFailsAsDamagedWithWhatItRecovered)
{
    // Numbered paragraphs differ from one another, so comparing beginnings would show one that is
    // lost, repeated or out of order.
    std::vector<std::string> paragraphs;
    for (int i = 0; i < 300; ++i)
        paragraphs.push_back("paragraph " + std::to_string(i));
    const Bytes whole = PlainDocumentOf(paragraphs);
    std::string wholeText;
    ASSERT_TRUE(Convert(whole, wholeText).ok());
    std::string salvagedWhole;
    const host::ConversionResult same = Convert(whole, salvagedWhole, true, true);
    EXPECT_TRUE(same.ok());
    EXPECT_EQ(salvagedWhole, wholeText);
    // Asking for a salvage leaves no trace on a whole document: neither a damage report nor a
    // salvage report is set.
    EXPECT_FALSE(same.damage || same.salvaged);

    // Cuts early, in the middle and nine bytes before the end, so the damage lies at different
    // depths of the file.
    for (const std::size_t length : {whole.size() / 3, whole.size() / 2, whole.size() - 9}) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        const Bytes cut(whole.begin(), whole.begin() + long(length));
        std::string plainText, text;
        const host::ConversionResult plain = Convert(cut, plainText);
        const host::ConversionResult result = Convert(cut, text, true, true);
        ASSERT_EQ(result.outcome, ConversionOutcome::Failed);
        EXPECT_EQ(result.failure.reason, FailureReason::Damaged);
        ASSERT_TRUE(result.damage && plain.damage);
        // The damage is placed at the first missing byte, which is the length of the cut file.
        EXPECT_EQ(result.damage->offset, length);
        ASSERT_TRUE(result.salvaged);
        EXPECT_FALSE(plain.salvaged);
        // Both name the damage; without the salvage, then what it gives.
        const std::string characters = host::GroupedNumber(result.salvaged->characters) + " characters";
        // The run without salvage must promise exactly the number of characters that the salvage
        // run delivers, though it does not write them itself.
        EXPECT_EQ(plain.failure.detail,
                  plain.damage->words + "; " + characters + " before the damage can be recovered with --salvage");
        EXPECT_EQ(result.failure.detail, result.damage->words + "; salvaged " + characters + " from " +
                                             host::GroupedNumber(result.salvaged->textBytes) + " bytes of text");
        EXPECT_TRUE(result.partial);
        // The salvage has to gain something: it writes more than the plain run did before it
        // failed.
        EXPECT_GT(text.size(), plainText.size());
        // Newlines come from the renderer and are not counted: "ab\ncd\n" is 6 bytes with 2
        // newlines, so 4 characters. Bytes can stand for characters because the text is ASCII.
        EXPECT_EQ(result.salvaged->characters, text.size() - size_t(std::count(text.begin(), text.end(), '\n')));
        EXPECT_GT(result.salvaged->textBytes, 0u);
        // Drops the final newline, since the last paragraph may be cut short. "paragraph 12" is a
        // beginning of "paragraph 123", but "paragraph 12\n" is not.
        const std::string kept = text.substr(0, text.size() - 1);
        EXPECT_EQ(wholeText.compare(0, kept.size(), kept), 0) << text;
    }
}

TEST_F(DocumentConverterTest, FilesThatCannotBeReadAreIoErrors)
{
    host::StringSink sink;
    host::TextRenderer renderer(sink);
    // Writing a file inside it makes "folder" a directory, so the loop tries a path that does not
    // exist and one that is not a file.
    folder.Write("folder/inside", Bytes{});
    for (const char *path : {"absent", "folder"}) {
        SCOPED_TRACE(path);
        const host::ConversionResult result = host::ConvertFile(*library, folder / path, renderer);
        ASSERT_EQ(result.outcome, ConversionOutcome::Failed);
        EXPECT_EQ(result.failure.reason, FailureReason::IoError);
    }
}

// A writer that fails on its n-th token, and one that wants the summary
// first and records the order of the calls.
class ProbingWriter final : public host::DocumentWriter {
public:
    // The default of 0 means no failure, since the token count is already 1 when it is first
    // compared.
    explicit ProbingWriter(bool summaryFirst, int failAt = 0) : summaryFirst_(summaryFirst), failAt_(failAt) {}
    bool WantsSummaryFirst() const override { return summaryFirst_; }
    bool Begin(const host::DocumentSource &) override
    {
        calls += "B";
        return true;
    }
    void Summary(const host::SummaryTexts &summary) override
    {
        calls += "S";
        title = summary.headerText;
    }
    bool Token(const host::Token &) override
    {
        // Adds one T for a whole run of tokens, so the expected strings do not depend on how many
        // tokens a document gives.
        if (calls.empty() || calls.back() != 'T')
            calls += "T";
        // Counts before comparing: with failAt 3, tokens 1 and 2 are accepted and the third is
        // refused.
        return ++tokens != failAt_;
    }
    bool End(bool complete) override
    {
        calls += complete ? "E" : "e";
        return true;
    }
    std::string Error() const override { return "no room"; }

    std::string calls; // B, S, T for a run of tokens, E or e
    std::u16string title;
    int tokens = 0;

private:
    bool summaryFirst_;
    int failAt_;
};

TEST_F(DocumentConverterTest, TheSummaryComesFirstWhenAWriterWantsIt)
{
    folder.Write("document", PlainDocumentOf({"a", "b"}));
    ProbingWriter late(false), early(true);
    ASSERT_TRUE(host::ConvertFile(*library, folder / "document", late).ok());
    ASSERT_TRUE(host::ConvertFile(*library, folder / "document", early).ok());
    EXPECT_EQ(late.calls, "BTSE");
    EXPECT_EQ(early.calls, "BSTE");
    // Only the order may differ between the two writers; the number of tokens and the title must
    // be the same.
    EXPECT_EQ(early.tokens, late.tokens);
    EXPECT_EQ(early.title, late.title);
}

// Every reader run begins with the plug-in's first fill, and a writer
// that wants the summary first gets it from the one run that reads the
// text: an intact document is read once, whatever the format.
TEST_F(DocumentConverterTest, EachFormatReadsAnIntactDocumentOnce)
{
    std::vector<std::pair<const char *, Bytes>> documents{{"plain", PlainDocumentOf({"a", "b"})}};
    if (HaveCompound())
        documents.emplace_back("compound", CompoundDocumentOf({"a", "b"}));
    for (const auto &[kind, bytes] : documents) {
        folder.Write("document", bytes);
        for (const host::OutputFormat &format : host::OutputFormats()) {
            SCOPED_TRACE(std::string(kind) + " to " + format.name);
            host::StringSink sink;
            std::unique_ptr<host::DocumentWriter> writer = format.make(sink);
            int runs = 0;
            host::ConvertOptions options;
            options.probe = probe.get();
            // The hook receives the Host made ready for a reader run, so counting its calls counts
            // the runs.
            options.prepareHost = [&runs](host::Host &) { ++runs; };
            ASSERT_TRUE(host::ConvertFile(*library, folder / "document", *writer, options).ok());
            EXPECT_EQ(runs, 1);
        }
    }
}

// A salvage checks the document and reads it once, through the route
// the check picks: the repaired view of a damaged one, the original of a
// whole one.
TEST_F(DocumentConverterTest, ASalvageReadsTheDocumentOnce)
{
    std::vector<std::string> paragraphs(300, "paragraph");
    const Bytes whole = PlainDocumentOf(paragraphs);
    const Bytes cut(whole.begin(), whole.begin() + long(whole.size() / 2));
    for (const auto &[kind, bytes] : std::vector<std::pair<const char *, Bytes>>{{"whole", whole}, {"cut", cut}}) {
        SCOPED_TRACE(kind);
        folder.Write("document", bytes);
        host::StringSink sink;
        host::TextRenderer renderer(sink);
        int runs = 0;
        host::ConvertOptions options;
        options.salvage = true;
        options.prepareHost = [&runs](host::Host &) { ++runs; };
        const host::ConversionResult result = host::ConvertFile(*library, folder / "document", renderer, options);
        // The salvage report is set only where something had to be repaired, though both documents
        // are converted with salvage on.
        EXPECT_EQ(result.salvaged.has_value(), std::string(kind) == "cut");
        // The check that picks the route must not show up as a second run, for the cut document or
        // the whole one.
        EXPECT_EQ(runs, 1);
    }
}

TEST_F(DocumentConverterTest, AWriterThatFailsIsAnIoError)
{
    folder.Write("document", PlainDocumentOf({"a", "b"}));
    // Refuses the third token, so the failure comes after output has begun.
    ProbingWriter writer(false, 3);
    const host::ConversionResult result = host::ConvertFile(*library, folder / "document", writer);
    ASSERT_EQ(result.outcome, ConversionOutcome::Failed);
    EXPECT_EQ(result.failure.reason, FailureReason::IoError);
    // The detail is the text from the writer's own Error().
    EXPECT_EQ(result.failure.detail, "no room");
    // No token may follow the refused one; a further call would make this 4.
    EXPECT_EQ(writer.tokens, 3);
}

TEST_F(DocumentConverterTest, TheCancelFlagStopsBetweenFills)
{
    // This document would fail as damaged if read on, so a Cancelled outcome shows that the flag
    // was heeded before the reader got that far.
    folder.Write("document", DamagedPartWay());
    // Set before the conversion starts. The options hold only its address, so it has to outlive
    // the call.
    std::atomic<bool> cancel{true};
    host::ConvertOptions options;
    options.cancel = &cancel;
    ProbingWriter writer(false);
    const host::ConversionResult result = host::ConvertFile(*library, folder / "document", writer, options);
    EXPECT_EQ(result.outcome, ConversionOutcome::Cancelled);
    // Even with the flag already up, the first tokens reach the writer. Then the output is ended
    // as incomplete, without a summary.
    EXPECT_EQ(writer.calls, "BTe");
}

} // namespace
} // namespace oa2::clitest
