// SPDX-License-Identifier: Apache-2.0
// Converts one document: looks at its first bytes, checks a compound file
// for its stream list, runs the reader with one context and one
// HostServices of its own, feeds the tokens to a DocumentWriter as each
// fill arrives, and classifies what went wrong by the reasons of
// convert/Failure.h. Safe to call from several threads on one ReaderLibrary.
#ifndef OA2_CONVERT_DOCUMENTCONVERTER_H
#define OA2_CONVERT_DOCUMENTCONVERTER_H

#include "convert/Detect.h"
#include "convert/Failure.h"
#include "host/DamageCheck.h"
#include "host/DocumentRunner.h"
#include "output/DocumentWriter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace oa2::host {

struct DocumentInfo;

class ReaderLibrary;

struct ConvertOptions {
    // Polled between fill calls; when it turns true the document stops.
    const std::atomic<bool> *cancel = nullptr;
    // Tells a compound file without the stream list from a damaged one. Null
    // or without its library, a compound file that the reader rejects in its
    // first call counts as having no stream list, which is then the likely
    // cause.
    const StreamListProbe *probe = nullptr;
    // Called with the Host of each reader run before its context is
    // allocated, e.g. to arm an allocation failure.
    std::function<void(Host &host)> prepareHost;
    // The same for the Hosts whose allocators the compound-file library
    // gets in the host's own looks: the stream-list probe's, and each of
    // the structure check's (host/DamageCheck.h).
    std::function<void(Host &host)> prepareProbeHost;
    std::function<void(Host &host)> prepareCheckHost;
    // A document the structure check finds damaged is read through a
    // repaired view of itself, so that the writer gets the text before the
    // damage, formatted as the reader gives it; it still fails as damaged.
    // A whole document reads as without.
    bool salvage = false;
    // How the caller's user asks for a salvage ("--salvage"). Set, a
    // damaged document that is not salvaged is read once more through the
    // repaired view, and its failure says how many characters a salvage
    // would give. Empty: no hint and no such run.
    std::string salvageHint;
};

// What a salvage recovered.
struct Salvaged {
    uint64_t characters = 0; // of text handed to the writer, counted as info counts them
    uint64_t textBytes = 0;  // of the document's text chunks kept
};

enum class ConversionOutcome {
    Complete, // the reader reached the end and the writer took everything
    Failed,   // see failure
    Cancelled // *cancel turned true first
};

struct ConversionResult {
    ConversionOutcome outcome = ConversionOutcome::Failed;
    Failure failure; // when Failed
    Layout layout = Layout::None;
    uint64_t inputBytes = 0; // the document's size
    uint64_t tokenBytes = 0; // reader output handed to the writer
    // The writer got tokens before the document stopped: what it wrote is
    // the first part of the document, not all of it.
    bool partial = false;
    std::optional<SummaryTexts> summary; // when the reader gave one
    // Where the structure check found the document damaged, when it ran:
    // after a damaged failure, and first of all for a salvage.
    std::optional<Damage> damage;
    // The document was written through the salvage view: what the writer
    // got is a prefix of what the whole document gives. The outcome stays
    // Failed (damaged).
    std::optional<Salvaged> salvaged;

    bool ok() const { return outcome == ConversionOutcome::Complete; }
};

// Converts the document behind stream; source.size must be its size.
// Memory the host cannot get on the document's behalf (for the reader's
// blocks, the shading records, the writer's text, the compound-file
// library in the probe and the structure check, the libraries the reader
// asks for) fails it as out-of-memory, even when the reader reached the
// end, and never as a fault of the document.
ConversionResult ConvertStream(const ReaderLibrary &library, InputStream *stream, const DocumentSource &source,
                               DocumentWriter &writer, const ConvertOptions &options = {});

// What the host went without during a run, in words for a failure's
// detail ("the host's allocator refused 2 requests of the reader"), or
// nothing when it had all it needed (RunResult::outOfMemory()).
std::optional<std::string> OutOfMemoryDetail(const RunResult &ran);

// Why the reader refused the document behind stream, run as ran: what its
// first bytes show (unless layoutGiven: the run was told the layout), then
// where the structure check finds it damaged, in the words of a
// conversion's failure, and the reader's own message.
Failure RefusalFailure(InputStream *stream, const StreamListProbe *probe, const RunResult &ran,
                       bool layoutGiven = false);

// Opens path and converts it; source.name is what messages call it (the
// path when empty). Failing to open or read the file is an io-error.
ConversionResult ConvertFile(const ReaderLibrary &library, const std::string &path, DocumentWriter &writer,
                             const ConvertOptions &options = {}, const std::string &name = {});

// The description of a document into info, as `oa2 info` gives it: read
// through its salvage view, so that a damaged document's header, page and
// summary are described whenever they are intact, with the damage found;
// a document the reader did not begin, by the size and the layout of its
// bytes. The SHA-256 is the caller's to add.
ConversionResult DescribeStream(const ReaderLibrary &library, InputStream *stream, const DocumentSource &source,
                                ConvertOptions options, DocumentInfo &info);
ConversionResult DescribeFile(const ReaderLibrary &library, const std::string &path, ConvertOptions options,
                              const std::string &name, DocumentInfo &info);

} // namespace oa2::host

#endif
