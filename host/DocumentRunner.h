// SPDX-License-Identifier: Apache-2.0
// Drives one document through a reader plug-in the way a filtering host
// does: interface table, context, InitDoc, FillBuffer until completion or
// failure, the summary on request, FreeContext. It checks what the reader
// reports against its contract (buffer guard, byte count, status), collects
// the output, and reports what the host saw (leaks, faults, shadings).
#ifndef OA2_HOST_DOCUMENTRUNNER_H
#define OA2_HOST_DOCUMENTRUNNER_H

#include <oa2/reader.h>

#include "host/Host.h"
#include "host/Layout.h"
#include "host/StreamCounts.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace oa2::host {

class LibraryLoader;
class ReaderLibrary;
struct ReaderEntryPoints;

// Bytes of known content after the fill buffer, checked after every call.
constexpr std::size_t kFillGuardBytes = 4096;

// What the reader left in byteCount and status when it did not write them.
constexpr int32_t kNotWritten = -0x5A5A5A5A;

struct FillCall {
    uint32_t index = 0; // 1-based
    int32_t result = 0; // oa2FillBuffer's result
    int32_t status = kNotWritten;
    int32_t byteCount = kNotWritten;
    std::size_t offset = 0; // where this call's bytes begin in the whole output
};

// "--- fill 1: result 0, status 1, 2101 bytes"
std::string FormatFillCall(const FillCall &call);

struct SummaryTexts {
    int32_t result = 0;           // of the read request
    int32_t releaseResult = 0;    // of the release request
    std::u16string headerText;    // slot 1, up to its first U+0000
    std::u16string summaryText80; // slot 2
    std::u16string summaryText30; // slot 3
    // Contract breaches seen: a slot not pointing at a host block, a text
    // with no terminator in its block, slot 0 touched, slot 4 set, slots
    // left set by the release.
    std::vector<std::string> problems;
};

enum class RunError {
    None,
    NoStream,            // no input stream was given
    BadFormatText,       // longer than the FormatInfo field holds
    IncompleteInterface, // oa2GetReaderInterface left an entry slot empty
    AllocateFailed,      // oa2AllocateContext gave no context
    InitFailed,          // oa2InitDoc's result was not 0
    FillFailed,          // an oa2FillBuffer result was not 0
    BadFillReport,       // byte count outside 0..OA2_MIN_FILL_BUFFER, or status neither 1 nor 100
    BufferOverrun,       // the guard after the fill buffer was written
    TooManyFills         // maxFillCalls calls without completion
};

struct RunResult {
    RunError error = RunError::None;
    std::string message; // for a person; empty when error is None
    bool ok() const { return error == RunError::None; }

    bool complete = false; // a fill reported status 100
    bool stopped = false;  // the fill callback asked to stop first
    std::string formatText;
    int32_t initResult = 0;
    int32_t charSet = 0;    // oa2UNICharSet's result
    int32_t charSetOut = 0; // what it wrote to its out value
    // Every fill call in order; in streaming mode only the last one, so
    // that memory stays flat however many calls a document takes.
    std::vector<FillCall> fills;
    uint64_t fillCalls = 0;   // calls made, in either mode
    uint64_t outputBytes = 0; // bytes of all successful fills
    // Every successful fill's bytes, in order; empty in streaming mode.
    std::vector<uint8_t> output;
    std::optional<SummaryTexts> summary; // when asked for and the first fill succeeded

    std::vector<ShadingRecord> shadings; // reference k is shadings[k - 1]; see FillReceiver::Shading
    uint32_t rejectedObjectCalls = 0;

    // Where the host went without memory on the document's behalf; any of
    // them means the output may lack what the reader could not get or hand
    // over, whatever the fills reported.
    uint64_t refusedRequests = 0; // allocate requests answered with null
    uint32_t lostShadings = 0;    // shading records there was no memory to keep
    bool lostHostRecords = false; // the host's own bookkeeping in a callback
    // A library the reader asked for could not be loaded for the loader's
    // want of memory (LibraryRequests() names it).
    bool loaderOutOfMemory = false;
    bool outOfMemory() const { return refusedRequests > 0 || lostShadings > 0 || lostHostRecords || loaderOutOfMemory; }

