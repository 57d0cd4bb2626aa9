// SPDX-License-Identifier: Apache-2.0
// `oa2 convert`: whole folders of documents into an output folder, through
// the batch engine (convert/Batch.h).
#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/Interrupt.h"
#include "cli/Messages.h"
#include "cli/OutputFile.h"
#include "cli/Progress.h"

#include "convert/Batch.h"
#include "output/OutputFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace oa2::cli {

namespace {

// Runs the convert command: it turns the command line into batch options, hands them to RunBatch,
// and turns the returned report into messages and an exit status. Usage is checked before any path
// is read from standard input or any work begins. While the batch runs, callbacks send progress
// and failures to one display, and ask for a stop when that display's reader is gone. Afterwards
// the problems of the run as a whole are reported, each raising the status, then the summary is
// printed. An interruption or a closed pipe leaves by exception, not by a returned status.
const char *const kConvertHelp =
    "Usage: oa2 convert [OPTION]... -o OUTDIR PATH...\n"
    "Convert every document named or found under the PATHs into OUTDIR, on\n"
    "several threads. Folders are walked (symbolic links to folders are not\n"
    "followed); PATH - reads further paths from standard input, one a line.\n"
    "\n"
    "Each output is named after its input alone: the input's whole name with\n"
    "the format's extension appended (x.oa2 gives x.oa2.txt). A file PATH goes\n"
    "into OUTDIR by its name; a folder PATH's documents go under the folder's\n"
    "name, mirroring the paths below it (-o out a/docs gives out/docs/...).\n"
    "OUTDIR is never walked. Nothing is written outside OUTDIR, no input is\n"
    "replaced, and a file already in OUTDIR is replaced only when\n"
    "OUTDIR/manifest.tsv records it as the same input's output: two inputs with\n"
    "one output, or an output name taken by another file, fail (io-error).\n"
    "Outputs are written without a name (or under a hidden one, .NAME.oa2-XXXXXX)\n"
    "and named when complete, so an interrupted run leaves no half-written file;\n"
    "a document that fails part-way leaves none. A run locks OUTDIR\n"
    "(OUTDIR/.oa2.lock), so a second run into it is refused, removes the hidden\n"
    "files a killed run left, and flushes outputs to the disk before manifest.tsv\n"
    "lists them.\n"
    "OUTDIR/manifest.tsv lists per output: input, output, status, input size,\n"
    "input modification time, output size; OUTDIR/failures.tsv the inputs that\n"
    "failed: path, reason, detail, and for a salvaged one the characters and the\n"
    "bytes of text recovered.\n"
    "\n"
    "  -o, --output=OUTDIR  the output folder, made when missing (required)\n"
    "      --to=FORMAT      the output format: text (.txt, the default), html\n"
    "                       (.html), json (.json) or pandoc (.pandoc.json)\n"
    "  -j, --jobs=N         convert N documents at once (default: one per core)\n"
    "      --skip-existing  skip an input that manifest.tsv says gave its output\n"
    "                       unchanged, the output still of its size\n"
    "      --salvage        write a damaged document's text up to the damage, read\n"
    "                       through a repaired view, never anything the input does\n"
    "                       not hold; the document still fails (damaged) and is\n"
    "                       listed in failures.tsv, and its output is kept\n"
    "  -q, --quiet          no progress and no summary line\n"
    "      --reader=PATH    the reader plug-in to load\n"
    "  -h, --help           display this help and exit\n"
    "\n"
    "Failure reasons: not-oasys, no-stream-list, damaged, io-error, out-of-memory.\n"
    "Exit status: 0 if every document was converted (or skipped), 1 if one was\n"
    "damaged or not OASYS, 2 on a usage error, 3 if a file could not be read or\n"
    "written or memory ran out (3 wins over 1), 130 if interrupted.\n";

// The paths on standard input, one a line; a final line without its newline
// counts, an empty line does not.
std::vector<std::string> ReadPathLines()
{
    std::vector<std::string> paths;
    // Kept outside the read loop, so a path split between two reads is joined. Only the newline
    // ends a path: spaces and a carriage return stay part of it.
    std::string pending;
    char buffer[64 * 1024];
    for (;;) {
        // Waiting apart from the read lets Ctrl-C end a command that sits at a silent terminal or
        // pipe; a false answer is taken as the interruption.
        if (!WaitForInput(STDIN_FILENO))
            throw Interrupted{};
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw IoFailure{"standard input", std::string("cannot read: ") + std::strerror(errno)};
        if (got == 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == '\n') {
                if (!pending.empty())
                    paths.push_back(std::move(pending));
                // A moved-from string has no guaranteed content, so it is emptied before the next
                // path is gathered.
                pending.clear();
            } else {
                pending += buffer[i];
            }
        }
    }
    if (!pending.empty())
        paths.push_back(std::move(pending));
    return paths;
}

