// The batch engine's steps as the Python package drives them, so that a run
// spread over a Dask cluster leaves the same files and the same report as
// RunBatch: glue between the module and host/BatchPlan.h.
#ifndef OA2_PYTHON_ARCHIVEJOBS_H
#define OA2_PYTHON_ARCHIVEJOBS_H

#include "host/BatchPlan.h"
#include "host/OutputFormat.h"

#include <optional>
#include <string>
#include <vector>

namespace oa2::python {

class ReaderSession;

using ArchiveJob = host::PlannedJob;
using OrderedOutcome = host::OrderedOutcome;
using ArchivePlan = host::BatchPlan;
using host::RemoveLeftovers;
using host::WriteFailuresFile;

// Walks inputs as RunBatch does. outputDir, when given, must exist; it is
// left out of the walk, and each job is marked when its output there is
// one of the inputs.
ArchivePlan PlanArchive(const std::vector<std::string> &inputs, const std::string &extension,
                        const std::optional<std::string> &outputDir);

// Converts one planned input into outputDir ("." when empty), as one of
// RunBatch's workers does, on the session's reader. Relative paths count
// from base, the folder they were planned in.
host::FileOutcome ConvertJob(const ReaderSession &session, const ArchiveJob &job, const std::string &outputDir,
                             const host::OutputFormat &format, bool skipExisting, const std::string &base = {});

} // namespace oa2::python

#endif
