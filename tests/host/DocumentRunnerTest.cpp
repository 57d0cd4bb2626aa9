// SPDX-License-Identifier: Apache-2.0
// The runner's call sequence and its checks, against the fake plug-in,
// whose format-text words make it misbehave on purpose.
#include "host/DocumentRunner.h"
#include "host/MemoryStream.h"
#include "host/ReaderLibrary.h"
#include "host/TokenDecoder.h"

#include "TokenBytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace oa2::host;
using oa2::testing::Bytes;

namespace {

class DocumentRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        library_ = ReaderLibrary::Open(OA2_FAKE_READER, error);
        // A fatal failure here makes GoogleTest skip the test body, so Run may dereference
        // library_ without checking it.
        ASSERT_TRUE(library_) << error;
    }

    // Takes the options by value because it overwrites formatText; a caller can therefore reuse
    // one RunOptions across several runs. An empty script leaves the plug-in on its defaults, 64
    // stream bytes per fill and no faults.
    RunResult Run(const std::string &document, const std::string &script, RunOptions options = {})
    {
        MemoryStream stream(Bytes(document.begin(), document.end()));
        // The plug-in splits this text at spaces and ignores words it does not know, so the
        // leading "fake" switches nothing on.
        options.formatText = "fake " + script;
        return RunDocument(*library_, stream.Stream(), options);
    }

    std::unique_ptr<ReaderLibrary> library_;
};

// The token lines of a whole output, for comparing against expectations.
std::vector<std::string> Lines(const std::vector<uint8_t> &output)
{
    const DecodeResult decoded = DecodeTokens(output.data(), output.size());
    // A non-fatal check, since ASSERT macros need a function that returns void. After a decode
    // error the lines decoded so far are still returned, and the caller's own comparison runs on
    // them.
    EXPECT_FALSE(decoded.error) << FormatDecodeError(*decoded.error);
    std::vector<std::string> lines;
    for (const Token &token : decoded.tokens)
        lines.push_back(DescribeToken(token));
    return lines;
}

} // namespace

TEST_F(DocumentRunnerTest, DrivesADocumentToCompletion)
{
    // Thirteen bytes at 8 per fill make two fills: the first takes "hello, w", the second gets
    // "orld!" and then hits the end of the stream, which makes it report completion.
    const RunResult result = Run("hello, world!", "chunk=8");
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.formatText, "fake chunk=8");
    EXPECT_EQ(result.charSet, OA2_CHARACTER_SET);
    EXPECT_EQ(result.charSetOut, 0);
    const std::vector<std::string> expected = {
        "CharacterSet 51", "SetupFlag 0",
        "FontSize 10 pt",  "PageLayout width 11970 height 16929 position1 1146 position2 1140 position3 24186",
        "ParagraphStart",  "TextRun 8 \"hello, w\"",
        "ParagraphStart",  "TextRun 5 \"orld!\"",
    };
    EXPECT_EQ(Lines(result.output), expected);

    ASSERT_EQ(result.fills.size(), 2u);
    EXPECT_EQ(FormatFillCall(result.fills[0]), "--- fill 1: result 0, status 1, 109 bytes");
    EXPECT_EQ(FormatFillCall(result.fills[1]), "--- fill 2: result 0, status 100, 37 bytes");
    // Offsets count from the start of the whole output, so the second fill begins where the first
    // one's 109 bytes end, and 109 + 37 gives the 146 bytes checked next.
    EXPECT_EQ(result.fills[1].offset, 109u);
    EXPECT_EQ(result.output.size(), 146u);

    ASSERT_TRUE(result.summary);
    EXPECT_EQ(result.summary->result, 0);
    EXPECT_EQ(result.summary->releaseResult, 0);
    EXPECT_EQ(result.summary->headerText, u"Head");
    EXPECT_EQ(result.summary->summaryText80, u"Eighty \u3042");
    EXPECT_EQ(result.summary->summaryText30, u"Thirty");
    EXPECT_TRUE(result.summary->problems.empty());

    // Both counts reach zero only if the summary texts were released and the context was freed,
    // since the plug-in allocates them all through the host.
    EXPECT_EQ(result.liveBlocks, 0u);
    EXPECT_EQ(result.liveBytes, 0u);
    EXPECT_GE(result.allocationRequests, 4u); // the context and three texts
    EXPECT_TRUE(result.hostFaults.empty());
    EXPECT_TRUE(result.warnings.empty());
}