    int32_t hostErrorCode = 0;  // the HostServices error field at the end
    int32_t freeResult = 0;     // oa2FreeContext's result
    std::size_t liveBlocks = 0; // after oa2FreeContext: 0 unless the reader leaks
    std::size_t liveBytes = 0;
    uint64_t allocationRequests = 0;
    std::vector<std::string> hostFaults;
    std::vector<LibraryRequest> libraryRequests;
    // Lesser breaches that do not stop the run: interface slots the reader
    // must not touch, a failing fill that wrote its byte count, ...
    std::vector<std::string> warnings;
    // What the checks of RunOptions::checks found; always empty without them.
    std::vector<std::string> breaches;
};

// Receives each successful fill's bytes in streaming mode, through one
// plain call per fill to an object known for the whole document.
class FillReceiver {
public:
    // Returning false ends the document there.
    virtual bool Fill(const FillCall &call, const uint8_t *bytes, std::size_t size) = 0;
    // Each shading record the reader reported during a fill, with its
    // reference, just before that fill's Fill call. With a receiver the run
    // keeps no record for the whole document (RunResult::shadings stays
    // empty) unless checks.readTwice compares them.
    virtual void Shading(uint32_t reference, const ShadingRecord &record)
    {
        (void)reference;
        (void)record;
    }
    // The summary texts, when the run asks for them, just after the first
    // fill and before its Fill call.
    virtual void Summary(const SummaryTexts &summary) { (void)summary; }

protected:
    ~FillReceiver() = default;
};

// Checks beyond the ones every run makes, for a host that tests a reader
// rather than uses it (the fuzz targets). Each breach found goes to
// RunResult::breaches; none changes how the run goes on.
struct ContractChecks {
    // The whole token stream's shape (host/TokenStreamCheck.h), fill by
    // fill and at the completion: the first problem is a breach.
    bool tokenStream = false;
    // Only the results the contract allows: a fill gives 0 or the failure
    // result, and the host's error code says so when it fails; no context,
    // a failed oa2InitDoc (other than for a missing driver) or a failed
    // summary read (other than for memory) only after a refused request;
    // oa2FreeContext gives 0; the summary texts and their release as
    // SummaryTexts::problems lists them; every object call a shading with
    // colours 0x00BBGGRR.
    bool results = false;
    // A fill after a failing one fails again without using the stream,
    // whose counts are these (required with the check).
    const StreamCounts *staysFailed = nullptr;
    // Without a refused request: binds the document a second time on the
    // same context (oa2InitDoc again) and reads it again, which must give
    // the same fills, output, summary texts and shading records. What the
    // result reports is the first reading.
    bool readTwice = false;
};

struct RunOptions {
    // Overrides the text picked from the document's first bytes.
    std::optional<std::string> formatText;
    // A guard against a reader that never completes.
    uint64_t maxFillCalls = uint64_t(1) << 24;
    // Ask for the summary (and release it) after the first fill; a receiver
    // gets it before the first fill's tokens.
    bool askSummary = true;
    // Streaming mode: called with each successful fill's bytes, which are
    // then not kept (nor are earlier fill records); returning false ends
    // the document there.
    std::function<bool(const FillCall &call, const uint8_t *bytes, std::size_t size)> onFill;
    // Streaming mode as with onFill, which it takes the place of when set.
    FillReceiver *receiver = nullptr;
    // Called with the run's Host before the context is allocated, e.g. to
    // arm an allocation failure.
    std::function<void(Host &host)> prepareHost;
    // The fill buffer is exactly OA2_MIN_FILL_BUFFER bytes in a block of
    // its own, with no guard zone after it, so that a memory checker
    // (AddressSanitizer) sees a write past it at once.
    bool exactFillBuffer = false;
    // Salvage mode for a compound file: the reader is handed the
    // compound-file library's salvage table (LibraryLoader::SetSalvage), so
    // that a damaged file gives the text its readable sectors hold. A whole
    // file gives the same output either way.
    bool salvage = false;
    ContractChecks checks;
};

// Throws std::bad_alloc when the host cannot hold its own record of the
// run (the fills, the output, the summary texts); the context is freed
// first.
RunResult RunDocument(const ReaderLibrary &library, InputStream *stream, const RunOptions &options = {});
// The same with entry points linked into the program; the reader's library
// requests go to loader, or, when it is null, to what prepareHost puts in
// the Host's library slots.
RunResult RunDocument(const ReaderEntryPoints &entries, const LibraryLoader *loader, InputStream *stream,
                      const RunOptions &options = {});

} // namespace oa2::host

#endif
