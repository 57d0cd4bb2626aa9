// The steps of the batch engine, for RunBatch and for front ends that spread
// a run over other processes or machines: the walk of the inputs into
// planned jobs, the conversion of one planned job into the output folder,
// the failures list written at the end and the removal of hidden files that
// a killed conversion left behind. Taken alone, they leave the same files
// and the same outcomes as RunBatch.
#ifndef OA2_HOST_BATCHPLAN_H
#define OA2_HOST_BATCHPLAN_H

#include "host/Batch.h"
#include "host/DocumentConverter.h"
#include "host/OutputFormat.h"
#include "host/ReaderLibrary.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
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
    // The output path already holds one of the inputs, which is never
    // replaced; set by MarkOutputsThatAreInputs.
    bool outputIsInput = false;
};

struct OrderedOutcome {
    std::size_t order = 0;
    FileOutcome outcome;
};

struct BatchPlan {
    std::vector<PlannedJob> jobs;         // in walk order
    std::vector<OrderedOutcome> failures; // inputs that could not be walked
    std::unordered_set<FileId, FileIdHash> inputs; // the files of all jobs
    uint64_t bytes = 0;                   // of all jobs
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

// Sets outputIsInput on every job whose output under outputDir is now one
// of the plan's inputs.
void MarkOutputsThatAreInputs(BatchPlan &plan, const std::string &outputDir);

// What the conversion of planned jobs needs besides the job.
struct JobConversion {
    const ReaderLibrary *library = nullptr;
    const OutputFormat *format = nullptr;
    ConvertOptions convert;
    bool skipExisting = false; // skip a job whose output exists and is newer than its input
    // When set, an existing output that is one of these files is refused
    // too, besides jobs marked outputIsInput.
    const std::unordered_set<FileId, FileIdHash> *inputs = nullptr;
    // Relative paths, the input's and the output folder, count from base
    // when it is not empty; outcomes and messages name them as planned.
    std::string base;
};

// Converts one planned job into outputDir ("." when empty): the output is
// written under a hidden name beside its place and renamed into place.
// cancelled, when given, tells whether the conversion was cancelled; the
// outcome is then a failure and nothing is left in the output folder.
FileOutcome ConvertPlannedJob(const PlannedJob &job, const std::string &outputDir, const JobConversion &how,
                              bool *cancelled = nullptr);

// Writes outputDir/failures.tsv ("." when empty) from failures in walk
// order. Returns its path, or an empty string with the reason in error.
std::string WriteFailuresFile(const std::string &outputDir, const std::vector<FileOutcome> &failures,
                              std::string &error);

// Removes the hidden files (".NAME.oa2-XXXXXX") that a conversion killed
// with its process left beside the given outputs, paths relative to
// outputDir. Returns how many it removed.
std::size_t RemoveLeftovers(const std::string &outputDir, const std::vector<std::string> &outputs);

} // namespace oa2::host

#endif