TEST_F(DocumentRunnerTest, ReportsWhatTheReaderDidWrong)
{
    struct Row {
        const char *name;
        const char *script;
        // Zero keeps the default limit of RunOptions; a row sets it only when the plug-in would
        // otherwise go on without end.
        uint64_t maxFills;
        RunError error;
        const char *message;
        // The number of fill calls made, with the failing one included: "chunk=4 fail=2" has one
        // good fill and one failed fill, so it expects 2.
        std::size_t fills;
    };
    // The limits are probed right at the edge: a count of 8265 is one more than the 8264-byte
    // buffer holds, and "overrun" writes a single byte just behind it. "forever" reports status 1
    // with no bytes, so nothing but the fill limit ends that run.
    const Row rows[] = {
        {"fill fails", "chunk=4 fail=2", 0, RunError::FillFailed, "fill call 2 failed with result 4", 2},
        {"first fill fails", "fail=1", 0, RunError::FillFailed, "fill call 1 failed with result 4", 1},
        {"writes past the buffer", "overrun", 0, RunError::BufferOverrun, "fill call 1 wrote past the 8264-byte buffer",
         1},
        {"byte count too large", "count=8265", 0, RunError::BadFillReport, "byte count 8265, outside 0..8264", 1},
        {"odd status", "status=7", 0, RunError::BadFillReport, "status 7, neither 1 nor 100", 1},
        {"never completes", "forever", 50, RunError::TooManyFills, "no completion after 50 fill calls", 50},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RunOptions options;
        if (row.maxFills)
            options.maxFillCalls = row.maxFills;
        const RunResult result = Run("some text", row.script, options);
        EXPECT_EQ(result.error, row.error);
        EXPECT_NE(result.message.find(row.message), std::string::npos) << result.message;
        EXPECT_EQ(result.fills.size(), row.fills);
        // The two numbers agree because these runs have no callback or receiver; a streaming run
        // keeps just the last FillCall while fillCalls goes on counting.
        EXPECT_EQ(result.fillCalls, row.fills);
        EXPECT_FALSE(result.complete);
        // Whatever went wrong, the context was freed.
        EXPECT_EQ(result.liveBlocks, 0u);
    }
}

TEST_F(DocumentRunnerTest, FailedFillLeavesTheHostErrorCode)
{
    const RunResult result = Run("abc", "fail=1");
    // The plug-in stores 4 in the host's error record and returns the same value, so the code and
    // the result agree and no warning is expected.
    EXPECT_EQ(result.hostErrorCode, OA2_RESULT_FAILED);
    EXPECT_TRUE(result.warnings.empty());
    // The plug-in returns before it stores a byte count, so the runner's own mark must still be
    // there rather than a zero that looks like a real report.
    EXPECT_EQ(result.fills[0].byteCount, kNotWritten);
    EXPECT_FALSE(result.summary); // asked only after a successful first fill
}

TEST_F(DocumentRunnerTest, SeesLeaksAndBadFrees)
{
    const RunResult leak = Run("abc", "leak");
    EXPECT_TRUE(leak.ok());
    // The plug-in takes this 24-byte block when the document is bound and does not free it with
    // the context. A leak shows in the counts but does not turn the run into an error.
    EXPECT_EQ(leak.liveBlocks, 1u);
    EXPECT_EQ(leak.liveBytes, 24u);

    // The same block is freed twice just before the context. The first free is valid and brings
    // the live count down, the second is recorded as one host fault, and the run still ends
    // normally.
    const RunResult doubleFree = Run("abc", "doublefree");
    EXPECT_TRUE(doubleFree.ok());
    EXPECT_EQ(doubleFree.liveBlocks, 0u);
    ASSERT_EQ(doubleFree.hostFaults.size(), 1u);
    EXPECT_NE(doubleFree.hostFaults[0].find("not a live block"), std::string::npos);
}

