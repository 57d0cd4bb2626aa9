// SPDX-License-Identifier: Apache-2.0
// The checked call sequence of one document: the host's document runner
// with its contract checks on, and what it found turned into findings.
#include "fuzz/DocumentRun.h"

#include "fuzz/Finding.h"
#include "fuzz/FuzzHost.h"
#include "fuzz/InputHash.h"
#include "host/DocumentRunner.h"
#include "host/MemoryStream.h"
#include "host/ReaderLibrary.h"

#include <oa2/reader.h>

#include <cstdio>
#include <cstdlib>

namespace oa2::fuzz {

namespace {

// The share of inputs read twice on one context (one in this many).
constexpr uint64_t kReadTwiceEvery = 4;

// Every fill after the first runs one text step, which takes at least one
// byte of text; the allowance covers the steps that take none.
constexpr uint64_t kFillAllowance = 64;

// OA2_FUZZ_TRACE set: one line per run on standard error, for looking at
// what a seed or a finding does.
void Trace(const RunSettings &settings, const char *what, uint64_t fills)
{
    static const bool on = std::getenv("OA2_FUZZ_TRACE") != nullptr;
    if (on)
        std::fprintf(stderr, "oa2 fuzz: %s document, request %llu refused: %s after %llu fills\n",
                     settings.compound ? "compound" : "plain", static_cast<unsigned long long>(settings.refuseRequest),
                     what, static_cast<unsigned long long>(fills));
}

uint64_t FillBound(std::size_t size)
{
    return 2 * uint64_t(size) + kFillAllowance;
}

// The reader linked into the target, in the order of ReaderEntryPoints.
const host::ReaderEntryPoints kLinkedReader{oa2GetReaderInterface, oa2AllocateContext, oa2FreeContext,   oa2InitDoc,
                                            oa2FillBuffer,         oa2UNICharSet,      oa2GetSummaryInfo};

// Ends a document may come to on its bytes: no context, a failed
// oa2InitDoc or a failed fill, whose results the contract checks judge.
// Anything else (a bad byte count or status, a write past the buffer, no
// completion) is a finding itself.
bool InputMayCause(host::RunError error)
{
    return error == host::RunError::None || error == host::RunError::AllocateFailed ||
           error == host::RunError::InitFailed || error == host::RunError::FillFailed;
}

} // namespace

RunOutcome RunDocument(const RunSettings &settings)
{
    host::MemoryStream stream(settings.data, settings.size);
    if (settings.onStream)
        settings.onStream(stream.Stream());
    FuzzLibraries libraries(settings.library);

    host::RunOptions options;
    options.formatText = settings.compound ? host::kCompoundFormatText : host::kPlainFormatText;
    options.maxFillCalls = FillBound(settings.size);
    options.exactFillBuffer = true;
    options.checks.tokenStream = true;
    options.checks.results = true;
    options.checks.staysFailed = &stream.Counts();
    options.checks.readTwice = settings.readTwice;
    options.prepareHost = [&](host::Host &host) {
        libraries.Install(host);
        if (settings.refuseRequest)
            host.FailRequest(settings.refuseRequest);
    };
    const host::RunResult ran = host::RunDocument(kLinkedReader, nullptr, stream.Stream(), options);

    OA2_FUZZ_CHECK(InputMayCause(ran.error), "%s", ran.message.c_str());
    OA2_FUZZ_CHECK(ran.breaches.empty(), "%s", ran.breaches.front().c_str());
    CheckClean(ran.liveBlocks, ran.liveBytes, ran.hostFaults,
               settings.refuseRequest ? "after oa2FreeContext, one request refused" : "after oa2FreeContext");
    Trace(settings, ran.complete ? "completed" : "failed", ran.fillCalls);

    RunOutcome outcome;
    outcome.completed = ran.complete;
    outcome.requests = ran.allocationRequests;
    return outcome;
}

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
