// SPDX-License-Identifier: Apache-2.0
// `oa2 dump`: runs a document through the plug-in in streaming mode and
// prints each fill's tokens as they arrive, so memory stays flat however
// large the document. With --check it prints instead whether the stream is
// well formed.
#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/InputFile.h"
#include "cli/Interrupt.h"
#include "cli/Messages.h"
#include "cli/OutputFile.h"
#include "cli/ReaderSetup.h"

#include "convert/Detect.h"
#include "convert/DocumentConverter.h"
#include "host/DocumentRunner.h"
#include "host/FileStream.h"
#include "host/TokenDecoder.h"
#include "host/TokenStreamCheck.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace oa2::cli {

namespace {

const char *const kDumpHelp =
    "Usage: oa2 dump [OPTION]... FILE\n"
    "Run FILE through the reader plug-in and print every output token on a\n"
    "line of its own, led by its offset in the output, with the fill-call\n"
    "boundaries and the summary texts. With FILE -, read standard input.\n"
    "\n"
    "      --check        print instead whether the token stream is well formed:\n"
    "                     the set-up tokens first and in order, every fill's text\n"
    "                     opening with a paragraph start, sizes consistent, the\n"
    "                     end reached\n"
    "      --format=TEXT  the format text for the reader, instead of the one\n"
    "                     picked from the file's first bytes (\"OLE\" in it:\n"
    "                     compound file)\n"
    "      --no-summary   do not ask for the summary texts\n"
    "  -o, --output=FILE  write to FILE instead of standard output\n"
    "      --reader=PATH  the plug-in to load (default: $OA2_READER_LIBRARY, else\n"
    "                     the installed plug-in folder, else ../lib from this\n"
    "                     program's folder)\n"
    "  -h, --help         display this help and exit\n"
    "\n"
    "Exit status: 0 when the document was read completely and cleanly (and,\n"
    "with --check, is well formed), 1 on a failure (the plug-in, a fill call, a\n"
    "malformed token or stream, a leak), 2 on a usage error, 3 if a file could\n"
    "not be read or written or memory ran out, 130 if interrupted.\n";

// Pads to six hex digits, so 255 gives "0x0000FF". A value above 0xFFFFFF prints up to eight
// digits, which with the prefix and the closing zero takes 11 of the 16 bytes.
std::string Hex6(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", value);
    return text;
}

// The texts go through QuoteText because they come from the document, while the two result codes
// are printed as plain numbers. The string ends in a newline, as the caller adds none.
std::string SummaryLines(const host::SummaryTexts &summary)
{
    return "summary: result " + std::to_string(summary.result) + ", release result " +
           std::to_string(summary.releaseResult) + "\n" + "  header text      " + host::QuoteText(summary.headerText) +
           "\n" + "  summary text 80  " + host::QuoteText(summary.summaryText80) + "\n" + "  summary text 30  " +
           host::QuoteText(summary.summaryText30) + "\n";
}

// Numbers the records from 1 in the order the run gathered them. With no records the result is
// empty, so the listing gets no shading lines at all.
std::string ShadingLines(const std::vector<ShadingRecord> &shadings)
{
    std::string out;
    for (std::size_t i = 0; i < shadings.size(); ++i) {
        const ShadingRecord &s = shadings[i];
        out += "shading " + std::to_string(i + 1) + ": pattern " + std::to_string(s.pattern) + ", level " +
               std::to_string(s.level) + ", foreground " + Hex6(s.foreground) + ", background " + Hex6(s.background) +
               "\n";
    }
    return out;
}

} // namespace

