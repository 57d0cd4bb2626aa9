// The checked call sequence of one document.
#include "fuzz/DocumentRun.h"

#include "fuzz/Finding.h"
#include "fuzz/FuzzHost.h"
#include "fuzz/InputHash.h"
#include "host/DocumentRunner.h"
#include "host/MemoryStream.h"
#include "host/TokenStreamCheck.h"

#include <oa2/reader.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace oa2::fuzz {

namespace {

// What the host leaves in a field the reader should have written.
constexpr int32_t kNotWritten = host::kNotWritten;
// Host-owned slots of the records the reader fills carry this byte.
constexpr uint8_t kHostMark = 0xA5;
// Fill buffer bytes before each call.
constexpr uint8_t kUnwritten = 0xEE;

// The share of inputs read twice on one context (one in this many).
constexpr uint64_t kReadTwiceEvery = 4;

// Every fill after the first runs one text step, which takes at least one
// byte of text; the allowance covers the steps that take none.
constexpr uint64_t kFillAllowance = 64;

// OA2_FUZZ_TRACE set: one line per run on standard error, for looking at
// what a seed or a finding does.
void Trace(const RunSettings &settings, const char *what, uint32_t fills)
{
    static const bool on = std::getenv("OA2_FUZZ_TRACE") != nullptr;
    if (on)
        std::fprintf(stderr, "oa2 fuzz: %s document, request %llu refused: %s after %u fills\n",
                     settings.compound ? "compound" : "plain", static_cast<unsigned long long>(settings.refuseRequest),
                     what, fills);
}

uint64_t FillBound(std::size_t size) { return 2 * uint64_t(size) + kFillAllowance; }

bool IsMarked(const void *slot)
{
    const auto *bytes = static_cast<const uint8_t *>(slot);
    for (std::size_t i = 0; i < sizeof(void *); ++i)
        if (bytes[i] != kHostMark)
            return false;
    return true;
}

// What one pass over the document gave: everything a second pass, after a
// second oa2InitDoc, must give again.
struct Pass {
    std::vector<uint8_t> output;  // every successful fill's bytes
    uint32_t fills = 0;           // calls made, a failing one included
    bool completed = false;
    std::u16string summary[3];    // slots 1, 2 and 3 after the read
};

class Run {
public:
    explicit Run(const RunSettings &settings)
        : settings_(settings), host_(settings.library), stream_(settings.data, settings.size),
          buffer_(new uint8_t[OA2_MIN_FILL_BUFFER])
    {
        if (settings.refuseRequest)
            host_.Allocations().FailRequest(settings.refuseRequest);
    }

    RunOutcome Go();

private:
    bool Refusing() const { return settings_.refuseRequest != 0; }
    bool Bind(ReaderContext *context, const FormatInfo &format);
    Pass FillAll(ReaderContext *context);
    void CheckStaysFailed(ReaderContext *context, uint32_t index);
    void ReadSummary(ReaderContext *context, Pass &pass);
    std::u16string SummaryText(const uint16_t *text, int slot);
    static void Compare(const Pass &first, const Pass &second);
    static uint32_t Object(void *run, int32_t kind, const ShadingRecord *record);

