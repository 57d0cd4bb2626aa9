// SPDX-License-Identifier: Apache-2.0
// The walk, the output folder and the conversion of planned jobs for the
// Python package, on convert/BatchPlan.h.
#include "python/src/ArchiveJobs.h"

#include "python/src/ReaderSession.h"

#include <sys/stat.h>

namespace oa2::python {

ArchivePlan PlanArchive(const std::vector<std::string> &inputs, const std::string &extension,
                        const std::optional<std::string> &outputDir)
{
    // An empty outputDir means the current folder, while an absent one turns off both the
    // exclusion from the walk and the marking below.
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

std::unique_ptr<ArchiveFolder> ArchiveFolder::Open(const std::string &outputDir, std::string &error)
{
    // The lock comes first, because the manifest and the hidden files may belong to a run still at
    // work in the folder.
    auto lock = std::make_unique<host::FolderLock>(outputDir, error);
    if (!lock->Held())
        return nullptr;
    std::unique_ptr<ArchiveFolder> folder(new ArchiveFolder(outputDir, std::move(lock)));
    if (!folder->manifest_.Load(outputDir, error)) {
        error = std::string(host::kManifestFileName) + ": " + error;
        return nullptr;
    }
    // Reached only once the manifest has loaded, so a folder whose manifest cannot be read keeps
    // its hidden files.
    folder->leftovers_ = host::RemoveLeftovers(outputDir);
    return folder;
}

bool ArchiveFolder::Plan(const std::vector<std::string> &inputs, const std::string &extension, bool skipExisting,
                         ArchivePlan &plan, std::string &error)
{
    plan = PlanArchive(inputs, extension, outputDir_);
    host::SettleJobs(plan, outputDir_, manifest_, skipExisting);
    // Kept by order so that Record can find the job from its number alone; a second Plan
    // overwrites the orders it reuses and keeps the others.
    for (const ArchiveJob &job : plan.jobs)
        jobs_[job.order] = job;
    // The claims reach the disk before the caller gets the plan to convert; plan is filled even
    // when this save fails.
    return manifest_.Save(outputDir_, error);
}

// An order that no Plan call handed out is ignored without an error.
void ArchiveFolder::Record(std::size_t order, const host::FileOutcome &outcome)
{
    const auto found = jobs_.find(order);
    if (found != jobs_.end())
        manifest_.Record(found->second, outcome);
}

bool ArchiveFolder::Close(std::string &error)
{
    // The lock doubles as the mark of an open folder: a second Close finds it gone and succeeds
    // without touching the manifest.
    if (!lock_)
        return true;
    // Hidden files of tries that died on the cluster; the try that took
    // their place wrote the output.
    host::RemoveLeftovers(outputDir_);
    manifest_.DropEmptyClaims(outputDir_);
    const bool saved = manifest_.Save(outputDir_, error);
    // Let go only after the save, so the next run to take the lock finds the finished manifest,
    // and also when the save failed.
    lock_.reset();
    return saved;
}

// Appends one outcome per job, in the order of jobs, without clearing outcomes first. The result
// speaks for the flush alone; a job that failed shows only in its outcome.
bool ConvertJobs(const ReaderSession &session, const std::vector<ArchiveJob> &jobs, const std::string &outputDir,
                 const host::OutputFormat &format, const std::string &base, std::vector<host::FileOutcome> &outcomes,
                 std::string &error)
{
    host::JobConversion how;
    how.library = &session.Library();
    how.format = &format;
    how.convert = session.Options();
    how.replaceSameName = true;
    how.base = base;
    for (const ArchiveJob &job : jobs)
        outcomes.push_back(host::ConvertPlannedJob(job, outputDir, how));
    const std::string folder = outputDir.empty() ? "." : outputDir;
    // With base "/data", "out" is flushed as "/data/out" and an empty outputDir as "/data/."; an
    // absolute outputDir ignores base.
    return host::SyncFolder(base.empty() || folder.front() == '/' ? folder : base + "/" + folder, error);
}

} // namespace oa2::python
