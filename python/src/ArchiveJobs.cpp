// The walk and one conversion for the Python package, on host/BatchPlan.h.
#include "python/src/ArchiveJobs.h"

#include "python/src/ReaderSession.h"

#include <sys/stat.h>

namespace oa2::python {

ArchivePlan PlanArchive(const std::vector<std::string> &inputs, const std::string &extension,
                        const std::optional<std::string> &outputDir)
{
    const std::string folder = !outputDir || outputDir->empty() ? "." : *outputDir;
    std::optional<host::FileId> outputFolder;
    struct stat folderInfo;
    if (outputDir && ::stat(folder.c_str(), &folderInfo) == 0)
        outputFolder = host::IdOf(folderInfo);
    ArchivePlan plan = host::PlanJobs(inputs, extension, outputFolder);
    if (outputDir)
        host::MarkOutputsThatAreInputs(plan, folder);
    return plan;
}

host::FileOutcome ConvertJob(const ReaderSession &session, const ArchiveJob &job, const std::string &outputDir,
                             const host::OutputFormat &format, bool skipExisting, const std::string &base)
{
    host::JobConversion how;
    how.library = &session.Library();
    how.format = &format;
    how.convert = session.Options();
    how.skipExisting = skipExisting;
    how.base = base;
    return host::ConvertPlannedJob(job, outputDir, how);
}

} // namespace oa2::python