TEST_F(DocumentRunnerTest, ChecksTheSummary)
{
    // The plug-in refuses before it allocates a text, so the failure is carried by the result
    // alone and must not also be listed as a problem.
    const RunResult fails = Run("abc", "summaryfail");
    ASSERT_TRUE(fails.summary);
    EXPECT_EQ(fails.summary->result, OA2_RESULT_NO_MEMORY);
    EXPECT_TRUE(fails.summary->problems.empty());
    EXPECT_TRUE(fails.summary->headerText.empty());

    const RunResult unterminated = Run("abc", "unterminated");
    ASSERT_TRUE(unterminated.summary);
    ASSERT_EQ(unterminated.summary->problems.size(), 1u);
    EXPECT_NE(unterminated.summary->problems[0].find("slot 1 text has no terminator within its 110-byte block"),
              std::string::npos);
    // The 110-byte block holds 55 two-byte units, all overwritten with 'x'. The text read back
    // must stop at the block's end, which gives exactly 55 units.
    EXPECT_EQ(unterminated.summary->headerText, std::u16string(55, u'x'));

    RunOptions noSummary;
    noSummary.askSummary = false;
    EXPECT_FALSE(Run("abc", "", noSummary).summary);
}

TEST_F(DocumentRunnerTest, AllocationFailuresReachTheReader)
{
    RunOptions options;
    // Request 1 is the context itself. The plug-in then clears its success flag and returns null,
    // so the run ends before a document is bound.
    options.prepareHost = [](Host &host) { host.FailRequest(1); };
    const RunResult noContext = Run("abc", "", options);
    EXPECT_EQ(noContext.error, RunError::AllocateFailed);
    EXPECT_NE(noContext.message.find("success flag 0"), std::string::npos) << noContext.message;

    // After the context, the summary's texts are the only requests.
    options.prepareHost = [](Host &host) { host.FailRequest(3); };
    // Request 2 is the header text and request 3 the "Thirty" text. When the third fails, the
    // plug-in frees the texts it did get, clears the slots and returns 2, so the run stays ok and
    // no block is left behind.
    const RunResult noText = Run("abc", "", options);
    EXPECT_TRUE(noText.ok());
    ASSERT_TRUE(noText.summary);
    EXPECT_EQ(noText.summary->result, OA2_RESULT_NO_MEMORY);
    EXPECT_TRUE(noText.summary->problems.empty());
    EXPECT_EQ(noText.liveBlocks, 0u);
}