// The listing is written while the reader runs, from the onFill callback, then closed with a
// summary part and committed. Only after that are the run's faults turned into messages and an
// exit status, so a faulty document still leaves its listing for inspection.
int RunDump(const std::vector<std::string> &args)
{
    const ParsedArguments parsed = ParseArguments("dump", args,
                                                  {{"check", 0, false},
                                                   {"format", 0, true},
                                                   {"no-summary", 0, false},
                                                   {"output", 'o', true},
                                                   {"reader", 0, true}});
    if (parsed.help) {
        WriteStandardOutput(kDumpHelp);
        return ExitOk;
    }
    if (parsed.operands.size() != 1)
        ThrowUsage("dump", parsed.operands.empty() ? "missing FILE" : "one FILE only");
    const bool check = parsed.Has("check");

    RefuseOutputOverInput("dump", parsed.Value("output"), parsed.operands);

    CatchInterrupts();
    const InputFile input(parsed.operands.front());
    // Prints a message but leaves status alone, unlike fail below: a document with warnings only
    // still exits with 0.
    auto warn = [&](const std::string &what) { Complain("oa2: " + Printable(input.Name()) + ": warning: " + what); };
    int status = ExitOk;
    // May run several times for one document. Each call prints its own message, and status keeps
    // the worst of them.
    auto fail = [&](host::FailureReason reason, const std::string &detail) {
        Complain(FailureLine(input.Name(), {reason, detail}));
        status = WorseStatus(status, ExitStatusFor(reason));
    };

    std::string error;
    // Opened before the plug-in is loaded and the output is made, so an input that cannot be
    // opened ends the command before either is touched.
    const std::unique_ptr<host::FileStream> file = host::FileStream::Open(input.Path(), error);
    if (!file)
        throw IoFailure{input.Name(), "cannot open: " + error};
    const ReaderSetup reader(parsed.Value("reader"));
    OutputFile output(parsed.Value("output"));
    host::ByteSink &out = output.Sink();

    host::TokenStreamChecker checker;
    // Set by the callback and read after the commit, so it has to live outside the callback. With
    // --check it stays empty, because the checker judges the bytes instead.
    std::optional<host::DecodeError> malformed;
    host::RunOptions run;
    // A text given with --format is passed on as it is, and the file's first bytes are then not
    // consulted.
    run.formatText = parsed.Has("format") ? parsed.Value("format") : host::FormatTextOf(host::LayoutOf(file->Stream()));
    run.askSummary = !parsed.Has("no-summary");
    // Called for each fill during RunDocument. It captures the locals by reference, which holds
    // because they all outlive the run. The bytes are checked or printed at once and not kept, so
    // memory does not grow with the document. Returning false asks the run to stop.
    run.onFill = [&](const host::FillCall &call, const uint8_t *bytes, std::size_t size) {
        if (check) {
            checker.Fill(call, bytes, size);
        } else {
            out.Write(host::FormatFillCall(call) + "\n");
            // call.offset makes the printed offsets count from the start of the whole output: a
            // token 4 bytes into a fill that begins at 4096 is shown at 4100.
            host::DecodeResult decoded = host::DecodeTokens(bytes, size, call.offset);
            for (const host::Token &token : decoded.tokens)
                out.Write(host::FormatToken(token) + "\n");
            // Assigned after the tokens are printed, so those decoded ahead of the error still
            // appear. Each fill overwrites it, which is why the return below stops at the first
            // error.
            malformed = std::move(decoded.error);
        }
        // Three different causes give the same false. The code after RunDocument tells them apart
        // by asking output, WasInterrupted and malformed again.
        return !malformed && !WasInterrupted() && !output.ReaderGone();
    };

    out.Write("file: " + Printable(input.Name()) + "\nformat text: \"" + Printable(*run.formatText) + "\"\n");
    const host::RunResult result = host::RunDocument(reader.Library(), file->Stream(), run);
    // These two tests come before result is looked at: a run stopped by a closed pipe or by Ctrl-C
    // would otherwise be reported as a fault of the document.
    if (output.ReaderGone())
        throw ClosedPipe{};
    if (WasInterrupted())
        throw Interrupted{};

    if (check) {
        // The checker learns only here whether the run reached its end, so End has to precede
        // WellFormed and Problems.
        checker.End(result.complete);
        out.Write(std::string("check: ") + (checker.WellFormed() ? "well formed" : "not well formed") + "\n");
        for (const std::string &problem : checker.Problems())
            out.Write("  " + problem + "\n");
        // The checker can count more problems than it keeps. With 25 counted and 20 kept, the last
        // line reads "... and 5 more".
        if (checker.ProblemCount() > checker.Problems().size())
            out.Write("  ... and " + std::to_string(checker.ProblemCount() - checker.Problems().size()) + " more\n");
    } else {
        // Adds the line of the last recorded call when the run ended on a failed fill. The test
        // for an empty list protects back(), which is undefined on an empty vector.
        if (!result.ok() && !result.fills.empty() && result.error == host::RunError::FillFailed)
            out.Write(host::FormatFillCall(result.fills.back()) + "\n");
        // Gives, for instance, "--- end: 1 fill call, 512 bytes, complete"; the plural s is
        // dropped for exactly one call.
        out.Write("--- end: " + std::to_string(result.fillCalls) + " fill call" + (result.fillCalls == 1 ? "" : "s") +
                  ", " + std::to_string(result.outputBytes) + " bytes, " +
                  (result.complete ? "complete" : "incomplete") + "\n");
        if (result.summary)
            out.Write(SummaryLines(*result.summary));
        out.Write(ShadingLines(result.shadings));
    }
    // No call of fail has happened yet, so status is still ExitOk and ExitIoError can be returned
    // without comparing the two.
    if (!output.CommitOrReport("the listing"))
        return ExitIoError;

    // What the reader did wrong makes the document count as damaged, as it
    // does for the other commands; one it refused at once may not be OASYS;
    // memory the host went without is out-of-memory, whatever the reader did.
    using host::FailureReason;
    if (malformed)
        fail(FailureReason::Damaged, "the reader wrote a malformed token at " + host::FormatDecodeError(*malformed));
    // outOfMemory is asked apart from ok(), so a run that counts as ok still fails here if memory
    // ran out. The last argument tells RefusalFailure whether the user chose the format text, in
    // place of the detected one.
    if (!result.ok() || result.outOfMemory()) {
        const host::Failure refusal =
            host::RefusalFailure(file->Stream(), &reader.Probe(), result, parsed.Has("format"));
        fail(refusal.reason, refusal.detail);
    }
    // A library that could not be loaded is only a warning. If the reader could not do without it,
    // the run's own result says so above.
    for (const host::LibraryRequest &request : result.libraryRequests)
        if (!request.loaded)
            warn("library '" + request.name + "' not loaded: " + request.detail);
    if (result.summary)
        for (const std::string &problem : result.summary->problems)
            warn("summary: " + problem);
    for (const std::string &warning : result.warnings)
        warn(warning);
    for (const std::string &fault : result.hostFaults)
        fail(FailureReason::Damaged, "host fault: " + fault);
    // Counted after the run is over: blocks still live now were not given back by the reader. This
    // fails the command even when every token was printed.
    if (result.liveBlocks != 0)
        fail(FailureReason::Damaged, "the reader left " + std::to_string(result.liveBlocks) + " blocks (" +
                                         std::to_string(result.liveBytes) + " bytes) unreleased");
    // The problems themselves are already in the listing; this adds the message and makes the exit
    // status agree with it.
    if (check && !checker.WellFormed())
        fail(FailureReason::Damaged, "the token stream is not well formed");
    // Comes last so that the messages above are still printed. Being thrown, it replaces the
    // status gathered so far with the one for an unreadable file.
    if (file->Counts().readErrors > 0)
        throw IoFailure{input.Name(), "a read of the file failed"};
    return status;
}

} // namespace oa2::cli
