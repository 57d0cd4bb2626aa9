// SPDX-License-Identifier: Apache-2.0
// Memory the host cannot get for a document fails it as out-of-memory,
// never as a whole document nor as a verdict on it: its allocator refusing
// the fake plug-in, or the compound-file library in the host's own looks,
// and the writer's own allocations running out.
#include "convert/DocumentConverter.h"
#include "host/MemoryStream.h"
#include "host/ReaderLibrary.h"
#include "output/DocumentInfo.h"
#include "output/TextRenderer.h"

#include "tests/builders/TestDocuments.h"
#include "tests/host/TokenBytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>

using namespace oa2::host;
using oa2::testing::Bytes;

namespace {

// Where a writer's memory runs out.
enum class Step { None, Begin, Summary, Shading, Token, End };

// Keeps the calls it gets and throws std::bad_alloc at one of them, as a
// writer that grows a model or a string does when the heap refuses.
class StarvedWriter final : public DocumentWriter {
public:
    StarvedWriter(Step starve, bool summaryFirst) : starve_(starve), summaryFirst_(summaryFirst) {}

    bool WantsSummaryFirst() const override { return summaryFirst_; }
    bool Begin(const DocumentSource &) override { return Reach(Step::Begin); }
    void Summary(const SummaryTexts &) override { Reach(Step::Summary); }
    bool Token(const oa2::host::Token &) override { return Reach(Step::Token); }
    void Shading(uint32_t, const ShadingRecord &) override { Reach(Step::Shading); }
    bool End(bool complete) override
    {
        ended = complete ? "complete" : "incomplete";
        return Reach(Step::End);
    }
    std::string Error() const override { return "no error"; }

    std::string ended = "not ended";

private:
    bool Reach(Step step)
    {
        if (step == starve_) {
            starve_ = Step::None; // once: ending the output may still work
            throw std::bad_alloc();
        }
        return true;
    }

    Step starve_;
    bool summaryFirst_;
};

// A plain document's mark and a few bytes, which the fake reader gives back
// as text, converted by the fake reader; or, shaded, the bundled sample of
// shadings through the real plug-in.
ConversionResult Convert(DocumentWriter &writer, const ConvertOptions &options = {}, bool shaded = false)
{
    std::string error;
    const std::unique_ptr<ReaderLibrary> library =
        ReaderLibrary::Open(shaded ? OA2_READER_PLUGIN : OA2_FAKE_READER, error);
    if (!library) {
        ADD_FAILURE() << error;
        return {};
    }
    Bytes document = {0xF1, 0x10, 0x80, 0x00, 'a', 'b', 'c'};
    if (shaded) {
        std::ifstream in(std::string(OA2_SAMPLES_DIR) + "/shading.oa2", std::ios::binary);
        document.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    MemoryStream stream(document);
    DocumentSource source;
    source.name = "document";
    source.size = document.size();
    return ConvertStream(*library, stream.Stream(), source, writer, options);
}

TEST(OutOfMemoryTest, EveryBlockTheHostRefusesFailsTheDocument)
{
    // The fake reader asks for its context, then for the three summary
    // texts; a reader that cannot get a summary text still reads the whole
    // document, which must not pass for complete.
    struct Row {
        uint64_t refused;
        const char *what;
        bool complete;
    } rows[] = {
        {1, "the context", false},
        {2, "the first summary text", false},
        {3, "the second summary text", false},
        {4, "the third summary text", false},
        {5, "nothing: the reader asks for four blocks", true},
    };
    for (bool summaryFirst : {false, true}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(testing::Message() << "refused: " << row.what << (summaryFirst ? ", summary first" : ""));
            StarvedWriter writer(Step::None, summaryFirst);
            ConvertOptions options;
            options.prepareHost = [&row](Host &host) { host.FailRequest(row.refused); };
            const ConversionResult result = Convert(writer, options);
            if (row.complete) {
                EXPECT_TRUE(result.ok()) << DescribeFailure(result.failure);
                EXPECT_EQ(writer.ended, "complete");
                continue;
            }
            ASSERT_EQ(result.outcome, ConversionOutcome::Failed);
            EXPECT_EQ(result.failure.reason, FailureReason::OutOfMemory) << DescribeFailure(result.failure);
            EXPECT_EQ(result.failure.detail, "the host's allocator refused 1 request of the reader");
            EXPECT_NE(writer.ended, "complete");
        }
    }
}

TEST(OutOfMemoryTest, AWriterWithoutMemoryFailsTheDocumentAndNothingEscapes)
{
    struct Row {
        Step starve;
        const char *name;
        const char *ended; // what the writer was told at the end
    } rows[] = {
        {Step::Begin, "begin", "not ended"},    {Step::Summary, "summary", "incomplete"},
        {Step::Token, "a token", "incomplete"}, {Step::Shading, "a shading record", "incomplete"},
        {Step::End, "the end", "incomplete"}, // told again, as incomplete
    };
    for (bool summaryFirst : {false, true}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << (summaryFirst ? ", summary first" : ""));
            StarvedWriter writer(row.starve, summaryFirst);
            ConversionResult result;
            ASSERT_NO_THROW(result = Convert(writer, {}, row.starve == Step::Shading));
            ASSERT_EQ(result.outcome, ConversionOutcome::Failed);
            EXPECT_EQ(result.failure.reason, FailureReason::OutOfMemory);
            EXPECT_EQ(DescribeFailure(result.failure), "out-of-memory: the host ran out of memory");
            EXPECT_EQ(writer.ended, row.ended);
        }
    }
}