TEST_F(DocumentRunnerTest, ShadingGoesThroughTheObjectCallback)
{
    const RunResult result = Run("abc", "shade");
    ASSERT_TRUE(result.ok()) << result.message;
    ASSERT_EQ(result.shadings.size(), 1u);
    EXPECT_EQ(result.shadings[0].pattern, 3);
    EXPECT_EQ(result.shadings[0].level, 50);
    EXPECT_EQ(result.shadings[0].foreground, 0x0000FFu);
    EXPECT_EQ(result.shadings[0].background, 0xFFFFFFu);
    const std::vector<std::string> lines = Lines(result.output);
    ASSERT_GT(lines.size(), 5u);
    // The number is the reference that the object callback returned for the record; the plug-in
    // writes it into the token, which ties the token to its ShadingRecord.
    EXPECT_EQ(lines[5], "Shading 1");

    // A receiver gets the summary texts and each record just before the
    // fill whose tokens name it, and the run keeps none for the whole
    // document.
    struct Log final : oa2::host::FillReceiver {
        // One string for the three kinds of call, so that their order relative to each other can
        // be checked and not just their number.
        std::string calls;
        void Summary(const oa2::host::SummaryTexts &summary) override
        {
            calls += "summary " + std::to_string(summary.result) + "; ";
        }
        void Shading(uint32_t reference, const ShadingRecord &record) override
        {
            calls += "shading " + std::to_string(reference) + " pattern " + std::to_string(record.pattern) + "; ";
        }
        bool Fill(const FillCall &call, const uint8_t *, std::size_t) override
        {
            calls += "fill " + std::to_string(call.index) + "; ";
            return true;
        }
    } log;
    RunOptions options;
    options.receiver = &log;
    const RunResult received = Run("abc", "shade", options);
    ASSERT_TRUE(received.ok()) << received.message;
    // rfind with position 0 is a starts-with test. The summary comes first although it is asked
    // for after the first fill has succeeded, because that fill's bytes are handed over later
    // still.
    EXPECT_EQ(log.calls.rfind("summary 0; shading 1 pattern 3; fill 1; ", 0), 0u) << log.calls;
    // Searching again from one past the first match proves there is no second call; the next check
    // does the same for the summary, whose first match sits at position 0.
    EXPECT_EQ(log.calls.find("shading", log.calls.find("shading") + 1), std::string::npos) << log.calls;
    EXPECT_EQ(log.calls.find("summary", 1), std::string::npos) << log.calls;
    EXPECT_TRUE(received.shadings.empty());
    EXPECT_EQ(received.lostShadings, 0u);
    ASSERT_TRUE(received.summary);
    EXPECT_EQ(received.summary->result, OA2_RESULT_OK);

    // Not asked for, the summary reaches the receiver not at all.
    log.calls.clear();
    options.askSummary = false;
    const RunResult unasked = Run("abc", "shade", options);
    ASSERT_TRUE(unasked.ok()) << unasked.message;
    EXPECT_EQ(log.calls.rfind("shading 1 pattern 3; fill 1; ", 0), 0u) << log.calls;
    EXPECT_FALSE(unasked.summary);
    // Put back because the same options, with the same receiver, serve the next run.
    options.askSummary = true;

    // Read twice for the comparison, the records are kept as well, and
    // still handed over once.
    log.calls.clear();
    options.checks.readTwice = true;
    // One byte per fill spreads "abc" over four fills, the last finding the end of the stream, so
    // a record handed over again with a later fill would show up in the log.
    const RunResult twice = Run("abc", "shade chunk=1", options);
    ASSERT_TRUE(twice.ok()) << twice.message;
    EXPECT_EQ(log.calls.find("shading", log.calls.find("shading") + 1), std::string::npos) << log.calls;
    EXPECT_EQ(twice.shadings.size(), 1u);
}

TEST_F(DocumentRunnerTest, CompoundLibraryComesFromThePluginFolder)
{
    const RunResult result = Run("abc", "cfb");
    ASSERT_TRUE(result.ok()) << result.message;
    ASSERT_EQ(result.libraryRequests.size(), 1u);
    EXPECT_EQ(result.libraryRequests[0].name, "diveveri.dll");
    EXPECT_TRUE(result.libraryRequests[0].loaded) << result.libraryRequests[0].detail;
    const std::vector<std::string> lines = Lines(result.output);
    ASSERT_GT(lines.size(), 5u);
    // The text names how far the plug-in got: "cfb:loaded" needs the library loaded, its entry
    // found and the table's OpenStorage slot filled, while each earlier stop writes a different
    // word.
    EXPECT_EQ(lines[5], "TextRun 10 \"cfb:loaded\"");
}

