// SPDX-License-Identifier: Apache-2.0
// One document through the reader's entry points, in-process, by the host
// library's document runner with every contract check of its RunOptions on:
// context, InitDoc, every fill until the document completes or fails, the
// summary (read and released) after the first fill, FreeContext. What the
// host can check of each call is a finding:
//   - a result or status outside the entry point's contract, a byte count
//     outside 0..OA2_MIN_FILL_BUFFER, a write past the fill buffer (which
//     is exactly OA2_MIN_FILL_BUFFER bytes, so AddressSanitizer sees it);
//   - output the host's strict token decoder refuses, or a token stream
//     the host's stream check refuses;
//   - a shading record whose colours are not 0x00BBGGRR;
//   - summary slots that are not host blocks with a terminator, or that the
//     release leaves set;
//   - a document that neither completes nor fails within a bound of fills,
//     or that fails and then answers a further fill with anything but a
//     failure, or reads its stream for it;
//   - a document bound a second time (oa2InitDoc again on the context)
//     that does not give the same output, fills and summary again;
//   - any host block live after oa2FreeContext, or misuse the host saw.
#pragma once

#include <oa2/cfb.h>

#include <cstddef>
#include <cstdint>

namespace oa2::fuzz {

struct RunSettings {
    const uint8_t *data = nullptr; // the document's input stream
    std::size_t size = 0;
    bool compound = false;               // the format text names a compound file
    GetOLEInterfaceFn library = nullptr; // what "diveveri.dll" stands for; null: no library
    uint64_t refuseRequest = 0;          // the n-th host allocation is refused (1-based); 0: none
    bool readTwice = false;              // bind and read the document a second time, and compare
    // Told the document's stream before each run, e.g. by a library that
    // checks which stream the reader opens its storage on.
    void (*onStream)(InputStream *stream) = nullptr;
};

struct RunOutcome {
    bool completed = false; // a fill reported status 100
    uint64_t requests = 0;  // host allocation requests of the run
};

RunOutcome RunDocument(const RunSettings &settings);

// What each target does with its document: runs it as it is (one input in
// four read twice on its context), then once more with one host allocation
// refused, the one picked by a hash of the bytes among those the first run
// made: every way out of a refusal must give back what it took.
void FuzzDocument(RunSettings settings);

} // namespace oa2::fuzz
