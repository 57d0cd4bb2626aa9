// The batch engine's work cut into pieces that can run on other machines:
// the plan of an archive (every input with its output path and walk order,
// and the inputs that could not be walked), the conversion of one planned
// input into the output folder, and the failures list written at the end.
//
// These follow host/Batch.cpp rule for rule (walk order, output paths
// through PlanOutputPath, "~N" for clashes, the output folder never walked,
// no symbolic link followed inside it, hidden names renamed into place, the
// same failure details), so that a run spread over a Dask cluster leaves the
// same files and the same report as RunBatch. The host keeps these steps
// private to its engine; the day it offers them, this file goes.
#ifndef OA2_PYTHON_ARCHIVEJOBS_H
#define OA2_PYTHON_ARCHIVEJOBS_H

#include "host/Batch.h"
#include "host/OutputFormat.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oa2::python {

class ReaderSession;

struct ArchiveJob {
    std::size_t order = 0; // walk order, shared with the walk's failures
    std::string input;     // the argument joined with the path below it
    std::string output;    // relative to the output folder
    uint64_t size = 0;     // bytes, when walked
    // The output path already holds one of the inputs, which is never
    // replaced; found when planning, since the inputs do not change.
    bool outputIsInput = false;
};

struct OrderedOutcome {
    std::size_t order = 0;
    host::FileOutcome outcome;
};

struct ArchivePlan {
    std::vector<ArchiveJob> jobs;         // in walk order
    std::vector<OrderedOutcome> failures; // inputs that could not be walked
    uint64_t bytes = 0;                   // of all jobs
};

// Walks inputs as RunBatch does. outputDir, when given, must exist; it is
// left out of the walk.
ArchivePlan PlanArchive(const std::vector<std::string> &inputs, const std::string &extension,
                        const std::optional<std::string> &outputDir);

// Converts one planned input into outputDir ("." when empty), as one of
// RunBatch's workers does. Relative paths, the input's and outputDir,
// count from base, the folder they were planned in, which need not be this
// process's; the outcome and its messages name them as planned.
host::FileOutcome ConvertJob(const ReaderSession &session, const ArchiveJob &job, const std::string &outputDir,
                             const host::OutputFormat &format, bool skipExisting, const std::string &base = {});

// Writes outputDir/failures.tsv from failures in walk order. Returns its
// path, or an empty string with the reason in error.
std::string WriteFailuresFile(const std::string &outputDir, const std::vector<host::FileOutcome> &failures,
                              std::string &error);

// Removes the hidden files (".NAME.oa2-XXXXXX") that a conversion killed
// with its process left beside the given outputs, paths relative to
// outputDir. Returns how many it removed.
std::size_t RemoveLeftovers(const std::string &outputDir, const std::vector<std::string> &outputs);

} // namespace oa2::python

#endif