TEST_F(DocumentRunnerTest, StreamingHandsOverEachFill)
{
    const std::string document(1000, 'q');
    // This run without a callback is the reference for the streamed ones. Its 1000 bytes take
    // eleven fills: ten full chunks of 100, then one that finds the end and reports completion.
    const RunResult kept = Run(document, "chunk=100");
    ASSERT_TRUE(kept.ok());

    std::vector<uint8_t> streamed;
    std::vector<std::size_t> offsets;
    RunOptions options;
    options.onFill = [&](const FillCall &call, const uint8_t *bytes, std::size_t size) {
        offsets.push_back(call.offset);
        // The bytes are copied during the call, so the comparison below does not depend on the
        // buffer staying unchanged between fills.
        streamed.insert(streamed.end(), bytes, bytes + size);
        return true;
    };
    const RunResult result = Run(document, "chunk=100", options);
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_TRUE(result.output.empty());
    EXPECT_EQ(streamed, kept.output);
    ASSERT_EQ(offsets.size(), kept.fills.size());
    for (std::size_t i = 0; i < offsets.size(); ++i)
        EXPECT_EQ(offsets[i], kept.fills[i].offset);
    EXPECT_EQ(result.fillCalls, kept.fillCalls);
    EXPECT_EQ(result.outputBytes, kept.output.size());
    ASSERT_EQ(result.fills.size(), 1u); // only the last call is kept
    EXPECT_EQ(result.fills[0].status, OA2_STATUS_COMPLETE);

    // Stopping early still frees the context.
    options.onFill = [](const FillCall &, const uint8_t *, std::size_t) { return false; };
    // Returning false is a request to stop, not a failure: the run is ok and stopped but not
    // complete, after a single fill.
    const RunResult stopped = Run(document, "chunk=100", options);
    EXPECT_TRUE(stopped.ok());
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.complete);
    EXPECT_EQ(stopped.fillCalls, 1u);
    EXPECT_EQ(stopped.liveBlocks, 0u);

    // A receiver object takes the place of the callback.
    struct Collect final : oa2::host::FillReceiver {
        std::vector<uint8_t> bytes;
        bool Fill(const FillCall &, const uint8_t *data, std::size_t size) override
        {
            bytes.insert(bytes.end(), data, data + size);
            return true;
        }
    } collect;
    RunOptions received;
    received.receiver = &collect;
    const RunResult viaReceiver = Run(document, "chunk=100", received);
    ASSERT_TRUE(viaReceiver.ok()) << viaReceiver.message;
    EXPECT_TRUE(viaReceiver.output.empty());
    EXPECT_EQ(collect.bytes, kept.output);
    EXPECT_EQ(viaReceiver.fills.size(), 1u);
}

// Bytes a fill reports but did not write are the host's unwritten mark,
// never what an earlier fill left past its own count.
TEST_F(DocumentRunnerTest, ReportedBytesNotWrittenNeverHoldAnEarlierFillsScratch)
{
    // Fill 1 leaves 0x77 at buffer positions 4000 to 4009, beyond its own count. Fill 2 writes a
    // few tokens but reports 4010 bytes, so those ten positions fall inside its output and must
    // hold 0xEE instead.
    const RunResult result = Run(std::string(10, 'q'), "chunk=4 stale");
    ASSERT_TRUE(result.ok()) << result.message;
    ASSERT_EQ(result.fills.size(), 2u);
    const std::size_t second = result.fills[1].offset;
    ASSERT_EQ(result.output.size(), second + 4010);
    EXPECT_EQ(std::vector<uint8_t>(result.output.begin() + long(second) + 4000, result.output.end()),
              std::vector<uint8_t>(10, 0xEE));
}

TEST_F(DocumentRunnerTest, DocumentsOnSeparateThreadsDoNotMeet)
{
    constexpr std::size_t kThreads = 4;
    // Sized before the threads start, so each thread assigns its own element and the vector never
    // reallocates under them.
    std::vector<RunResult> results(kThreads);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { results[i] = Run(std::string(3000, char('a' + i)), "chunk=50"); });
    // Joined before the checks, because an ASSERT that returned early with a joinable thread still
    // in the vector would terminate the program.
    for (std::thread &thread : threads)
        thread.join();
    for (std::size_t i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(results[i].ok()) << results[i].message;
        EXPECT_EQ(results[i].liveBlocks, 0u);
        const std::vector<std::string> lines = Lines(results[i].output);
        ASSERT_GT(lines.size(), 5u);
        // Each document repeats one letter of its own, so text from another thread's run would
        // show here as a wrong letter.
        EXPECT_EQ(lines[5], "TextRun 50 \"" + std::string(50, char('a' + i)) + "\"");
    }
}