// The look of the host's own whose Host a refusal is armed in.
enum class Look { Probe, Check };

// A document converted as one of the tool's commands converts it.
struct Command {
    const char *name;
    bool salvage;
    bool describe; // as info: the description, read through the salvage view
};

ConversionResult ConvertAs(const ReaderLibrary &library, const Bytes &document, const Command &command,
                           ConvertOptions options)
{
    MemoryStream stream(document);
    DocumentSource source;
    source.name = "document";
    source.size = document.size();
    options.salvage = command.salvage;
    options.salvageHint = kSalvageOption;
    if (command.describe) {
        DocumentInfo info;
        return DescribeStream(library, stream.Stream(), source, options, info);
    }
    StringSink sink;
    TextRenderer renderer(sink);
    return ConvertStream(library, stream.Stream(), source, renderer, options);
}

bool SameResult(const ConversionResult &a, const ConversionResult &b)
{
    return a.outcome == b.outcome && a.failure.reason == b.failure.reason && a.failure.detail == b.failure.detail;
}

// Each request of each Host the compound-file library gets in the probe
// and the structure check refused, once and from then on: the document
// fails as out-of-memory, saying which look went without, and never gets
// a verdict (no stream list, a storage that does not open, another
// damage). The plain layout's check walks the bytes itself.
TEST(OutOfMemoryTest, EveryRequestRefusedInTheHostsOwnLooksIsOutOfMemory)
{
    if (!OA2_HAVE_CFB)
        GTEST_SKIP() << "no compound-file library in this build";
    std::string error;
    const std::unique_ptr<ReaderLibrary> library = ReaderLibrary::Open(OA2_READER_PLUGIN, error);
    ASSERT_TRUE(library) << error;
    const StreamListProbe probe(library->Loader());
    ASSERT_TRUE(probe.Available()) << probe.Problem();

    const Command commands[] = {{"text", false, false}, {"text --salvage", true, false}, {"info", true, true}};
    const struct {
        Look look;
        const char *words;
    } looks[] = {
        {Look::Probe, "the host's allocator refused the compound-file library memory to look for the stream list"},
        {Look::Check, "the host's allocator refused the compound-file library memory for the structure check"},
    };
    for (const oa2::clitest::FaultTableFile &file : oa2::clitest::FaultTableFiles()) {
        for (const Command &command : commands) {
            for (const auto &look : looks) {
                SCOPED_TRACE(testing::Message() << file.name << ", " << command.name << ", "
                                                << (look.look == Look::Probe ? "probe" : "check"));
                ConvertOptions options;
                options.probe = &probe;
                std::function<void(Host &)> &hook = look.look == Look::Probe ? options.prepareProbeHost
                                                                             : options.prepareCheckHost;
                uint64_t made = 0;
                hook = [&made](Host &) { ++made; };
                const ConversionResult reference = ConvertAs(*library, file.bytes, command, options);
                ASSERT_NE(reference.failure.reason, FailureReason::OutOfMemory);
                // A salvage checks first; a conversion only after the reader failed.
                const bool checked = file.compound && (file.damaged || command.salvage);
                EXPECT_EQ(made > 0, look.look == Look::Probe ? file.compound : checked) << made << " Hosts";
                for (uint64_t k = 0; k < made; ++k) {
                    for (FailMode mode : {FailMode::Once, FailMode::FromNthOn}) {
                        // Up to the first request the k-th Host is not asked for.
                        for (uint64_t n = 1;; ++n) {
                            SCOPED_TRACE(testing::Message() << "Host " << k << ", request " << n
                                                            << (mode == FailMode::Once ? "" : " and on"));
                            uint64_t seen = 0;
                            hook = [&](Host &host) {
                                if (seen++ == k)
                                    host.FailRequest(n, mode);
                            };
                            const ConversionResult result = ConvertAs(*library, file.bytes, command, options);
                            if (SameResult(result, reference)) {
                                EXPECT_GT(n, 1u) << "the look's Host was never asked for memory";
                                break;
                            }
                            ASSERT_EQ(result.failure.reason, FailureReason::OutOfMemory) << result.failure.detail;
                            ASSERT_EQ(result.failure.detail, look.words);
                            ASSERT_LT(n, 100000u);
                        }
                    }
                }
            }
        }
    }
}

TEST(OutOfMemoryTest, TheReasonHasItsNameAndText)
{
    EXPECT_EQ(std::string(FailureName(FailureReason::OutOfMemory)), "out-of-memory");
    EXPECT_EQ(FailureByName("out-of-memory"), FailureReason::OutOfMemory);
    EXPECT_EQ(std::string(FailureText(FailureReason::OutOfMemory)), "the host ran out of memory");
    EXPECT_EQ(std::end(kFailureReasons)[-1], FailureReason::OutOfMemory);
}

} // namespace
