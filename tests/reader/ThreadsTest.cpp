// SPDX-License-Identifier: Apache-2.0
// Documents in many threads at once on one loaded plug-in and compound-file
// library: every output equals the one read alone. Run under the thread
// sanitizer build, it also shows that the documents share no mutable state.
#include "tests/reader/ReaderSession.h"

#include "tests/builders/CompoundDocument.h"

#include <atomic>
#include <thread>

namespace oa2::readertest {
namespace {

TEST(ThreadsTest, SixteenThreadsReadAsOne)
{
    using namespace testdoc;
    // Documents come in pairs, plain at even and compound at odd indexes, with formats kept in
    // step; i runs 0 to 3, giving texts of 20, 50, 80 and 110 lines and eight documents in all.
    std::vector<Bytes> documents;
    std::vector<const char *> formats;
    for (int i = 0; i < 4; ++i) {
        std::vector<TextPiece> pieces;
        for (int line = 0; line < 20 + 30 * i; ++line)
            pieces.insert(pieces.end(),
                          {Sjis("並行して読む"), Attribute('r'), "text", ShadingBlock(1, 0xFF0000), LineEnd()});
        const PlainDocument plain = PlainDocument().Text(pieces);
        documents.push_back(plain.Bytes());
        formats.push_back(host::kPlainFormatText);
        documents.push_back(CompoundDocument(plain).Bytes());
        formats.push_back(host::kCompoundFormatText);
    }
    // Read one at a time before the first thread starts, so these outputs are the reference for a
    // document read alone.
    std::vector<Bytes> expected;
    for (size_t d = 0; d < documents.size(); ++d) {
        host::RunOptions options;
        options.formatText = formats[d];
        const host::RunResult run = RunWhole(documents[d], options);
        ASSERT_TRUE(run.ok()) << run.message;
        expected.push_back(run.output);
    }

    constexpr int kThreads = 16, kDocumentsEach = 500;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while threads run; the rest is shared by
        // reference and outlives them thanks to the joins below.
        threads.emplace_back([&, t] {
            for (int n = 0; n < kDocumentsEach; ++n) {
                // With eight documents thread 0 starts at document 0, thread 1 at 1 and thread 8
                // at 0 again, so the same and different documents can be read side by side.
                const size_t d = static_cast<size_t>(t + n) % documents.size();
                host::RunOptions options;
                options.formatText = formats[d];
                host::MemoryStream stream(documents[d].data(), documents[d].size());
                const host::RunResult run = host::RunDocument(Plugin(), stream.Stream(), options);
                if (!run.ok() || run.output != expected[d] || run.liveBlocks != 0)
                    ++mismatches;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
} // namespace oa2::readertest