TEST_F(DocumentRunnerTest, NoStreamIsARunError)
{
    // Calls the runner directly, since Run always supplies a stream.
    const RunResult result = RunDocument(*library_, nullptr);
    EXPECT_EQ(result.error, RunError::NoStream);
}

TEST(FormatTextTest, PickedFromTheFirstBytes)
{
    struct Row {
        const char *name;
        Bytes bytes;
        bool compound;
    };
    // The compound-file signature is eight bytes long. The first row has it whole plus one more
    // byte; the third has only seven of the eight and must not count as a match.
    const Row rows[] = {
        {"compound signature", {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0x00}, true},
        {"plain file mark", {0xF1, 0x10, 0x80, 0x00, 0, 0, 0, 0}, false},
        {"signature cut short", {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}, false},
        {"empty", {}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = FormatTextOf(LayoutOf(row.bytes.data(), row.bytes.size()));
        EXPECT_EQ(text.find("OLE") != std::string::npos, row.compound);
        EXPECT_EQ(text.find("V3.0"), std::string::npos);
        MemoryStream stream{Bytes(row.bytes)};
        // The layout taken from a stream must agree with the one taken from memory, and the
        // position must be back at 0 so that a later reader starts at the first byte.
        EXPECT_EQ(FormatTextOf(LayoutOf(stream.Stream())), text);
        EXPECT_EQ(stream.Tell(), 0u);
    }
}

// The checks a fuzz target asks for find nothing in a clean run, and are
// off unless asked for: the same runs without them report no breach.
TEST_F(DocumentRunnerTest, ContractChecksReportBreaches)
{
    struct Case {
        const char *script;
        const char *breach; // a part of the first breach; empty: none
    };
    const Case cases[] = {
        {"chunk=8", ""},
        {"shade", ""},
        {"badtoken", "fill call 1: token stream: "},
        {"summaryfail", "summary read returned 2"},
        {"unterminated", "summary: slot 1 text has no terminator"},
        // The stand-in reader fails one fill only and reads on after it.
        {"chunk=2 fail=2", "a fill after failed fill call 2 returned 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        // The same script without the checks, to show that a breach below comes from the options
        // and not from the run itself.
        EXPECT_TRUE(Run("hello, world!", c.script).breaches.empty());
        const std::string document = "hello, world!";
        // Built here rather than through Run because staysFailed takes a pointer to this stream's
        // counts, so the stream has to exist before the options are filled in and outlive the run.
        MemoryStream stream(Bytes(document.begin(), document.end()));
        RunOptions options;
        options.formatText = std::string("fake ") + c.script;
        options.checks.tokenStream = options.checks.results = true;
        options.checks.staysFailed = &stream.Counts();
        const RunResult checked = RunDocument(*library_, stream.Stream(), options);
        if (*c.breach == 0) {
            EXPECT_TRUE(checked.breaches.empty()) << checked.breaches.front();
        } else {
            ASSERT_FALSE(checked.breaches.empty());
            EXPECT_NE(checked.breaches.front().find(c.breach), std::string::npos) << checked.breaches.front();
        }
    }
}

// The stand-in reader does not start afresh when bound again, so a second
// reading on its context differs from the first; the result is the first.
TEST_F(DocumentRunnerTest, ReadingTwiceComparesTheReadings)
{
    RunOptions options;
    options.checks.readTwice = true;
    // Binding again resets neither the plug-in's stream position nor its fill count. The first
    // reading ends at byte 13 after two fills, so the second finds the end at once and completes
    // in one.
    const RunResult twice = Run("hello, world!", "chunk=8", options);
    ASSERT_FALSE(twice.breaches.empty());
    EXPECT_NE(twice.breaches.front().find("read again, the document completed after 1 fills; the first time it "
                                          "completed after 2 fills"),
              std::string::npos)
        << twice.breaches.front();
    EXPECT_EQ(twice.fillCalls, 2u);
    // Compared with a plain run, so the output can hold nothing from the second reading.
    EXPECT_EQ(twice.output, Run("hello, world!", "chunk=8").output);
}