// Accepts a decimal number from 1 to 4096 and throws a usage error for anything else, an empty
// value included.
unsigned ParseJobs(const std::string &text)
{
    char *end = nullptr;
    // strtoul reports overflow only through errno and leaves it alone on success, so an old value
    // must be cleared first.
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // The end pointer catches trailing text, as in 8x. The minus sign needs its own test because
    // strtoul negates and wraps: with a 64-bit unsigned long, -18446744073709551615 would come out
    // as 1. The range is checked before the value is narrowed to unsigned.
    if (text.empty() || *end != '\0' || errno != 0 || value < 1 || value > 4096 || text[0] == '-')
        ThrowUsage("convert", "invalid number of jobs '" + text + "' (1 to 4096)");
    return unsigned(value);
}

std::string Plural(uint64_t count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Builds the line piece by piece, without a newline. Five files with one failure start as "oa2
// convert: 5 files: 3 converted, 1 skipped, 1 failed", followed by the reasons in brackets, the
// time, and clauses for whatever else happened.
std::string SummaryLine(const host::BatchReport &report)
{
    std::string line = "oa2 convert: " + Plural(report.total, "file", "files") + ": " +
                       std::to_string(report.converted) + " converted, " + std::to_string(report.skipped) +
                       " skipped, " + std::to_string(report.failed) + " failed";
    if (report.failed > 0) {
        std::string reasons;
        // Goes through the fixed list of reasons, not the failures themselves, so the order is the
        // same on every run; reasons with a count of zero are left out.
        for (host::FailureReason reason : host::kFailureReasons)
            if (const uint64_t count = report.FailedBy(reason))
                reasons +=
                    std::string(reasons.empty() ? "" : ", ") + std::to_string(count) + " " + host::FailureName(reason);
        line += " (" + reasons + ")";
    }
    char timing[64];
    std::snprintf(timing, sizeof timing, " in %.1f s", report.seconds);
    line += timing;
    // Only the first cause that applies is named, so a run that was interrupted and also ran out
    // of memory is shown as interrupted.
    if (report.interrupted)
        line += "; interrupted, " + std::to_string(report.notStarted) + " not started";
    else if (report.outOfMemory)
        line += "; stopped when memory ran out, " + std::to_string(report.notStarted) + " not started";
    else if (!report.stopped.empty())
        line += "; stopped (" + Printable(report.stopped) + "), " + std::to_string(report.notStarted) + " not started";
    if (report.leftoversRemoved > 0)
        line += "; removed " + Plural(report.leftoversRemoved, "hidden file", "hidden files") + " of an earlier run";
    if (report.failed > 0 && !report.failuresFile.empty())
        line += "; failures listed in " + Printable(report.failuresFile);
    return line;
}

} // namespace

