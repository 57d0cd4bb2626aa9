// SPDX-License-Identifier: Apache-2.0
// The steps of the batch engine, for RunBatch and for front ends that spread
// a run over other processes or machines: the walk of the inputs into
// planned jobs, the conversion of one planned job into the output folder,
// the failures list written at the end and the removal of hidden files that
// a killed conversion left behind. Taken alone, they leave the same files
// and the same outcomes as RunBatch.
#ifndef OA2_CONVERT_BATCHPLAN_H
#define OA2_CONVERT_BATCHPLAN_H

#include "convert/Batch.h"
#include "convert/BatchManifest.h"
#include "convert/DocumentConverter.h"
#include "host/ReaderLibrary.h"
#include "output/OutputFormat.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace oa2::host {

// A file as the system knows it, so that an output never lands on an input
// and the walk can leave the output folder out.
struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId &other) const { return device == other.device && inode == other.inode; }
};

struct FileIdHash {
    std::size_t operator()(const FileId &id) const
    {
        return std::hash<uint64_t>()(uint64_t(id.inode) * 0x9E3779B97F4A7C15ull ^ uint64_t(id.device));
    }
};

inline FileId IdOf(const struct stat &info)
{
    return {info.st_dev, info.st_ino};
}

// One planned conversion.
struct PlannedJob {
    std::size_t order = 0; // walk order, shared with the walk's failures
    std::string input;     // the argument joined with the path below it
    std::string output;    // relative to the output folder
    uint64_t size = 0;     // bytes, when walked
    // Set by the walk, whose stat then stands for the input's: its
    // conversion looks at the file no further before opening it.
    bool walked = false;
    struct timespec modified {}; // when walked
    FileId id{};                 // when walked
    // The output path already holds one of the inputs, which is never
    // replaced; set by MarkOutputsThatAreInputs.
    bool outputIsInput = false;
    // Set by SettleJobs: the output there is this input's from an earlier
    // run and may be replaced; the manifest says it is up to date.
    bool replace = false;
    bool skip = false;
};

struct OrderedOutcome {
    std::size_t order = 0;
    FileOutcome outcome;
};

struct BatchPlan {
    std::vector<PlannedJob> jobs;                  // in walk order
    std::vector<OrderedOutcome> failures;          // inputs that could not be walked
    std::unordered_set<FileId, FileIdHash> inputs; // the files of all jobs
    uint64_t bytes = 0;                            // of all jobs
};

// Walks the arguments into jobs, in a stable order: each folder's entries
// sorted by name. Symbolic links to files are inputs; links to folders are
// not followed, so a walk cannot loop; FIFOs, sockets and devices are left
// alone; outputFolder, when given, is never entered. The walk stops soon
// once cancel turns true; onFound, when set, hears the jobs and bytes found
// so far after each job.
BatchPlan PlanJobs(const std::vector<std::string> &arguments, const std::string &extension,
                   std::optional<FileId> outputFolder, const std::atomic<bool> *cancel = nullptr,
                   const std::function<void(uint64_t files, uint64_t bytes)> &onFound = {});

// The walk of PlanJobs for runs too large to plan whole: each job and each
// failure goes to its callback as the walk meets it, in walk order, and
// nothing of it is kept but what tells two inputs with one output apart
// (kept only for arguments whose outputs go under one name). stop is asked
// between files.
struct WalkCallbacks {
    std::function<void(PlannedJob &&)> job;
    std::function<void(OrderedOutcome &&)> failure;
    std::function<bool()> stop;
};
void WalkInputs(const std::vector<std::string> &arguments, const std::string &extension,
                std::optional<FileId> outputFolder, const WalkCallbacks &callbacks);

// The files among the arguments that lie in outputFolder (found by real
// path), where an output could land on one: those of folder arguments
// inside it and file arguments in it, and with links, those that symbolic
// links under the folder arguments lead to. A run that may replace earlier
// outputs needs the links too, since a link may be walked after the output
// it leads to was replaced; a look at every entry's type, no stat but of
// links.
std::unordered_set<FileId, FileIdHash> InputsInside(const std::vector<std::string> &arguments,
                                                    const std::string &outputFolder, bool links = false);

// Whether each output's folder was missing when the walk first came to
// it: one that was holds no output but this run's, which need no look.
// Asked in walk order; keeps only the folders on the way to the last one.
class OutputFolders {
public:
    explicit OutputFolders(std::string outputDir);
    // output: relative to the output folder.
    bool MissingAtFirst(const std::string &output);

private:
    std::string folder_;
    std::vector<std::pair<std::string, bool>> seen_; // each the folder of the next or its own
};

// Decides one job against what the output folder holds and the manifest
// row an earlier run left for its output (null: none): the clash that
// fails it, or empty with job.replace and job.skip set. inputs: files
// that are never replaced.
std::string SettleJob(PlannedJob &job, const std::string &outputDir, const ManifestRow *row, bool folderMissing,
                      const std::unordered_set<FileId, FileIdHash> &inputs, bool skipExisting);
