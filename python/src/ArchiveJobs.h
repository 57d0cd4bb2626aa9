// SPDX-License-Identifier: Apache-2.0
// The batch engine's steps as the Python package drives them, so that a run
// spread over a Dask cluster leaves the same files and the same report as
// RunBatch: glue between the module and convert/BatchPlan.h.
#ifndef OA2_PYTHON_ARCHIVEJOBS_H
#define OA2_PYTHON_ARCHIVEJOBS_H

#include "convert/BatchPlan.h"
#include "output/OutputFormat.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oa2::python {

class ReaderSession;

using ArchiveJob = host::PlannedJob;
using OrderedOutcome = host::OrderedOutcome;
using ArchivePlan = host::BatchPlan;
using host::WriteFailuresFile;

// Walks inputs as RunBatch does. outputDir, when given, must exist; it is
// left out of the walk, and each job is marked when its output there is
// one of the inputs.
ArchivePlan PlanArchive(const std::vector<std::string> &inputs, const std::string &extension,
                        const std::optional<std::string> &outputDir);

// The output folder of a run driven from Python, as RunBatch keeps it: the
// lock held from Open to Close, the leftovers of a killed run removed, the
// jobs settled against the manifest and their outcomes entered in it.
class ArchiveFolder {
public:
    // Null with the reason in error when the folder is locked by another
    // run or its manifest cannot be read.
    static std::unique_ptr<ArchiveFolder> Open(const std::string &outputDir, std::string &error);

    std::size_t LeftoversRemoved() const { return leftovers_; }
    // PlanArchive, then SettleJobs, the claims saved. False with the
    // reason in error when the manifest cannot be written.
    bool Plan(const std::vector<std::string> &inputs, const std::string &extension, bool skipExisting,
              ArchivePlan &plan, std::string &error);
    // An outcome of a planned job, by its order; the outputs must be on the
    // disk already.
    void Record(std::size_t order, const host::FileOutcome &outcome);
    // Removes hidden files that tries which died left, saves the manifest
    // and lets the lock go; once. False with the reason in error when the
    // manifest cannot be written.
    bool Close(std::string &error);

private:
    ArchiveFolder(std::string outputDir, std::unique_ptr<host::FolderLock> lock)
        : outputDir_(std::move(outputDir)), lock_(std::move(lock))
    {
    }

    std::string outputDir_;
    std::unique_ptr<host::FolderLock> lock_;
    host::Manifest manifest_;
    std::map<std::size_t, ArchiveJob> jobs_; // by order
    std::size_t leftovers_ = 0;
};

// Converts planned inputs into outputDir ("." when empty), as RunBatch's
// workers do, on the session's reader, and flushes them to the disk before
// it returns. Relative paths count from base, the folder they were planned
// in. An output that a try of the same job left is replaced. False with the
// reason in error when the flush fails.
bool ConvertJobs(const ReaderSession &session, const std::vector<ArchiveJob> &jobs, const std::string &outputDir,
                 const host::OutputFormat &format, const std::string &base, std::vector<host::FileOutcome> &outcomes,
                 std::string &error);

} // namespace oa2::python

#endif
