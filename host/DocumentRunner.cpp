// SPDX-License-Identifier: Apache-2.0
// The host's call sequence for one document and the checks around each
// call.
#include "host/DocumentRunner.h"

#include "host/ReaderLibrary.h"
#include "host/ShadingCollector.h"
#include "host/TokenStreamCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace oa2::host {

namespace {

// Host-owned slots of the records the reader fills are set to this byte,
// so that a write the reader must not make shows.
constexpr uint8_t kHostMarkByte = 0xA5;
// Buffer bytes not yet written by the reader.
constexpr uint8_t kUnwrittenByte = 0xEE;

// The step 0x3B is odd, so the pattern repeats only after 256 bytes and neighbours differ: 0x91,
// 0xCC, 0x07 and so on. A run of one repeated byte therefore cannot match two guard bytes in a
// row.
uint8_t GuardByte(std::size_t i)
{
    return uint8_t(0x91 + i * 0x3B);
}

// The bytes the guard zone after the fill buffer holds.
const std::vector<uint8_t> &GuardPattern()
{
    // Built on the first call and shared from then on; the returned reference stays valid, so each
    // fill can compare against it without building it again.
    static const std::vector<uint8_t> pattern = [] {
        std::vector<uint8_t> bytes(kFillGuardBytes);
        for (std::size_t i = 0; i < kFillGuardBytes; ++i)
            bytes[i] = GuardByte(i);
        return bytes;
    }();
    return pattern;
}

// Whether p[0..size) all still hold the unwritten mark.
bool Unwritten(const uint8_t *p, std::size_t size)
{
    // Comparing the range with itself shifted by one proves that each byte equals the next, and
    // p[0] fixes which value that is. EE EE 00 compares EE EE with EE 00 and fails. The test for
    // size 0 keeps p[0] from being read and size - 1 from wrapping.
    return size == 0 || (p[0] == kUnwrittenByte && std::memcmp(p, p + 1, size - 1) == 0);
}

// Takes the address of a pointer-sized slot and looks at its raw bytes, so a marked slot is
// recognised without using its content as a pointer.
bool IsMarked(const void *slot)
{
    const auto *bytes = static_cast<const uint8_t *>(slot);
    return std::all_of(bytes, bytes + sizeof(void *), [](uint8_t b) { return b == kHostMarkByte; });
}

// The reader's entry slots of ReaderInterface, in the order it writes them.
struct EntrySlot {
    // Counts pointer-sized slots from the start of ReaderInterface, as Slots() indexes them.
    std::size_t index;
    const char *name;
};
// GetInterface stops at the first empty slot in this order, so the order also decides which name
// its message gives.
constexpr EntrySlot kEntrySlots[] = {
    {0, "oa2AllocateContext"}, {1, "oa2FreeContext"}, {2, "oa2InitDoc"},
    {3, "oa2FillBuffer"},      {9, "oa2UNICharSet"},  {5, "oa2GetSummaryInfo"},
};
// Together with the entry slots these cover 0 to 9. They must still hold the host mark after the
// call; a write here only warns, while an empty entry slot ends the run.
constexpr std::size_t kHostInterfaceSlots[] = {4, 6, 7, 8};

// Views the table as an array of pointers. The slot numbers above hold only while ReaderInterface
// is a plain sequence of pointer-sized members.
void *const *Slots(const ReaderInterface &table)
{
    return reinterpret_cast<void *const *>(&table);
}

std::string Hex32(uint32_t value)
{
    // Two characters for "0x", eight digits and the terminator make 11.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// What one reading of the document gave, which a second reading on the
// same context must give again.
struct Reading {
    // Each field has a namesake in RunResult, and SwapReading exchanges them one by one; a field
    // added here needs a line there too.
    RunError error = RunError::None;
    std::string message;
    bool complete = false;
    bool stopped = false;
    std::vector<FillCall> fills;
    // Counted apart from fills, which holds only the latest call when the output is streamed.
    uint64_t fillCalls = 0;
    uint64_t outputBytes = 0;
    std::vector<uint8_t> output;
    // Stays empty when no summary was asked for or the first fill failed; Compare then skips the
    // summary texts.
    std::optional<SummaryTexts> summary;
};

// Frees the context on every way out, exceptions included.
class ContextGuard {
public:
    ContextGuard(Oa2FreeContextFn freeContext, ReaderContext *context) : freeContext_(freeContext), context_(context) {}
    ~ContextGuard() { Release(); }
    ContextGuard(const ContextGuard &) = delete;
    ContextGuard &operator=(const ContextGuard &) = delete;
    // Clears the pointer before the call, so the destructor does nothing after an explicit Release
    // and the context is freed at most once. With no context the answer is 0.
    int32_t Release()
    {
        ReaderContext *context = context_;
        context_ = nullptr;
        return context ? freeContext_(context) : 0;
    }

private:
    Oa2FreeContextFn freeContext_;
    ReaderContext *context_;
};

// Carries one document through one run. Entries and options are held by reference and must outlive
// it, the reader holds this object's address for its callbacks, and Run moves the result out, so
// an object serves for a single Run.
class Runner {
public:
    Runner(const ReaderEntryPoints &entries, const LibraryLoader *loader, InputStream *stream,
           const RunOptions &options)
        : entries_(entries), stream_(stream), options_(options), host_(loader)
    {
    }

    RunResult Run();

private:
    // Returns false so that a step can end with "return Fail(...)". It overwrites an earlier
    // error, which is why ReadAgain puts the first reading aside before it starts the second.
    bool Fail(RunError error, std::string message)
    {
        result_.error = error;
        result_.message = std::move(message);
        return false;
    }
    void Warn(std::string warning) { result_.warnings.push_back(std::move(warning)); }
    void Breach(std::string breach) { result_.breaches.push_back(std::move(breach)); }
    bool Strict() const { return options_.checks.results; }
    // When true, each fill is handed on and neither the output nor the list of earlier fills is
    // kept in the result.
    bool Streaming() const { return options_.receiver || options_.onFill; }
    // Once the host has refused a request, some failures are a proper answer by the reader, and
    // the checks that ask this let them pass.
    bool Refused() const { return host_.FailedRequests() > 0; }

    bool GetInterface();
    void CheckAllocation(const ReaderContext *context, int32_t success);
    bool Bind(ReaderContext *context, const FormatInfo &format);
    bool FillAll(ReaderContext *context);
    bool FillOnce(ReaderContext *context, uint32_t index, bool &done);
    void CheckFailedFill(ReaderContext *context, const FillCall &call);
    void HandOverShadings();
    void CheckStream(const FillCall &call, const uint8_t *bytes, std::size_t size, bool done);
    void AskSummary(ReaderContext *context);
    void CheckSummary(const SummaryTexts &summary);
    void ReadAgain(ReaderContext *context, const FormatInfo &format);
    void SwapReading(Reading &reading);
    void Compare(const Reading &first, const Reading &second, const std::vector<ShadingRecord> &shadings);
    static uint32_t Object(void *runner, int32_t kind, const ShadingRecord *record);
    void ReadSummaryText(const uint16_t *text, int slot, std::u16string &out, SummaryTexts &summary);
    void CollectHostState();

    const ReaderEntryPoints &entries_;
    InputStream *stream_;
    const RunOptions &options_;
    Host host_;
    ShadingCollector shadings_;
    ShadingCollector *collector_ = &shadings_; // that of the reading under way
    std::optional<TokenStreamChecker> streamCheck_;
    ReaderInterface table_{};
    std::unique_ptr<uint8_t[]> buffer_; // the fill buffer and its guard zone
    // The first bytes of the fill buffer that may differ from the unwritten
    // mark: the last fill's count and, when it wrote past that, the rest.
    std::size_t dirty_ = 0;
    std::size_t produced_ = 0; // bytes of all successful fills so far
    RunResult result_;
};

// Failures before the allocation return at once. From the allocation on, success and failure alike
// pass through freeing the context and collecting the host's state, so the result then always
// tells what the reader left behind.
RunResult Runner::Run()
{
    if (!stream_) {
        Fail(RunError::NoStream, "no input stream");
        return std::move(result_);
    }
    // A text given in the options wins over the detected one. Detection reads the stream's first
    // bytes and puts it back at 0 for the reader.
    result_.formatText = options_.formatText ? *options_.formatText : FormatTextOf(LayoutOf(stream_));
    // The size limit includes the terminator, hence >= and the "- 1" in the message.
    if (result_.formatText.size() >= OA2_FORMAT_TEXT_SIZE) {
        Fail(RunError::BadFormatText, "format text of " + std::to_string(result_.formatText.size()) +
                                          " bytes; at most " + std::to_string(OA2_FORMAT_TEXT_SIZE - 1) + " fit");
        return std::move(result_);
    }
    if (!GetInterface())
        return std::move(result_);

    // Preset so that a reader that leaves the value alone can be told from one that writes it.
    // This call is made without a context.
    result_.charSetOut = kNotWritten;
    result_.charSet = table_.uniCharSet(nullptr, &result_.charSetOut);

    // Runs before the allocation, so that what it sets up on the host already applies to the
    // context's first requests.
    if (options_.prepareHost)
        options_.prepareHost(host_);
    // A receiver gets each record with its fill; only a second reading,
    // which compares them all, needs them kept.
    if (options_.receiver)
        shadings_.HandOver(options_.checks.readTwice);

    // The runner's own address goes along as the callback argument, and Object casts it back. The
    // flag is preset to tell "unwritten" from a real 0.
    int32_t success = kNotWritten;
    ReaderContext *context = table_.allocateContext(this, Object, &success, host_.Services(), nullptr);
    ContextGuard guard(table_.freeContext, context);
    if (Strict())
        CheckAllocation(context, success);
    // A context that comes without the flag 1 counts as a failure and is not used, but the guard
    // still frees it.
    if (!context || success != 1) {
        Fail(RunError::AllocateFailed, std::string("oa2AllocateContext gave ") +
                                           (context ? "a context" : "no context") + " with success flag " +
                                           (success == kNotWritten ? "unwritten" : std::to_string(success)));
    } else {
        FormatInfo format;
        // The host's bytes carry the mark. The text area is zeroed before the copy, and since the
        // length was checked above, at least one zero stays behind the text as its terminator.
        std::memset(format.hostBytes, kHostMarkByte, sizeof format.hostBytes);
        std::memset(format.text, 0, sizeof format.text);
        std::memcpy(format.text, result_.formatText.data(), result_.formatText.size());
        if (Bind(context, format)) {
            FillAll(context);
            // A failed first reading is repeated as well, so that Compare can tell whether it
            // fails the same way. After a refused request the two readings need not agree, so none
            // is made.
            if (options_.checks.readTwice && !Refused())
                ReadAgain(context, format);
        }
    }
    // Freed here rather than left to the destructor, because the result of the call is needed.
    result_.freeResult = guard.Release();
    if (result_.freeResult != OA2_RESULT_OK) {
        Warn("oa2FreeContext returned " + std::to_string(result_.freeResult));
        if (Strict())
            Breach(result_.warnings.back());
    }
    // Must follow the free: only then do the live block and byte counts show what the reader did
    // not give back.
    CollectHostState();
    return std::move(result_);
}

bool Runner::GetInterface()
{
    // With every slot marked beforehand, a slot the reader skipped differs both from one it set to
    // null and from one it filled.
    std::memset(&table_, kHostMarkByte, sizeof table_);
    entries_.getReaderInterface(&table_);
    for (const EntrySlot &slot : kEntrySlots) {
        void *const value = Slots(table_)[slot.index];
        if (!value || IsMarked(&Slots(table_)[slot.index]))
            return Fail(RunError::IncompleteInterface,
                        "oa2GetReaderInterface left slot " + std::to_string(slot.index) + " (" + slot.name + ") empty");
    }
    for (std::size_t index : kHostInterfaceSlots)
        if (!IsMarked(&Slots(table_)[index]))
            Warn("oa2GetReaderInterface wrote host slot " + std::to_string(index));
    return true;
}

// No context is the answer to a refused request only, with the success
// flag 0; a context comes with the flag 1.
void Runner::CheckAllocation(const ReaderContext *context, int32_t success)
{
    if (!context && !Refused())
        Breach("oa2AllocateContext gave no context, nothing refused");
    if (!context && success != 0)
        Breach("oa2AllocateContext gave no context with success flag " + std::to_string(success));
    if (context && success != 1)
        Breach("oa2AllocateContext gave a context with success flag " + std::to_string(success));
}

bool Runner::Bind(ReaderContext *context, const FormatInfo &format)
{
    result_.initResult = table_.initDoc(context, &format, nullptr, stream_);
    if (result_.initResult == OA2_RESULT_OK)
        return true;
    // OA2_RESULT_NO_DRIVER is excused only when the host refused a request. Excused or not, the
    // run still ends with InitFailed.
    if (Strict() && !(result_.initResult == OA2_RESULT_NO_DRIVER && Refused()))
        Breach("oa2InitDoc returned " + std::to_string(result_.initResult));
    return Fail(RunError::InitFailed, "oa2InitDoc failed with result " + std::to_string(result_.initResult));
}

bool Runner::FillAll(ReaderContext *context)
{
    // With exactFillBuffer the allocation ends where the body ends, and FillOnce neither writes
    // nor compares a guard.
    const std::size_t guard = options_.exactFillBuffer ? 0 : kFillGuardBytes;
    // Left unset here: the first fill marks the body and sets the guard.
    buffer_.reset(new uint8_t[std::size_t(OA2_MIN_FILL_BUFFER) + guard]);
    // The new memory is uninitialised, so the whole body counts as dirty and the first fill marks
    // all of it.
    dirty_ = OA2_MIN_FILL_BUFFER;
    // Made anew for each reading, so a second reading does not inherit the state of the first.
    if (options_.checks.tokenStream)
        streamCheck_.emplace();
    // The limit ends a run whose reader never reports completion. With a limit of 3, calls 1 to 3
    // are made and the fourth round fails.
    for (uint64_t index = 1;; ++index) {
        if (index > options_.maxFillCalls)
            return Fail(RunError::TooManyFills,
                        "no completion after " + std::to_string(options_.maxFillCalls) + " fill calls");
        bool done = false;
        if (!FillOnce(context, uint32_t(index), done))
            return false;
        if (done)
            return true;
    }
}

// Makes one fill call and checks it in a fixed order: guard, result, byte count, status. Only a
// fill that passes all four is counted and handed on. False ends the reading as failed; done ends
// it without an error.
bool Runner::FillOnce(ReaderContext *context, uint32_t index, bool &done)
{
    uint8_t *const body = buffer_.get();
    uint8_t *const guard = body + OA2_MIN_FILL_BUFFER;
    // Every body byte holds the unwritten mark before the call, so that
    // bytes a fill reports without writing never show an earlier fill's.
    std::memset(body, kUnwrittenByte, dirty_);
    // The guard is written once; a call that changes it ends the run.
    const std::vector<uint8_t> &pattern = GuardPattern();
    const bool guarded = !options_.exactFillBuffer;
    if (index == 1 && guarded)
        std::memcpy(guard, pattern.data(), kFillGuardBytes);

    FillCall call;
    call.index = index;
    // The position of this fill in the whole output: after fills of 100 and 50 bytes the third has
    // offset 150.
    call.offset = produced_;
    call.result = table_.fillBuffer(context, body, &call.byteCount, &call.status, nullptr);
    // A count outside the buffer is taken as 0 here, so that the next line examines the whole
    // body; the count itself is rejected further down.
    const std::size_t reported =
        call.byteCount >= 0 && call.byteCount <= OA2_MIN_FILL_BUFFER ? std::size_t(call.byteCount) : 0;
    const std::size_t size = OA2_MIN_FILL_BUFFER;
    // Saves marking the whole body each time. If 100 bytes are reported and the rest still holds
    // the mark, the next call marks only 100; if anything was written beyond them, it marks
    // everything.
    dirty_ = Unwritten(body + reported, size - reported) ? reported : size;
    if (Streaming())
        result_.fills.clear();
    result_.fills.push_back(call);
    result_.fillCalls = index;
    auto which = [index] { return "fill call " + std::to_string(index); };

    // Tested before the result, so that an overrun is reported even when the call also failed.
    if (guarded && std::memcmp(guard, pattern.data(), kFillGuardBytes) != 0) {
        const auto changed = std::mismatch(pattern.begin(), pattern.end(), guard).first - pattern.begin();
        return Fail(RunError::BufferOverrun, which() + " wrote past the " + std::to_string(OA2_MIN_FILL_BUFFER) +
                                                 "-byte buffer (guard byte +" + std::to_string(changed) + " changed)");
    }
    if (call.result != OA2_RESULT_OK) {
        if (call.byteCount != kNotWritten || call.status != kNotWritten)
            Warn(which() + " failed but wrote its byte count or status");
        // A failing fill is expected to leave OA2_RESULT_FAILED as the host's error code. Anything
        // else warns, and is a breach as well under strict checks.
        if (host_.ErrorCode() != OA2_RESULT_FAILED) {
            Warn(which() + " failed but the host's error code is " + std::to_string(host_.ErrorCode()));
            if (Strict())
                Breach(result_.warnings.back());
        }
        CheckFailedFill(context, call);
        return Fail(RunError::FillFailed, which() + " failed with result " + std::to_string(call.result));
    }
    // Must come before the conversion to size_t below, where a negative count would turn into a
    // huge one.
    if (call.byteCount < 0 || call.byteCount > OA2_MIN_FILL_BUFFER)
        return Fail(RunError::BadFillReport,
                    which() + " reported byte count " +
                        (call.byteCount == kNotWritten ? std::string("unwritten") : std::to_string(call.byteCount)) +
                        ", outside 0.." + std::to_string(OA2_MIN_FILL_BUFFER));
    if (call.status != OA2_STATUS_MORE && call.status != OA2_STATUS_COMPLETE)
        return Fail(RunError::BadFillReport,
                    which() + " reported status " +
                        (call.status == kNotWritten ? std::string("unwritten") : std::to_string(call.status)) +
                        ", neither 1 nor 100");

    const std::size_t count = std::size_t(call.byteCount);
    produced_ += count;
    result_.outputBytes = produced_;
    done = call.status == OA2_STATUS_COMPLETE;
    result_.complete = done;
    if (streamCheck_)
        CheckStream(call, body, count, done);
    // The summary is asked for after the first fill, as the reader expects,
    // and reaches a receiver before that fill's tokens, so that a writer
    // that wants it first needs no run of its own for it.
    if (index == 1 && options_.askSummary) {
        // Sets result_.summary even when the read fails, so the dereference below holds.
        AskSummary(context);
        if (options_.receiver)
            options_.receiver->Summary(*result_.summary);
    }
    if (Streaming()) {
        if (options_.receiver)
            HandOverShadings();
        // A receiver takes precedence over onFill. An answer of false ends the reading, but counts
        // as stopped only when the document was not complete with this fill anyway.
        if (!(options_.receiver ? options_.receiver->Fill(call, body, count) : options_.onFill(call, body, count))) {
            result_.stopped = !done;
            done = true;
        }
    } else {
        result_.output.insert(result_.output.end(), body, body + count);
    }
    return true;
}

// The records reported during the fill go to the receiver before its
// tokens, which name them.
void Runner::HandOverShadings()
{
    // In a second reading the records go to another collector, so there is nothing here to hand
    // over.
    if (collector_ != &shadings_)
        return;
    const std::vector<ShadingRecord> &pending = shadings_.Pending();
    if (pending.empty())
        return;
    // References run on without gaps over the pending records: with a first reference of 5, three
    // records are handed over as 5, 6 and 7.
    const uint32_t first = shadings_.FirstPendingReference();
    for (std::size_t i = 0; i < pending.size(); ++i)
        options_.receiver->Shading(first + uint32_t(i), pending[i]);
    shadings_.ClearPending();
}

// A failing fill gives the failure result, and the next one fails again
// without touching the stream.
void Runner::CheckFailedFill(ReaderContext *context, const FillCall &call)
{
    const std::string which = "fill call " + std::to_string(call.index);
    if (Strict() && call.result != OA2_RESULT_FAILED)
        Breach(which + " returned " + std::to_string(call.result));
    // Points at counts that keep changing while the stream is used; null switches the check off.
    const StreamCounts *counts = options_.checks.staysFailed;
    if (!counts)
        return;
    // A copy, since the counts behind the pointer move on if the next call touches the stream.
    const StreamCounts before = *counts;
    int32_t byteCount = kNotWritten;
    int32_t status = kNotWritten;
    // Calls the reader directly instead of through FillOnce, so the extra call adds no entry to
    // the result's fills.
    const int32_t again = table_.fillBuffer(context, buffer_.get(), &byteCount, &status, nullptr);
    if (again != OA2_RESULT_FAILED)
        Breach("a fill after failed " + which + " returned " + std::to_string(again));
    if (counts->reads != before.reads || counts->seeks != before.seeks)
        Breach("a fill after failed " + which + " used the input stream");
}

// The first problem of the token stream is a breach; the rest follow from
// it as often as not.
void Runner::CheckStream(const FillCall &call, const uint8_t *bytes, std::size_t size, bool done)
{
    // Taken before the fill is fed in, so that only the step from well-formed to not well-formed
    // is reported.
    const bool clean = streamCheck_->WellFormed();
    streamCheck_->Fill(call, bytes, size);
    if (clean && !streamCheck_->WellFormed())
        Breach("fill call " + std::to_string(call.index) + ": token stream: " + streamCheck_->Problems().front());
    // The end check makes sense only once the completing fill is in and no problem was found
    // before.
    if (!done || !streamCheck_->WellFormed())
        return;
    streamCheck_->End(true);
    if (!streamCheck_->WellFormed())
        Breach("token stream at its end: " + streamCheck_->Problems().front());
}

// Turns what AskSummary noted into breaches. Lack of memory excuses the read after a refused
// request, but nothing excuses a failing release.
void Runner::CheckSummary(const SummaryTexts &summary)
{
    if (summary.result != OA2_RESULT_OK && !(summary.result == OA2_RESULT_NO_MEMORY && Refused()))
        Breach("summary read returned " + std::to_string(summary.result));
    if (summary.releaseResult != OA2_RESULT_OK)
        Breach("summary release returned " + std::to_string(summary.releaseResult));
    for (const std::string &problem : summary.problems)
        Breach("summary: " + problem);
}

// Static because the reader calls it through a plain function pointer; runner is the address Run
// passed to oa2AllocateContext.
uint32_t Runner::Object(void *runner, int32_t kind, const ShadingRecord *record)
{
    Runner &self = *static_cast<Runner *>(runner);
    // The top byte of a colour must be 0: 0x00FF0000 passes, 0x01FF0000 is a breach.
    if (self.Strict()) {
        if (kind != OA2_OBJECT_SHADING)
            self.Breach("object callback with kind " + std::to_string(kind));
        else if (!record)
            self.Breach("object callback without a record");
        else if (record->foreground >> 24 != 0 || record->background >> 24 != 0)
            self.Breach("shading colours " + Hex32(record->foreground) + " and " + Hex32(record->background) +
                        " are not 0x00BBGGRR");
    }
    // Forwarded even after a breach, to the collector of the reading under way; its answer goes
    // back to the reader.
    return ShadingCollector::Callback()(self.collector_->CallbackContext(), kind, record);
}

// Trades the reading in the result for reading, an empty one to start a
// second reading with, or the first one back.
void Runner::SwapReading(Reading &reading)
{
    // Warnings and breaches are not exchanged, so those of a second reading join the first one's
    // in the result.
    std::swap(reading.error, result_.error);
    std::swap(reading.message, result_.message);
    std::swap(reading.complete, result_.complete);
    std::swap(reading.stopped, result_.stopped);
    std::swap(reading.fills, result_.fills);
    std::swap(reading.fillCalls, result_.fillCalls);
    std::swap(reading.outputBytes, result_.outputBytes);
    std::swap(reading.output, result_.output);
    std::swap(reading.summary, result_.summary);
}

// A second binding starts the document afresh; the result keeps the first
// reading, the second one only compared with it.
void Runner::ReadAgain(ReaderContext *context, const FormatInfo &format)
{
    Reading first;
    SwapReading(first);
    // Offsets and the output size of the second reading start from 0 again.
    produced_ = 0;
    ShadingCollector again;
    // From here on Object reports into the local collector, which leaves the first reading's
    // records untouched for Compare.
    collector_ = &again;
    if (Bind(context, format)) {
        FillAll(context);
        Reading second;
        SwapReading(second);
        // The second reading has been swapped out of the result by now, so the breaches Compare
        // adds stand beside an empty reading until the first one returns below.
        Compare(first, second, again.Records());
    } else {
        Breach("bound again, " + result_.message);
    }
    // The local collector is gone when this method returns, so the pointer must lead back to the
    // member.
    collector_ = &shadings_;
    SwapReading(first);
}

void Runner::Compare(const Reading &first, const Reading &second, const std::vector<ShadingRecord> &shadings)
{
    auto ended = [](const Reading &reading) {
        return std::string(reading.complete ? "completed" : "failed") + " after " + std::to_string(reading.fillCalls) +
               " fills";
    };
    if (first.complete != second.complete || first.fillCalls != second.fillCalls)
        Breach("read again, the document " + ended(second) + "; the first time it " + ended(first));
    // Only the common length can be compared byte by byte. If 100 bytes equal the start of 120,
    // the mismatch position is 100, which is not the second size, and the difference is reported
    // from byte 100 on.
    const std::size_t common = std::min(first.output.size(), second.output.size());
    const std::size_t at = std::size_t(
        std::mismatch(first.output.begin(), first.output.begin() + std::ptrdiff_t(common), second.output.begin())
            .first -
        first.output.begin());
    if (at != first.output.size() || at != second.output.size())
        Breach("read again, the output differs from byte " + std::to_string(at) + " on (" +
               std::to_string(second.output.size()) + " bytes, the first time " + std::to_string(first.output.size()) +
               ")");
    const auto texts = [](const std::optional<SummaryTexts> &summary) {
        return summary
                   ? std::vector<std::u16string>{summary->headerText, summary->summaryText80, summary->summaryText30}
                   : std::vector<std::u16string>{};
    };
    const std::vector<std::u16string> firstTexts = texts(first.summary);
    const std::vector<std::u16string> secondTexts = texts(second.summary);
    for (std::size_t slot = 0; slot < std::min(firstTexts.size(), secondTexts.size()); ++slot)
        if (firstTexts[slot] != secondTexts[slot])
            Breach("read again, summary slot " + std::to_string(slot + 1) + " differs");
    const std::vector<ShadingRecord> &before = shadings_.Records();
    // The sizes are compared first, because std::equal takes its length from the first range
    // alone. Order counts, and records must agree in every byte.
    const bool sameShadings =
        before.size() == shadings.size() &&
        std::equal(before.begin(), before.end(), shadings.begin(),
                   [](const ShadingRecord &a, const ShadingRecord &b) { return std::memcmp(&a, &b, sizeof a) == 0; });
    if (!sameShadings)
        Breach("read again, the shading records differ");
}

// Uses one entry point twice on the same record: last argument 0 reads the texts, 1 releases them.
// The problems found on the way are gathered in summary and become breaches only under strict
// checks.
void Runner::AskSummary(ReaderContext *context)
{
    SummaryTexts summary;
    SummaryRecord record;
    std::memset(&record, 0, sizeof record);
    std::memset(&record.hostSlot0, kHostMarkByte, sizeof record.hostSlot0);
    std::memset(&record.spareText, kHostMarkByte, sizeof record.spareText);

    summary.result = table_.getSummaryInfo(context, &record, 0);
    if (summary.result == OA2_RESULT_OK) {
        if (record.spareText)
            summary.problems.push_back("slot 4 is not null after the read");
        // The texts are copied out now, since the release below gives their blocks back.
        ReadSummaryText(record.headerText, 1, summary.headerText, summary);
        ReadSummaryText(record.summaryText80, 2, summary.summaryText80, summary);
        ReadSummaryText(record.summaryText30, 3, summary.summaryText30, summary);
    } else if (record.headerText || record.summaryText80 || record.summaryText30) {
        summary.problems.push_back("a failed read left text slots set");
    }
    // A failed read may have left slot 4 as the host set it; the release
    // would hand that to the host's free, so clear it first.
    if (IsMarked(&record.spareText))
        record.spareText = nullptr;
    // Also called after a failed read; it must leave the three texts and slot 4 null.
    summary.releaseResult = table_.getSummaryInfo(context, &record, 1);
    if (record.headerText || record.summaryText80 || record.summaryText30 || record.spareText)
        summary.problems.push_back("the release left slots set");
    if (!IsMarked(&record.hostSlot0))
        summary.problems.push_back("slot 0 was written");
    if (Strict())
        CheckSummary(summary);
    result_.summary = std::move(summary);
}

void Runner::ReadSummaryText(const uint16_t *text, int slot, std::u16string &out, SummaryTexts &summary)
{
    const std::string name = "slot " + std::to_string(slot);
    if (!text) {
        summary.problems.push_back(name + " is null after the read");
        return;
    }
    // Asking the host for the block comes before any access to the text: it bounds the scan, and a
    // pointer the host does not know is never followed.
    const std::optional<std::size_t> size = host_.BlockSize(text);
    if (!size) {
        summary.problems.push_back(name + " does not point at a block from the host's allocator");
        return;
    }
    // Whole 16-bit units only; a block of 7 bytes has 3.
    const std::size_t units = *size / 2;
    std::size_t length = 0;
    while (length < units && text[length] != 0)
        ++length;
    // A missing terminator is noted, yet the units of the block are still copied as the text.
    if (length == units)
        summary.problems.push_back(name + " text has no terminator within its " + std::to_string(*size) +
                                   "-byte block");
    out.resize(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = char16_t(text[i]);
}

void Runner::CollectHostState()
{
    result_.shadings = shadings_.Records();
    result_.rejectedObjectCalls = shadings_.RejectedCalls();
    result_.lostShadings = shadings_.LostRecords();
    result_.refusedRequests = host_.FailedRequests();
    result_.lostHostRecords = host_.LostRecords();
    result_.loaderOutOfMemory = host_.LoaderRanOutOfMemory();
    result_.hostErrorCode = host_.ErrorCode();
    result_.liveBlocks = host_.LiveBlocks();
    result_.liveBytes = host_.LiveBytes();
    result_.allocationRequests = host_.Requests();
    result_.hostFaults = host_.Faults();
    result_.libraryRequests = host_.LibraryRequests();
}

} // namespace

// Leaves out a status or byte count the reader did not write. Fill 3 with result 0, status 1 and
// 512 bytes gives "--- fill 3: result 0, status 1, 512 bytes".
std::string FormatFillCall(const FillCall &call)
{
    std::string line = "--- fill " + std::to_string(call.index) + ": result " + std::to_string(call.result);
    if (call.status != kNotWritten)
        line += ", status " + std::to_string(call.status);
    if (call.byteCount != kNotWritten)
        line += ", " + std::to_string(call.byteCount) + " bytes";
    return line;
}

RunResult RunDocument(const ReaderLibrary &library, InputStream *stream, const RunOptions &options)
{
    return RunDocument(library.Entries(), &library.Loader(), stream, options);
}

RunResult RunDocument(const ReaderEntryPoints &entries, const LibraryLoader *loader, InputStream *stream,
                      const RunOptions &options)
{
    if (!options.salvage || !loader)
        return Runner(entries, loader, stream, options).Run();
    // Salvage is set on a copy, so the caller's loader keeps its own setting. The copy outlives
    // the runner that points at it.
    LibraryLoader salvaging = *loader;
    salvaging.SetSalvage(true);
    return Runner(entries, &salvaging, stream, options).Run();
}

} // namespace oa2::host
