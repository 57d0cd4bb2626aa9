// SPDX-License-Identifier: Apache-2.0
// Microbenchmarks of the reader's hot path: the whole fill loop over a
// memory stream (bytes of document per second), and one small document
// through the loaded plug-in (documents per second).
#include "host/DocumentRunner.h"
#include "host/Host.h"
#include "host/MemoryStream.h"
#include "host/ReaderLibrary.h"
#include "tests/builders/PlainDocument.h"

#include <oa2/reader.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace oa2;

// Japanese text typical of documents: kanji, kana, ASCII, half-width
// katakana, lines of 30-80 characters, now and then an attribute or colour.
std::vector<uint8_t> TypicalDocument(size_t textBytes)
{
    using namespace testdoc;
    const std::vector<std::vector<uint8_t>> phrases = {
        Sjis("日本語の文章を読み取ります。"), Sjis("これはテストです、"), Sjis("ABC 123 "), Sjis("ｶﾀｶﾅ "),
        Sjis("漢字と仮名が混じった行"),       Sjis("東京都千代田区"),
    };
    std::vector<TextPiece> pieces;
    size_t total = 0, line = 0, seed = 1;
    while (total < textBytes) {
        seed = seed * 1103515245 + 12345;
        const std::vector<uint8_t> &phrase = phrases[(seed >> 16) % phrases.size()];
        pieces.push_back(phrase);
        total += phrase.size();
        line += phrase.size();
        if ((seed >> 8) % 23 == 0) {
            pieces.push_back(Attribute('r'));
            total += 3;
        }
        if (line >= 60 + (seed >> 20) % 100) {
            pieces.push_back(LineEnd());
            total += 2;
            line = 0;
        }
    }
    pieces.push_back(LineEnd());
    return PlainDocument().Text(pieces).Bytes();
}

const std::vector<uint8_t> &LargeDocument()
{
    static const std::vector<uint8_t> document = TypicalDocument(8 << 20);
    return document;
}

// The fill loop, through the reader linked in.
void BM_FillLoop(benchmark::State &state)
{
    const std::vector<uint8_t> &document = LargeDocument();
    std::vector<uint8_t> buffer(OA2_MIN_FILL_BUFFER);
    FormatInfo format{};
    std::strcpy(format.text, host::kPlainFormatText);
    for (auto _ : state) {
        host::Host hostServices;
        host::MemoryStream stream(document.data(), document.size());
        int32_t ok = 0;
        ReaderContext *context = oa2AllocateContext(nullptr, nullptr, &ok, hostServices.Services(), nullptr);
        oa2InitDoc(context, &format, nullptr, stream.Stream());
        int32_t count = 0, status = OA2_STATUS_MORE;
        size_t bytes = 0;
        while (status == OA2_STATUS_MORE && oa2FillBuffer(context, buffer.data(), &count, &status, nullptr) == 0)
            bytes += static_cast<size_t>(count);
        benchmark::DoNotOptimize(bytes);
        oa2FreeContext(context);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document.size()));
}
BENCHMARK(BM_FillLoop)->Unit(benchmark::kMillisecond);

// One small document through the plug-in as a host loads it.
void BM_SmallDocument(benchmark::State &state)
{
    static const std::vector<uint8_t> document = TypicalDocument(4000);
    std::string error;
    static auto library = host::ReaderLibrary::Open(OA2_READER_PATH, error);
    if (!library) {
        state.SkipWithError(error.c_str());
        return;
    }
    host::RunOptions options;
    options.askSummary = true;
    for (auto _ : state) {
        host::MemoryStream stream(document.data(), document.size());
        host::RunResult run = host::RunDocument(*library, stream.Stream(), options);
        benchmark::DoNotOptimize(run.output.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SmallDocument);

} // namespace

BENCHMARK_MAIN();