    const RunSettings &settings_;
    FuzzHost host_;
    host::MemoryStream stream_;
    std::unique_ptr<uint8_t[]> buffer_; // exactly OA2_MIN_FILL_BUFFER bytes
    uint32_t objects_ = 0;              // shadings reported in this pass
    RunOutcome outcome_;
};

// The object callback: the record's contract checked; the reference counts
// the shadings of the pass, so that a second pass gives the same ones.
uint32_t Run::Object(void *run, int32_t kind, const ShadingRecord *record)
{
    OA2_FUZZ_CHECK(kind == OA2_OBJECT_SHADING, "object callback with kind %d", kind);
    OA2_FUZZ_CHECK(record, "object callback without a record");
    OA2_FUZZ_CHECK(record->foreground >> 24 == 0 && record->background >> 24 == 0,
                   "shading colours 0x%08X and 0x%08X are not 0x00BBGGRR", record->foreground, record->background);
    return ++static_cast<Run *>(run)->objects_;
}

RunOutcome Run::Go()
{
    if (settings_.onStream)
        settings_.onStream(stream_.Stream());
    int32_t success = kNotWritten;
    ReaderContext *context = oa2AllocateContext(this, Object, &success, host_.Services(), nullptr);
    if (!context) {
        OA2_FUZZ_CHECK(Refusing(), "oa2AllocateContext gave no context, nothing refused");
        OA2_FUZZ_CHECK(success == 0, "oa2AllocateContext gave no context with success flag %d", success);
    } else {
        OA2_FUZZ_CHECK(success == 1, "oa2AllocateContext gave a context with success flag %d", success);
        FormatInfo format;
        std::memset(format.hostBytes, kHostMark, sizeof format.hostBytes);
        std::memset(format.text, 0, sizeof format.text);
        const char *text = settings_.compound ? host::kCompoundFormatText : host::kPlainFormatText;
        std::memcpy(format.text, text, std::strlen(text));
        if (Bind(context, format)) {
            const Pass first = FillAll(context);
            outcome_.completed = first.completed;
            // A second binding starts the document afresh.
            if (settings_.readTwice && !Refusing() && Bind(context, format))
                Compare(first, FillAll(context));
        }
        const int32_t freed = oa2FreeContext(context);
        OA2_FUZZ_CHECK(freed == OA2_RESULT_OK, "oa2FreeContext returned %d", freed);
    }
    host_.CheckClean(Refusing() ? "after oa2FreeContext, one request refused" : "after oa2FreeContext");
    outcome_.requests = host_.Allocations().Requests();
    return outcome_;
}

bool Run::Bind(ReaderContext *context, const FormatInfo &format)
{
    const int32_t init = oa2InitDoc(context, &format, nullptr, stream_.Stream());
    if (init == OA2_RESULT_OK)
        return true;
    OA2_FUZZ_CHECK(init == OA2_RESULT_NO_DRIVER && Refusing(), "oa2InitDoc returned %d", init);
    return false;
}

Pass Run::FillAll(ReaderContext *context)
{
    Pass pass;
    objects_ = 0;
    host::TokenStreamChecker streamCheck;
    const uint64_t bound = FillBound(settings_.size);
    for (uint32_t index = 1;; ++index) {
        OA2_FUZZ_CHECK(index <= bound, "no completion after %llu fill calls", static_cast<unsigned long long>(bound));
        // Known bytes, so that a byte count covering bytes the reader did
        // not write decodes the same way every time.
        std::memset(buffer_.get(), kUnwritten, OA2_MIN_FILL_BUFFER);
        host::FillCall call;
        call.index = index;
        call.offset = pass.output.size();
        call.result = oa2FillBuffer(context, buffer_.get(), &call.byteCount, &call.status, nullptr);
        pass.fills = index;
        if (call.result == OA2_RESULT_FAILED) {
            OA2_FUZZ_CHECK(host_.Allocations().ErrorCode() == OA2_RESULT_FAILED,
                           "fill %u failed but the host's error code is %d", index,
                           host_.Allocations().ErrorCode());
            CheckStaysFailed(context, index);
            Trace(settings_, "failed", index);
            return pass;
        }
        OA2_FUZZ_CHECK(call.result == OA2_RESULT_OK, "fill %u returned %d", index, call.result);
        OA2_FUZZ_CHECK(call.byteCount >= 0 && call.byteCount <= OA2_MIN_FILL_BUFFER,
                       "fill %u reported byte count %d, outside 0..%d", index, call.byteCount,
                       int(OA2_MIN_FILL_BUFFER));
        OA2_FUZZ_CHECK(call.status == OA2_STATUS_MORE || call.status == OA2_STATUS_COMPLETE,
                       "fill %u reported status %d", index, call.status);

        // The stream check runs the host's strict token decoder over the
        // fill and reports what it refuses among its own problems.
        const std::size_t count = std::size_t(call.byteCount);
        streamCheck.Fill(call, buffer_.get(), count);
        OA2_FUZZ_CHECK(streamCheck.WellFormed(), "fill %u: token stream: %s", index,
                       streamCheck.Problems().front().c_str());
        pass.output.insert(pass.output.end(), buffer_.get(), buffer_.get() + count);

        if (index == 1)
            ReadSummary(context, pass);
        if (call.status == OA2_STATUS_COMPLETE) {
            streamCheck.End(true);
            OA2_FUZZ_CHECK(streamCheck.WellFormed(), "token stream at its end: %s",
                           streamCheck.Problems().front().c_str());
            pass.completed = true;
            Trace(settings_, "completed", index);
            return pass;
        }
    }
}

// A document that failed stays failed: the next fill fails too, without
// touching the input stream.
void Run::CheckStaysFailed(ReaderContext *context, uint32_t index)
{
    const host::StreamCounts before = stream_.Counts();
    int32_t byteCount = kNotWritten;
    int32_t status = kNotWritten;
    const int32_t again = oa2FillBuffer(context, buffer_.get(), &byteCount, &status, nullptr);
    OA2_FUZZ_CHECK(again == OA2_RESULT_FAILED, "a fill after failed fill %u returned %d", index, again);
    const host::StreamCounts after = stream_.Counts();
    OA2_FUZZ_CHECK(after.reads == before.reads && after.seeks == before.seeks,
                   "a fill after failed fill %u used the input stream", index);
}

void Run::ReadSummary(ReaderContext *context, Pass &pass)
{
    SummaryRecord record;
    std::memset(&record, 0, sizeof record);
    std::memset(&record.hostSlot0, kHostMark, sizeof record.hostSlot0);
    std::memset(&record.spareText, kHostMark, sizeof record.spareText);

    const int32_t read = oa2GetSummaryInfo(context, &record, 0);
    if (read == OA2_RESULT_OK) {
        OA2_FUZZ_CHECK(!record.spareText, "summary slot 4 is set after the read");
        pass.summary[0] = SummaryText(record.headerText, 1);
        pass.summary[1] = SummaryText(record.summaryText80, 2);
        pass.summary[2] = SummaryText(record.summaryText30, 3);
    } else {
        OA2_FUZZ_CHECK(read == OA2_RESULT_NO_MEMORY && Refusing(), "summary read returned %d", read);
        OA2_FUZZ_CHECK(!record.headerText && !record.summaryText80 && !record.summaryText30,
                       "a failed summary read left text slots set");
    }
    // A failed read may leave slot 4 as the host set it; the release would
    // hand that to the host's free.
    if (IsMarked(&record.spareText))
        record.spareText = nullptr;
    const int32_t released = oa2GetSummaryInfo(context, &record, 1);
    OA2_FUZZ_CHECK(released == OA2_RESULT_OK, "summary release returned %d", released);
    OA2_FUZZ_CHECK(!record.headerText && !record.summaryText80 && !record.summaryText30 && !record.spareText,
                   "the summary release left slots set");
    OA2_FUZZ_CHECK(IsMarked(&record.hostSlot0), "summary slot 0 was written");
}

std::u16string Run::SummaryText(const uint16_t *text, int slot)
{
    OA2_FUZZ_CHECK(text, "summary slot %d is null after the read", slot);
    const auto size = host_.Allocations().BlockSize(text);
    OA2_FUZZ_CHECK(size, "summary slot %d is not a block from the host's allocator", slot);
    const std::size_t units = *size / 2;
    std::size_t length = 0;
    while (length < units && text[length] != 0)
        ++length;
    OA2_FUZZ_CHECK(length < units, "summary slot %d has no terminator within its %zu-byte block", slot, *size);
    return std::u16string(text, text + length);
}

void Run::Compare(const Pass &first, const Pass &second)
{
    OA2_FUZZ_CHECK(first.completed == second.completed && first.fills == second.fills,
                   "read again, the document %s after %u fills; the first time it %s after %u",
                   second.completed ? "completed" : "failed", second.fills, first.completed ? "completed" : "failed",
                   first.fills);
    const std::size_t common = std::min(first.output.size(), second.output.size());
    std::size_t at = 0;
    while (at < common && first.output[at] == second.output[at])
        ++at;
    OA2_FUZZ_CHECK(at == first.output.size() && at == second.output.size(),
                   "read again, the output differs from byte %zu on (%zu bytes, the first time %zu)", at,
                   second.output.size(), first.output.size());
    for (int slot = 0; slot < 3; ++slot)
        OA2_FUZZ_CHECK(first.summary[slot] == second.summary[slot], "read again, summary slot %d differs", slot + 1);
}

} // namespace

RunOutcome RunDocument(const RunSettings &settings) { return Run(settings).Go(); }

void FuzzDocument(RunSettings settings)
{
    const uint64_t hash = InputHash(settings.data, settings.size);
    settings.refuseRequest = 0;
    settings.readTwice = hash % kReadTwiceEvery == 0;
    const RunOutcome first = RunDocument(settings);
    if (first.requests == 0)
        return;
    settings.readTwice = false;
    settings.refuseRequest = 1 + hash % first.requests;
    RunDocument(settings);
}

} // namespace oa2::fuzz