int RunConvert(const std::vector<std::string> &args)
{
    // A short name of 0 means the option has only its long form. The long names are the keys that
    // Value and Has look up below, so a renamed option must change in both places and in the help
    // text.
    const ParsedArguments parsed = ParseArguments("convert", args,
                                                  {{"output", 'o', true},
                                                   {"to", 0, true},
                                                   {"jobs", 'j', true},
                                                   {"skip-existing", 0, false},
                                                   {"salvage", 0, false},
                                                   {"quiet", 'q', false},
                                                   {"reader", 0, true}});
    // Answered before the required arguments are checked, so --help works without -o or a PATH.
    if (parsed.help) {
        WriteStandardOutput(kConvertHelp);
        return ExitOk;
    }
    host::BatchOptions options;
    options.outputDir = parsed.Value("output");
    // An absent -o and an explicitly empty one both arrive here as an empty string and are refused
    // alike.
    if (options.outputDir.empty())
        ThrowUsage("convert", "missing -o OUTDIR");
    if (parsed.operands.empty())
        ThrowUsage("convert", "missing PATH");
    // The first - reads to the end of the input, so a second would find nothing there.
    if (std::count(parsed.operands.begin(), parsed.operands.end(), "-") > 1)
        ThrowUsage("convert", "standard input (-) can be read only once");
    const std::string formatName = parsed.Value("to", "text");
    options.format = host::FindOutputFormat(formatName);
    if (!options.format) {
        // The names come from the format table, so this message follows a new format by itself;
        // the list in the help text has to be changed by hand.
        std::string known;
        for (const host::OutputFormat &format : host::OutputFormats())
            known += std::string(known.empty() ? "" : ", ") + format.name;
        ThrowUsage("convert", "unknown format '" + formatName + "' (known: " + known + ")");
    }
    // Without the option, threads keeps the default of BatchOptions. Testing Has, not the value,
    // means an empty --jobs= reaches ParseJobs and is refused.
    if (parsed.Has("jobs"))
        options.threads = ParseJobs(parsed.Value("jobs"));
    options.skipExisting = parsed.Has("skip-existing");
    options.salvage = parsed.Has("salvage");
    options.salvageHint = host::kSalvageOption;
    options.readerPath = parsed.Value("reader");
    const bool quiet = parsed.Has("quiet");

    // Must precede the reading of standard input, which may wait for a long time and relies on
    // interrupts being noticed.
    CatchInterrupts();
    // Paths read from standard input take the place of the - among the operands, so the inputs
    // keep command-line order. A line that is itself - is passed on as a path and not expanded
    // again.
    for (const std::string &operand : parsed.operands) {
        if (operand != "-") {
            options.inputs.push_back(operand);
            continue;
        }
        std::vector<std::string> more = ReadPathLines();
        options.inputs.insert(options.inputs.end(), more.begin(), more.end());
    }
    // Catches an interrupt that came before the batch starts, so that OUTDIR is not touched by a
    // run already called off.
    if (WasInterrupted())
        throw Interrupted{};

    // The callbacks below hold this object by reference, so it has to outlive RunBatch; it is also
    // asked for its write error near the end.
    ProgressDisplay display(ProgressDisplay::StyleFor(quiet));
    // The batch gets the address of the flag, not its value, so it can see an interrupt that
    // arrives while it is running.
    options.cancel = &InterruptFlag();
    // A progress or failure line that finds its pipe's reader gone stops
    // the run as Ctrl-C does: begun outputs are removed, finished ones kept.
    options.onProgress = [&](const host::BatchProgress &progress) {
        display.Update(progress);
        if (display.ReaderGone())
            StopForClosedPipe();
    };
    options.onFailure = [&](const host::FileOutcome &outcome) {
        // Salvaged is tested first because its output is kept, and the message must not say it was
        // removed. A failure that left no output gets no extra words.
        const std::string aftermath = outcome.salvaged
                                          ? "what came before the damage was kept in " + Printable(outcome.output)
                                      : outcome.partial ? "its partial output was removed"
                                                        : "";
        display.Line(FailureLine(outcome.input, outcome.failure, aftermath));
        if (display.ReaderGone())
            StopForClosedPipe();
    };
    // Getting fewer workers than wanted is only a notice: it does not affect the exit status.
    options.onFewerWorkers = [&](const host::BatchWorkers &workers) {
        display.Line("oa2: convert: running with " + std::to_string(workers.running) + " of " +
                     Plural(workers.wanted, "worker", "workers") + ": " + Printable(workers.refused));
        if (display.ReaderGone())
            StopForClosedPipe();
    };
    const host::BatchReport report = host::RunBatch(options);
    display.Finish();
    // Asked once more after Finish, since the display's last writing may be what finds the reader
    // gone. It stands before the test of report.interrupted because a closed pipe stops the batch
    // the way Ctrl-C does, yet must end as ClosedPipe.
    if (display.ReaderGone())
        throw ClosedPipe{};

    // A run that could not be set up has no results to sum up, so it returns here without a
    // summary line.
    if (report.setupFailure) {
        Complain(FailureLine(options.outputDir, *report.setupFailure));
        return ExitIoError;
    }
    // Up to the loop over the failures the status is either ExitOk or ExitIoError, so plain
    // assignment is enough. From there on WorseStatus is needed: a damaged document gives 1 and
    // must not lower a 3 set by, say, an unwritable failure list.
    int status = ExitOk;
    if (!report.failuresError.empty()) {
        Complain(FailureLine(std::string(options.outputDir) + "/" + host::kFailuresFileName,
                             {host::FailureReason::IoError, report.failuresError}));
        status = ExitIoError;
    }
    if (!report.stopped.empty()) {
        Complain(FailureLine(options.outputDir, {host::FailureReason::IoError, report.stopped},
                             "the run stopped, " + std::to_string(report.notStarted) + " not started"));
        status = ExitIoError;
    }
    // The journal that stopped the run is said once.
    if (!report.manifestError.empty() && report.manifestError != report.stopped) {
        Complain(FailureLine(std::string(options.outputDir) + "/" + host::kManifestFileName,
                             {host::FailureReason::IoError, report.manifestError}));
        status = ExitIoError;
    }
    // The failures were already shown one by one by onFailure while the batch ran, so here they
    // only count towards the status.
    for (const host::FileOutcome &failure : report.failures)
        status = WorseStatus(status, ExitStatusFor(failure.failure.reason));
    if (report.outOfMemory) {
        Complain(FailureLine(options.outputDir, {host::FailureReason::OutOfMemory,
                                                 "the run stopped when memory ran out; " +
                                                     std::to_string(report.notStarted) + " not started"}));
        status = WorseStatus(status, ExitStatusFor(host::FailureReason::OutOfMemory));
    }
    // The display keeps its write error instead of ending the run, so the conversions go on and
    // the trouble shows up here, in the status at least.
    if (!display.WriteError().empty()) {
        Complain(
            FailureLine("standard error", {host::FailureReason::IoError, "cannot write: " + display.WriteError()}));
        status = WorseStatus(status, ExitIoError);
    }
    // Printed before the interruption is thrown, so a run stopped by Ctrl-C still says how much
    // was done and how many inputs were not started.
    if (!quiet)
        WriteStandardOutput(SummaryLine(report) + "\n");
    // The status gathered above is dropped in this case, as main derives the exit code from the
    // signal.
    if (report.interrupted)
        throw Interrupted{};
    return status;
}

} // namespace oa2::cli
