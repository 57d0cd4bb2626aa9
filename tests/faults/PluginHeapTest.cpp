// SPDX-License-Identifier: Apache-2.0
// The plug-in's own heap (its byte strings) refused while a document
// converts, at each of its requests in turn, once and from then on. The
// host cannot see that heap, and the reader only fails, so the host may
// give no verdict its own check does not: an intact document converts
// whole or fails as damaged with a line that says the check finds no
// damage and that memory may be the cause; a damaged one keeps its damage.
#include "tests/faults/InterposedHeap.h"

#include "convert/Batch.h"
#include "convert/DocumentConverter.h"
#include "host/MemoryStream.h"
#include "host/ReaderLibrary.h"
#include "output/DocumentInfo.h"
#include "output/TextRenderer.h"
#include "tests/builders/TestDocuments.h"
#include "tests/builders/TestFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace oa2::host {
namespace {

using clitest::Bytes;

struct Converted {
    ConversionResult result;
    std::string text;
};

// As the tool's text, text --salvage and info convert it.
Converted ConvertAs(const ReaderLibrary &library, const StreamListProbe &probe, const Bytes &document, bool salvage,
                    bool describe)
{
    MemoryStream stream(document);
    DocumentSource source;
    source.name = "document";
    source.size = document.size();
    ConvertOptions options;
    options.probe = &probe;
    options.salvage = salvage;
    options.salvageHint = kSalvageOption;
    Converted converted;
    faulttest::ArmHeap(true);
    if (describe) {
        DocumentInfo info;
        converted.result = DescribeStream(library, stream.Stream(), source, options, info);
    } else {
        StringSink sink;
        TextRenderer renderer(sink);
        converted.result = ConvertStream(library, stream.Stream(), source, renderer, options);
        converted.text = sink.Text();
    }
    faulttest::ArmHeap(false);
    return converted;
}

bool EndsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(PluginHeapTest, ARefusalInsideThePluginIsNamedAsAPossibleCause)
{
    if (!OA2_HAVE_CFB)
        GTEST_SKIP() << "no compound-file library in this build";
    std::string error;
    const std::unique_ptr<ReaderLibrary> library = ReaderLibrary::Open(OA2_READER_PLUGIN, error);
    ASSERT_TRUE(library) << error;
    const StreamListProbe probe(library->Loader());
    ASSERT_TRUE(probe.Available()) << probe.Problem();

    const struct {
        const char *name;
        bool salvage;
        bool describe;
    } commands[] = {{"text", false, false}, {"text --salvage", true, false}, {"info", true, true}};
    const std::string cause = std::string("; ") + kMemoryMayBeTheCause;

    faulttest::HeapOnlyFrom(reinterpret_cast<const void *>(library->Entries().fillBuffer));
    for (const clitest::FaultTableFile &file : clitest::FaultTableFiles()) {
        for (const auto &command : commands) {
            SCOPED_TRACE(testing::Message() << file.name << ", " << command.name);
            faulttest::FailHeapRequest(0, false);
            const Converted reference = ConvertAs(*library, probe, file.bytes, command.salvage, command.describe);
            const uint64_t requests = faulttest::HeapRequests();
            ASSERT_GT(requests, 0u);
            ASSERT_EQ(reference.result.ok(), !file.damaged) << reference.result.failure.detail;
            ASSERT_EQ(reference.result.damage.has_value(), file.damaged);
            for (bool fromThenOn : {false, true}) {
                for (uint64_t n = 1; n <= requests; ++n) {
                    SCOPED_TRACE(testing::Message() << "request " << n << (fromThenOn ? " and on" : ""));
                    faulttest::FailHeapRequest(n, fromThenOn);
                    const Converted converted =
                        ConvertAs(*library, probe, file.bytes, command.salvage, command.describe);
                    faulttest::FailHeapRequest(0, false);
                    const ConversionResult &result = converted.result;
                    if (result.ok()) {
                        ASSERT_EQ(converted.text, reference.text);
                        continue;
                    }
                    const std::string &detail = result.failure.detail;
                    ASSERT_EQ(result.failure.reason, FailureReason::Damaged) << detail;
                    if (!file.damaged) {
                        EXPECT_FALSE(result.damage) << result.damage->words;
                        ASSERT_TRUE(EndsWith(detail, ", though the host's check finds no damage" + cause)) << detail;
                        continue;
                    }
                    ASSERT_TRUE(result.damage);
                    ASSERT_EQ(result.damage->words, reference.result.damage->words);
                    if (detail != reference.result.failure.detail) {
                        ASSERT_NE(detail.find(cause), std::string::npos) << detail;
                    }
                }
            }
        }
    }
    faulttest::HeapOnlyFrom(nullptr);
}

// A batch lists such a document among its failures, with that line, and a
// rerun converts it again, even one that skips what is up to date.
TEST(PluginHeapTest, ABatchConvertsADocumentThePluginRanOutOnAgain)
{
    std::string error;
    const std::unique_ptr<ReaderLibrary> library = ReaderLibrary::Open(OA2_READER_PLUGIN, error);
    ASSERT_TRUE(library) << error;
    const clitest::TestFolder here;
    here.Write("in/doc.oa2", clitest::SampleFile("shading.oa2"));
    BatchOptions options;
    options.inputs = {here / "in"};
    options.outputDir = here / "out";
    options.readerPath = OA2_READER_PLUGIN;
    options.threads = 1;
    options.skipExisting = true;

    faulttest::HeapOnlyFrom(reinterpret_cast<const void *>(library->Entries().fillBuffer));
    faulttest::FailHeapRequest(1, true);
    faulttest::ArmHeap(true);
    const BatchReport starved = RunBatch(options);
    faulttest::ArmHeap(false);
    faulttest::FailHeapRequest(0, false);
    faulttest::HeapOnlyFrom(nullptr);
    ASSERT_EQ(starved.failed, 1u);
    const Failure &failure = starved.failures.front().failure;
    EXPECT_EQ(failure.reason, FailureReason::Damaged);
    EXPECT_TRUE(EndsWith(failure.detail, kMemoryMayBeTheCause)) << failure.detail;
    EXPECT_NE(here.Read("out/failures.tsv").find(failure.detail), std::string::npos) << here.Read("out/failures.tsv");
    EXPECT_FALSE(here.Exists("out/in/doc.oa2.txt"));

    const BatchReport again = RunBatch(options);
    EXPECT_EQ(again.converted, 1u);
    EXPECT_EQ(again.skipped, 0u);
    EXPECT_FALSE(here.Read("out/in/doc.oa2.txt").empty());
}

} // namespace
} // namespace oa2::host