// The failure of a job that SettleJob found a clash for.
OrderedOutcome ClashOf(const PlannedJob &job, const std::string &outputDir, std::string clash);
// The pending row that claims a settled job's output.
ManifestRow ClaimOf(const PlannedJob &job);

// Sets outputIsInput on every job whose output under outputDir is now one
// of the plan's inputs.
void MarkOutputsThatAreInputs(BatchPlan &plan, const std::string &outputDir);

// OUTDIR/manifest.tsv in memory, a row per output path, for front ends
// that plan a run whole (RunBatch keeps it on the disk: ManifestStore).
class Manifest {
public:
    // Reads outputDir/manifest.tsv and the journal a killed run left; a
    // missing file is an empty manifest, a line that is not whole (a torn
    // last line) is left out.
    bool Load(const std::string &outputDir, std::string &error);
    // Writes it whole under a hidden name, syncs it and renames it over the
    // old one; sorted by output path. The journal, taken in, is removed.
    bool Save(const std::string &outputDir, std::string &error) const;

    const ManifestRow *Find(const std::string &output) const;
    void Set(ManifestRow row);
    void Erase(const std::string &output);
    // The row for an outcome of a job that SettleJobs passed: converted
    // gives its row; a failure a failed row, or a pending one when an
    // earlier output of this input is still there.
    void Record(const PlannedJob &job, const FileOutcome &outcome);
    // That row; none for a skipped job.
    static std::optional<ManifestRow> RowFor(const PlannedJob &job, const FileOutcome &outcome);
    // At the end of a run: drops claims whose output is not there.
    void DropEmptyClaims(const std::string &outputDir);

    // "SECONDS.NANOSECONDS" of a file's modification time.
    static std::string TimeOf(const struct stat &info);
    static std::string TimeOf(const struct timespec &time);

private:
    std::map<std::string, ManifestRow> rows_;
};

// Decides each job against what outputDir holds and what the manifest
// records. A job whose output exists and is not recorded as this input's
// (or a pending claim of it) fails as a clash and moves to plan.failures,
// in walk order; one whose manifest row says it is up to date (same input,
// same size and time, output still of the recorded size) is marked skip
// when skipExisting; the rest are claimed in the manifest as pending, so
// that a rerun after a crash knows their outputs as its own and never
// trusts one that may not have reached the disk.
void SettleJobs(BatchPlan &plan, const std::string &outputDir, Manifest &manifest, bool skipExisting);

// The exclusive lock on OUTDIR/.oa2.lock that a run holds from its start to
// its end, so that two runs never write into one folder at once.
class FolderLock {
public:
    // Takes the lock without waiting; on failure Held() is false and error
    // says why (another run holds it, or the file cannot be made).
    FolderLock(const std::string &outputDir, std::string &error);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Flushes everything written under outputDir to the disk (syncfs on the
// folder's file system).
bool SyncFolder(const std::string &outputDir, std::string &error);

// What the conversion of planned jobs needs besides the job.
struct JobConversion {
    const ReaderLibrary *library = nullptr;
    const OutputFormat *format = nullptr;
    ConvertOptions convert;
    // When set, an existing output that is one of these files is refused
    // too, besides jobs marked outputIsInput.
    const std::unordered_set<FileId, FileIdHash> *inputs = nullptr;
    // An output that appeared under the very name after SettleJobs claimed
    // it is replaced, for runs whose jobs may be tried again after a try
    // died part-way (on a cluster); the engine on one machine never does.
    bool replaceSameName = false;
    // Relative paths, the input's and the output folder, count from base
    // when it is not empty; outcomes and messages name them as planned.
    std::string base;
    // When set, the output folder (relative to the output folder) that the
    // last job converted with it found or made: one worker's, so that the
    // next output in that folder needs no look at it.
    std::string *madeFolder = nullptr;
};

// Converts one planned job into outputDir ("." when empty): the output is
// written without a name (or under a hidden one) in its folder and named
// when complete,
// replacing what is there only when the job says so; a job marked skip is
// reported skipped. The outcome carries the input's size and time as they
// were before it was read.
// cancelled, when given, tells whether the conversion was cancelled; the
// outcome is then a failure and nothing is left in the output folder.
FileOutcome ConvertPlannedJob(const PlannedJob &job, const std::string &outputDir, const JobConversion &how,
                              bool *cancelled = nullptr);

// Writes outputDir/failures.tsv ("." when empty) from failures in walk
// order: under a hidden name renamed over it, else over the old list in
// place. Returns its path, or an empty string with the reason in error,
// which also says what became of the list that was there: removed, or
// emptied, so that it never passes for this run's.
std::string WriteFailuresFile(const std::string &outputDir, const std::vector<FileOutcome> &failures,
                              std::string &error);

// Removes the hidden files (".NAME.oa2-XXXXXX") that a run killed with its
// process left anywhere under outputDir (links are not followed). Only for
// a run that holds the folder's lock. Returns how many it removed.
std::size_t RemoveLeftovers(const std::string &outputDir);

} // namespace oa2::host

#endif
