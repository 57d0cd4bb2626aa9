// SPDX-License-Identifier: Apache-2.0
// One document through the reader and into a writer, and the classification
// of its failures.
#include "convert/DocumentConverter.h"

#include "host/DamageCheck.h"
#include "host/FileStream.h"
#include "host/ReaderLibrary.h"
#include "host/SalvageStream.h"
#include "host/TokenDecoder.h"
#include "output/DocumentInfo.h"
#include "output/WriterReplay.h"

#include <new>

namespace oa2::host {

namespace {

ConversionResult Failed(ConversionResult result, FailureReason reason, std::string detail)
{
    result.outcome = ConversionOutcome::Failed;
    result.failure = Failure{reason, std::move(detail)};
    return result;
}

std::string Bytes(uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

bool Cancelled(const ConvertOptions &options)
{
    return options.cancel && options.cancel->load(std::memory_order_relaxed);
}

std::string Count(uint64_t count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The structure check of a compound file, refused memory.
constexpr const char *kCheckOutOfMemory =
    "the host's allocator refused the compound-file library memory for the structure check";

// The characters a token adds to the text, as info counts them: of a text
// run, a surrogate pair one, U+0000 and line ends none.
uint64_t CharactersOf(const Token &token)
{
    uint64_t count = 0;
    if (token.opcode == Opcode::TextRun)
        ForEachUnit(token, [&count](char16_t unit) {
            count += (unit & 0xFC00) != 0xDC00 && unit != 0 && unit != u'\r' && unit != u'\n' ? 1 : 0;
        });
    return count;
}

// Each fill's shading records, then its tokens decoded one at a time,
// straight to the writer.
class TokenFeed final : public FillReceiver {
public:
    // countCharacters: a salvage, which says how many characters it gave;
    // other conversions spare the walk over every unit.
    TokenFeed(WriterCalls &calls, const ConvertOptions &options, ConversionResult &result, bool countCharacters)
        : calls_(calls), options_(options), result_(result), countCharacters_(countCharacters)
    {
        token_.copyText = !calls.ReadsBorrowedText();
    }

    void Shading(uint32_t reference, const ShadingRecord &record) override { calls_.Shading(reference, record); }
    // Before the first fill's tokens: the head of a writer that wants the
    // summary first.
    void Summary(const SummaryTexts &summary) override { calls_.Opening(summary); }

    bool Fill(const FillCall &call, const uint8_t *bytes, std::size_t size) override
    {
        DecodeError error;
        const DecodeStop stop = DecodeEach(bytes, size, call.offset, token_, error, [this](const Token &token) {
            result_.partial = true;
            if (countCharacters_)
                characters += CharactersOf(token);
            writerFailed = !calls_.Token(token);
            return !writerFailed;
        });
        if (stop == DecodeStop::Stopped)
            return false;
        result_.tokenBytes += size;
        if (stop == DecodeStop::Malformed) {
            malformed = std::move(error);
            return false;
        }
        cancelled = Cancelled(options_);
        return !cancelled;
    }

    bool writerFailed = false;
    bool cancelled = false;
    // Of the text runs, as info counts them: a surrogate pair one, U+0000
    // and line ends none.
    uint64_t characters = 0;
    std::optional<DecodeError> malformed;

private:
    WriterCalls &calls_;
    const ConvertOptions &options_;
    ConversionResult &result_;
    const bool countCharacters_;
    Token token_; // reused, so that its text keeps its capacity
};

// Counts the characters of each fill's text and hands nothing on: how
// much a salvage would give.
class CharacterCount final : public FillReceiver {
public:
    explicit CharacterCount(const ConvertOptions &options) : options_(options) { token_.copyText = false; }

    bool Fill(const FillCall &call, const uint8_t *bytes, std::size_t size) override
    {
        DecodeError error;
        const DecodeStop stop = DecodeEach(bytes, size, call.offset, token_, error, [this](const Token &token) {
            characters += CharactersOf(token);
            return true;
        });
        malformed = stop == DecodeStop::Malformed;
        return !malformed && !Cancelled(options_);
    }

    uint64_t characters = 0;
    bool malformed = false;

private:
    const ConvertOptions &options_;
    Token token_;
};

// The structure check, with the compound-file library where the probe has
// it: then a compound file's container and streams are opened and a broken
// sector chain is told from a missing stream.
DamageReport CheckDamageOf(InputStream *stream, Layout layout, const ConvertOptions &options)
{
    const StreamListProbe *probe = options.probe;
    return CheckDamage(stream, layout, probe ? probe->Table() : nullptr, probe ? probe->FindBreak() : nullptr,
                       options.prepareCheckHost);
}

// Why a file is not an OASYS document.
std::string NoMarkDetail(uint64_t size)
{
    return size == 0 ? "an empty file"
                     : "neither the plain file mark F1 10 80 00 nor the compound signature D0 CF 11 E0 A1 B1 1A E1 "
                       "at its start";
}

// How a salvage reads a damaged document: the stream the reader gets in
// place of the original, and what of the document's text it keeps. A plain
// file is read through its repaired view. A compound file's route belongs
// here too: the original stream and the reader's own salvage mode, which
// Convert then sets in the RunOptions of its run from the route.
struct SalvageRoute {
    std::unique_ptr<SalvageStream> view;
    InputStream *stream = nullptr;
    uint64_t size = 0;
    uint64_t textBytes = 0;     // of the text range kept; 0 where the reader's salvage mode decides it
    bool readerSalvage = false; // the compound library's salvage table
};

// The route for a document the check found damaged, or nothing when the
// damage leaves nothing to salvage.
std::optional<SalvageRoute> PickSalvageRoute(InputStream *original, Layout layout, uint64_t size,
                                             const DamageReport &report)
{
    if (layout == Layout::Compound && report.damage) {
        // The reader reads the original through the library's salvage
        // table: the readable sectors of a broken stream, and nothing
        // where the container's own tables are lost.
        SalvageRoute route;
        route.stream = original;
        route.size = size;
        route.readerSalvage = true;
        return route;
    }
    if (layout != Layout::Plain || !report.damage || !report.salvage)
        return std::nullopt;
    SalvageRoute route;
    const SalvagePlan &plan = *report.salvage;
    for (const TextChunk &chunk : report.intactChunks)
        route.textBytes += chunk.dataLength;
    if (plan.patchOffset)
        route.textBytes += uint32_t(plan.patch[0]) << 8 | plan.patch[1];
    route.view = std::make_unique<SalvageStream>(original, plan);
    route.stream = route.view->Stream();
    route.size = route.view->Size();
    return route;
}

// "truncated at byte ...; the reader rejected it: ..., after 4 bytes of
// output": the damage, then the reader's own account, for a listing of
// what the reader did (oa2 dump).
std::string RejectedDetail(const DamageReport &damage, const RunResult &ran)
{
    std::string detail = damage.damage ? damage.damage->words + "; " : std::string();
    detail += "the reader rejected it: " + ran.message;
    if (ran.outputBytes > 0)
        detail += ", after " + Bytes(ran.outputBytes) + " of output";
    return detail;
}

// The reader's own "failed" result, which is all it gives when its own
// heap runs out as when it meets damage.
bool Rejected(const RunResult &ran)
{
    return ran.error == RunError::InitFailed || ran.error == RunError::FillFailed;
}

// "after 4,096 bytes of output" or "at its start".
std::string WhenRejected(const RunResult &ran)
{
    if (ran.outputBytes == 0)
        return "at its start";
    return "after " + GroupedNumber(ran.outputBytes) + (ran.outputBytes == 1 ? " byte" : " bytes") + " of output";
}

// What the reader did that the damage found does not account for. A
// rejection of a damaged document says nothing the damage does not; a
// reader that broke its contract is named whatever the damage.
std::string ReaderPart(const RunResult &ran, bool damaged)
{
    const std::string output = GroupedNumber(ran.outputBytes) + (ran.outputBytes == 1 ? " byte" : " bytes");
    if (ran.error == RunError::None)
        return damaged ? std::string() : "the reader stopped before the end";
    if (Rejected(ran))
        return damaged ? std::string()
                       : "the reader rejected it " + WhenRejected(ran) + ", though the host's check finds no damage";
    return "the reader failed: " + ran.message + (ran.outputBytes > 0 ? ", after " + output + " of output" : "");
}

// What the reader did to the part of a damaged document that a salvage
// hands it, which it reads whole as a rule: "the reader rejected the
// repaired view after 1,024 bytes of output"; empty when it read it.
std::string RouteRejected(const RunResult &ran, bool readerSalvage)
{
    const std::string route = readerSalvage ? "the readable sectors" : "the repaired view";
    if (ran.error == RunError::None)
        return {};
    if (Rejected(ran))
        return "the reader rejected " + route + " " + WhenRejected(ran);
    return "the reader failed on " + route + ": " + ran.message;
}

// What a run through the salvage route that counts the characters and
// writes nothing gave.
struct SalvageCount {
    uint64_t characters = 0; // 0 where a salvage gives none
    // The host went without memory for the run: nothing is known.
    std::optional<std::string> outOfMemory;
    // RouteRejected's words, where the reader did not read the route.
    std::string rejected;
};

// The characters a salvage of the damaged document would give.
SalvageCount SalvageableCharacters(const ReaderLibrary &library, InputStream *original, Layout layout, uint64_t size,
                                   const DamageReport &report, const ConvertOptions &options)
{
    SalvageCount counted;
    const std::optional<SalvageRoute> route = PickSalvageRoute(original, layout, size, report);
    if (!route)
        return counted;
    CharacterCount count(options);
    RunOptions run;
    run.formatText = FormatTextOf(layout);
    run.askSummary = false;
    run.prepareHost = options.prepareHost;
    run.receiver = &count;
    run.salvage = route->readerSalvage;
    const RunResult ran = RunDocument(library, route->stream, run);
    counted.outOfMemory = OutOfMemoryDetail(ran);
    if (counted.outOfMemory)
        return counted;
    if (ran.ok() && ran.complete && !count.malformed)
        counted.characters = count.characters;
    else if (Rejected(ran))
        counted.rejected = RouteRejected(ran, route->readerSalvage);
    return counted;
}

// What a conversion is for. A description reads a damaged document
// through its salvage view as none of the outputs does, so its failure
// says what a salvage would give rather than what was salvaged.
enum class Purpose { Output, Description };

// ConvertStream up to the writer and the reader running out of memory,
// which ConvertStream turns into a failure; began says whether the writer
// was begun.
ConversionResult Convert(const ReaderLibrary &library, InputStream *original, const DocumentSource &source,
                         DocumentWriter &writer, const ConvertOptions &options, Purpose purpose,
                         ConversionResult &result, bool &began)
{
    result.inputBytes = source.size;
    result.layout = LayoutOf(original);
    if (result.layout == Layout::None)
        return Failed(std::move(result), FailureReason::NotOasys, NoMarkDetail(source.size));

    const StreamListState list = result.layout == Layout::Compound && options.probe
                                     ? options.probe->Check(original, options.prepareProbeHost)
                                     : StreamListState::Unchecked;
    if (list == StreamListState::OutOfMemory)
        return Failed(std::move(result), FailureReason::OutOfMemory, options.probe->OutOfMemoryDetail());
    if (list == StreamListState::Missing)
        return Failed(std::move(result), FailureReason::NoStreamList,
                      std::string("the compound file holds no \"") + StreamListProbe::kStreamListName + "\" stream");
    if (list == StreamListState::BadStorage)
        return Failed(std::move(result), FailureReason::Damaged, "the compound file's storage cannot be opened");

    // A salvage checks first, and reads a document the check finds
    // damaged through its route, the original otherwise.
    std::optional<DamageReport> damage;
    std::optional<SalvageRoute> route;
    if (options.salvage) {
        damage = CheckDamageOf(original, result.layout, options);
        if (damage->outOfMemory)
            return Failed(std::move(result), FailureReason::OutOfMemory, kCheckOutOfMemory);
        route = PickSalvageRoute(original, result.layout, source.size, *damage);
    }
    InputStream *stream = route ? route->stream : original;

    DocumentSource known = source;
    known.layout = result.layout;
    WriterCalls calls(writer);
    if (!calls.Begin(known))
        return Failed(std::move(result), FailureReason::IoError, calls.Error());
    began = true;
    const bool summaryFirst = calls.SummaryFirst();
    TokenFeed feed(calls, options, result, route.has_value());
    RunOptions run;
    run.formatText = FormatTextOf(result.layout);
    run.prepareHost = options.prepareHost;
    run.receiver = &feed;
    run.salvage = route && route->readerSalvage;
    RunResult ran = RunDocument(library, stream, run);
    const bool writerFailed = feed.writerFailed;
    std::optional<DecodeError> &malformed = feed.malformed;
    std::optional<std::string> outOfMemory = OutOfMemoryDetail(ran);
    result.summary = std::move(ran.summary);

    if (writerFailed)
        return Failed(std::move(result), FailureReason::IoError, calls.Error());
    if (feed.cancelled) {
        result.outcome = ConversionOutcome::Cancelled;
        calls.End(false, result.summary);
        return std::move(result);
    }
    const bool readToEnd = !outOfMemory && !malformed && ran.ok() && ran.complete;
    if (readToEnd && !route) {
        if (!calls.End(true, result.summary))
            return Failed(std::move(result), FailureReason::IoError, calls.Error());
        result.outcome = ConversionOutcome::Complete;
        return std::move(result);
    }

    // What the failure will be is known before the writer ends, so that it
    // can say where the document is damaged.
    const bool firstCall = ran.error == RunError::InitFailed || (ran.fillCalls <= 1 && ran.outputBytes == 0);
    const bool noList = !route && result.layout == Layout::Compound && list == StreamListState::Unchecked &&
                        firstCall && (ran.error == RunError::InitFailed || ran.error == RunError::FillFailed);
    const bool checked = route || (!outOfMemory && !malformed && !noList);
    if (checked && !damage)
        damage = CheckDamageOf(original, result.layout, options);
    if (checked && damage->outOfMemory)
        outOfMemory = kCheckOutOfMemory;
    if (checked)
        result.damage = damage->damage;
    // A salvage's summary comes from the intact header, so the writer gets
    // it as it would for the whole document.
    if (route && readToEnd && result.summary && !summaryFirst)
        writer.Summary(*result.summary);
    calls.End(false, result.summary, result.damage);
    DamageParts parts;
    parts.damage = result.damage;
    if (readToEnd) {
        // The view read to its end: the text before the damage is out.
        result.salvaged = Salvaged{feed.characters, route->textBytes};
        result.partial = true;
        if (purpose == Purpose::Description) {
            parts.recoverableCharacters = feed.characters;
            parts.salvageHint = options.salvageHint;
        } else {
            parts.salvagedCharacters = feed.characters;
            if (!route->readerSalvage)
                parts.salvagedTextBytes = route->textBytes;
        }
        return Failed(std::move(result), FailureReason::Damaged, DamagedDetail(parts));
    }
    // A refusal explains whatever the reader did next.
    if (outOfMemory)
        return Failed(std::move(result), FailureReason::OutOfMemory, std::move(*outOfMemory));
    if (malformed)
        return Failed(std::move(result), FailureReason::Damaged,
                      "the reader wrote a malformed token at " + FormatDecodeError(*malformed));
    if (route) {
        parts.salvageRejected = RouteRejected(ran, route->readerSalvage);
        parts.memoryMayBeTheCause = Rejected(ran);
        return Failed(std::move(result), FailureReason::Damaged, DamagedDetail(parts));
    }
    if (noList)
        return Failed(std::move(result), FailureReason::NoStreamList,
                      "the reader found no OASYS document in the compound file (" +
                          (options.probe ? options.probe->Problem() : std::string("its stream list was not checked")) +
                          ")");
    // The host's own structure check names where the document is damaged,
    // and a salvage not asked for says what it would give.
    parts.reader = ReaderPart(ran, damage->damage.has_value());
    parts.memoryMayBeTheCause = !damage->damage && Rejected(ran);
    if (!options.salvage && !options.salvageHint.empty() && damage->damage && !Cancelled(options)) {
        SalvageCount count = SalvageableCharacters(library, original, result.layout, source.size, *damage, options);
        if (count.outOfMemory)
            return Failed(std::move(result), FailureReason::OutOfMemory, std::move(*count.outOfMemory));
        parts.recoverableCharacters = count.characters;
        parts.salvageHint = options.salvageHint;
        if (!count.rejected.empty()) {
            parts.salvageRejected = "counting what " + options.salvageHint + " would recover, " + count.rejected;
            parts.memoryMayBeTheCause = true;
        }
    }
    return Failed(std::move(result), FailureReason::Damaged, DamagedDetail(parts));
}

} // namespace

std::optional<std::string> OutOfMemoryDetail(const RunResult &ran)
{
    if (ran.refusedRequests > 0)
        return "the host's allocator refused " + Count(ran.refusedRequests, "request", "requests") + " of the reader";
    if (ran.lostShadings > 0)
        return "the host had no memory to keep " + Count(ran.lostShadings, "shading record", "shading records");
    if (ran.lostHostRecords)
        return std::string("the host had no memory for its own records of the reader's calls");
    if (ran.loaderOutOfMemory)
        for (const LibraryRequest &request : ran.libraryRequests)
            if (request.outOfMemory)
                return "the library the reader asked for (" + request.name + ") cannot be loaded: " + request.detail;
    return std::nullopt;
}

Failure RefusalFailure(InputStream *stream, const StreamListProbe *probe, const RunResult &ran, bool layoutGiven)
{
    if (std::optional<std::string> lacked = OutOfMemoryDetail(ran))
        return {FailureReason::OutOfMemory, std::move(*lacked)};
    const Layout layout = LayoutOf(stream);
    if (!layoutGiven && layout == Layout::None) {
        const uint64_t size = stream && stream->seek(stream, 0, OA2_SEEK_END) ? stream->tell(stream) : 1;
        return {FailureReason::NotOasys, NoMarkDetail(size) + "; the reader rejected it: " + ran.message};
    }
    const StreamListState list = !layoutGiven && layout == Layout::Compound && probe ? probe->Check(stream)
                                                                                     : StreamListState::Unchecked;
    if (list == StreamListState::OutOfMemory)
        return {FailureReason::OutOfMemory, probe->OutOfMemoryDetail()};
    if (list == StreamListState::Missing)
        return {FailureReason::NoStreamList, std::string("the compound file holds no \"") +
                                                 StreamListProbe::kStreamListName +
                                                 "\" stream; the reader rejected it: " + ran.message};
    return {FailureReason::Damaged, RejectedDetail(CheckDamage(stream, layout), ran)};
}

namespace {

// The result of a document the host ran out of memory for. The reason's
// text says it all, so the failure needs no memory of its own.
ConversionResult RanOutOfMemory(ConversionResult result) noexcept
{
    result.outcome = ConversionOutcome::Failed;
    result.failure.reason = FailureReason::OutOfMemory;
    result.failure.detail.clear();
    return result;
}

ConversionResult ConvertStreamFor(Purpose purpose, const ReaderLibrary &library, InputStream *stream,
                                  const DocumentSource &source, DocumentWriter &writer, const ConvertOptions &options)
{
    ConversionResult result;
    bool began = false;
    try {
        return Convert(library, stream, source, writer, options, purpose, result, began);
    } catch (const std::bad_alloc &) {
        // The host's own memory ran out: the reader's records, the decoded
        // tokens, the writer's model or text.
        if (began) {
            try {
                writer.End(false);
            } catch (const std::bad_alloc &) {
                // What was written stays as far as it got.
            }
        }
        return RanOutOfMemory(std::move(result));
    }
}

ConversionResult ConvertFileFor(Purpose purpose, const ReaderLibrary &library, const std::string &path,
                                DocumentWriter &writer, const ConvertOptions &options, const std::string &name)
{
    try {
        std::string error;
        std::unique_ptr<FileStream> file = FileStream::Open(path, error);
        if (!file) {
            ConversionResult result;
            return Failed(std::move(result), FailureReason::IoError, "cannot open: " + error);
        }
        DocumentSource source;
        source.name = name.empty() ? path : name;
        source.size = file->Size();
        ConversionResult result = ConvertStreamFor(purpose, library, file->Stream(), source, writer, options);
        if (result.outcome == ConversionOutcome::Failed && file->Counts().readErrors > 0)
            result.failure = Failure{FailureReason::IoError, "a read of the file failed"};
        return result;
    } catch (const std::bad_alloc &) {
        return RanOutOfMemory({});
    }
}

// Whether a description still lacks what the bytes alone show: the reader
// did not begin a document that is whole or damaged.
bool LacksTheBytes(const ConversionResult &result, const DocumentInfo &info)
{
    return info.layout == Layout::None && (result.ok() || result.failure.reason == FailureReason::Damaged);
}

} // namespace

ConversionResult ConvertStream(const ReaderLibrary &library, InputStream *stream, const DocumentSource &source,
                               DocumentWriter &writer, const ConvertOptions &options)
{
    return ConvertStreamFor(Purpose::Output, library, stream, source, writer, options);
}

ConversionResult ConvertFile(const ReaderLibrary &library, const std::string &path, DocumentWriter &writer,
                             const ConvertOptions &options, const std::string &name)
{
    return ConvertFileFor(Purpose::Output, library, path, writer, options, name);
}

ConversionResult DescribeStream(const ReaderLibrary &library, InputStream *stream, const DocumentSource &source,
                                ConvertOptions options, DocumentInfo &info)
{
    InfoCollector collector(info);
    options.salvage = true;
    ConversionResult result = ConvertStreamFor(Purpose::Description, library, stream, source, collector, options);
    info.damage = result.damage;
    if (LacksTheBytes(result, info)) {
        info.fileSize = source.size;
        info.layout = LayoutOf(stream);
    }
    return result;
}

ConversionResult DescribeFile(const ReaderLibrary &library, const std::string &path, ConvertOptions options,
                              const std::string &name, DocumentInfo &info)
{
    InfoCollector collector(info);
    options.salvage = true;
    ConversionResult result = ConvertFileFor(Purpose::Description, library, path, collector, options, name);
    info.damage = result.damage;
    std::string error;
    if (LacksTheBytes(result, info))
        if (auto file = FileStream::Open(path, error)) {
            info.fileSize = file->Size();
            info.layout = LayoutOf(file->Stream());
        }
    return result;
}

} // namespace oa2::host
