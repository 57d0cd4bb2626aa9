// SPDX-License-Identifier: Apache-2.0
// The batch engine behind `oa2 convert`: walks the inputs, plans an output
// path under one output folder for every document, converts the documents
// on worker threads (one reader context and one HostServices each, on one
// loaded plug-in), writes each output without a name (or under a hidden
// one) and names it when complete, and reports every failure with its reason. A small API, so
// that the tool's main stays thin and other front ends can drive it.
//
//     BatchOptions options;
//     options.inputs = {"archive"};
//     options.outputDir = "out";
//     BatchReport report = RunBatch(options);
//
// An output's name depends on its input's own path alone, never on what
// else is converted: the input's whole name with the format's extension
// appended ("x.oa2" gives "x.oa2.txt", "x.b" gives "x.b.txt"). A file
// argument's output goes into the output folder's root by the file's name;
// a folder argument's go under the folder's own name, mirroring the paths
// below it ("a/docs" gives "docs/...", "." the current folder's name). The
// output folder itself is never walked. Nothing is written outside the
// output folder (no symbolic link inside it is followed), no input is ever
// replaced, and an existing file is replaced only when manifest.tsv records
// it as the same input's output: two inputs with one output (two folder
// arguments of one name, say, or names that differ only in case on a disk
// that ignores case) make the later one fail, as does a file already there.
// A run holds a lock on the output folder, flushes its outputs to the disk
// in batches and enters them in manifest.tsv only once they are there.
#ifndef OA2_CONVERT_BATCH_H
#define OA2_CONVERT_BATCH_H

#include "convert/DocumentConverter.h"
#include "convert/Failure.h"
#include "output/OutputFormat.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace oa2::host {

// Written into the output folder at the end of every run: a header line,
// then one line per failed input, "path<TAB>reason<TAB>detail", with tab,
// newline, carriage return and backslash in a field written as \t, \n, \r
// and \\.
constexpr const char *kFailuresFileName = "failures.tsv";

// Kept in the output folder across runs: a header line, then a line per
// output, "input<TAB>output<TAB>status<TAB>input size<TAB>input
// modification time (SECONDS.NANOSECONDS)<TAB>output size", escaped as
// failures.tsv is, the output relative to the output folder. Rows of
// earlier runs that a run does not redo are kept.
constexpr const char *kManifestFileName = "manifest.tsv";
// Locked (flock) by the run writing into the output folder.
constexpr const char *kLockFileName = ".oa2.lock";

struct BatchProgress {
    bool scanning = true; // the inputs are still being walked
    uint64_t total = 0;   // inputs found so far
    uint64_t converted = 0;
    uint64_t skipped = 0; // --skip-existing found the output up to date
    uint64_t failed = 0;
    uint64_t bytesTotal = 0; // of the inputs found so far
    uint64_t bytesDone = 0;  // of the inputs finished
    double seconds = 0;      // since the run began

    uint64_t Done() const { return converted + skipped + failed; }
};

enum class FileStatus { Converted, Skipped, Failed };

// The workers of a run that could not start all it wanted: a thread the
// system refused is not asked for again, and the run goes on with those it
// has.
struct BatchWorkers {
    unsigned running = 0; // the workers it runs with; 1 when the calling thread converts alone
    unsigned wanted = 0;  // BatchOptions::threads, or the number of cores
    std::string refused;  // the system's words for the thread it refused
};

struct FileOutcome {
    std::string input;  // as walked: the argument joined with the path below it
    std::string output; // the planned output path; empty when none was planned
    FileStatus status = FileStatus::Failed;
    Failure failure;      // when Failed
    bool partial = false; // it failed part-way; its partial output was removed
    // It failed as damaged and was salvaged: its output, what came before
    // the damage, was kept under its name.
    std::optional<Salvaged> salvaged;
    // The input as it was before it was read, and the output written; for
    // the manifest.
    uint64_t inputSize = 0;
    std::string inputTime;
    uint64_t outputSize = 0;
};

struct BatchOptions {
    std::vector<std::string> inputs;      // files and folders
    std::string outputDir;                // made when missing
    const OutputFormat *format = nullptr; // null: text
    unsigned threads = 0;                 // 0: the number of cores
    // Skip an input whose manifest row says this input, unchanged, gave
    // this output, which is still of the recorded size.
    bool skipExisting = false;
    // Salvage damaged documents (ConvertOptions::salvage): each still
    // fails, and keeps what came before the damage as its output.
    bool salvage = false;
    // How a salvage is asked for, named in the failures of damaged
    // documents that were not salvaged (ConvertOptions::salvageHint).
    std::string salvageHint;
    std::string readerPath; // the plug-in; empty: ReaderLibrary::DefaultPath()
    // Polled often; when it turns true, the run stops soon, removes the
    // outputs it had begun and reports itself interrupted.
    const std::atomic<bool> *cancel = nullptr;
    // Both are called on the thread that called RunBatch, never at once:
    // onProgress at most every progressInterval and once at the end,
    // onFailure as each failure is known.
    std::chrono::milliseconds progressInterval{200};
    std::function<void(const BatchProgress &)> onProgress;
    std::function<void(const FileOutcome &)> onFailure;
    // Called once, on the thread that called RunBatch, when a thread of the
    // run could not be started: it runs with fewer workers (with none, the
    // calling thread converts).
    std::function<void(const BatchWorkers &)> onFewerWorkers;
    // Starts each thread of the run, the walk's and the workers'; null: as
    // std::thread does. For tests, whose starter refuses some as the system
    // would, by throwing std::system_error.
    std::function<std::thread(std::function<void()>)> startThread;
};

struct BatchReport {
    // The run could not begin: the output folder cannot be made or is
    // locked by another run, the plug-in cannot be loaded. Nothing else is
    // then set.
    std::optional<Failure> setupFailure;
    uint64_t total = 0;
    uint64_t converted = 0;
    uint64_t skipped = 0;
    uint64_t failed = 0;
    std::array<uint64_t, std::size(kFailureReasons)> failedBy{}; // indexed as kFailureReasons
    std::vector<FileOutcome> failures;                           // in walk order
    bool interrupted = false;
    // Memory ran out where no document's outcome could record it; the run
    // stopped there, like an interrupted one, but its walk still counts the
    // inputs (unless it was the walk that memory failed), so that those
    // never begun are in notStarted.
    bool outOfMemory = false;
    // The run stopped before it began every input because it could not
    // claim their outputs in its journal (the output folder full, or not
    // writable): why. The walk still counts the inputs, so that those never
    // begun are in notStarted.
    std::string stopped;
    // Set when a thread could not be started.
    std::optional<BatchWorkers> fewerWorkers;
    uint64_t notStarted = 0;       // inputs an interrupted or stopped run never began
    uint64_t leftoversRemoved = 0; // hidden files of a killed run, removed at the start
    uint64_t bytes = 0;            // of the inputs done: converted, skipped or failed
    double seconds = 0;
    std::string failuresFile; // its path, when it was written
    // Why it was not, and what became of the list an earlier run left
    // there, which never stays to pass for this run's.
    std::string failuresError;
    std::string manifestError; // why manifest.tsv could not be read or written

    uint64_t FailedBy(FailureReason reason) const;
};

BatchReport RunBatch(const BatchOptions &options);

// The output path of one input, relative to the output folder. argument is
// what the user named; below is the input's path under it when argument is
// a folder, empty when argument is the file.
std::string PlanOutputPath(const std::string &argument, const std::string &below, const std::string &extension);

} // namespace oa2::host

#endif
