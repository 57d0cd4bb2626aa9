// The plan of output paths, the worker threads and the report of a batch
// conversion.
#include "convert/Batch.h"

#include "convert/BatchPlan.h"
#include "convert/DocumentConverter.h"
#include "host/ReaderLibrary.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unordered_set>
#include <utility>

namespace oa2::host {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Outputs are flushed to the disk together, and only then entered in the
// manifest as converted: after this many since the last flush, or this
// long, and at the end.
constexpr std::size_t kSyncEveryFiles = 1000;
constexpr auto kSyncEvery = std::chrono::seconds(10);

bool Escapes(const fs::path &path)
{
    if (path.is_absolute())
        return true;
    for (const fs::path &part : path)
        if (part == "..")
            return true;
    return false;
}

// The name a folder argument's outputs go under: its own, found from the
// current folder for "." and "..", none for the root.
fs::path FolderName(const std::string &argument)
{
    fs::path path = fs::path(argument).lexically_normal();
    while (!path.empty() && path.filename().empty() && path != path.root_path())
        path = path.parent_path();
    if (path.filename() == "." || path.filename() == ".." || path.empty()) {
        std::error_code ignored;
        path = fs::absolute(path, ignored).lexically_normal();
        while (!path.empty() && path.filename().empty() && path != path.root_path())
            path = path.parent_path();
    }
    return path.filename();
}

class Engine {
public:
    Engine(const BatchOptions &options, const OutputFormat &format) : options_(options), format_(format) {}

    BatchReport Run();

private:
    bool Cancelled() const { return options_.cancel && options_.cancel->load(std::memory_order_relaxed); }
    // Workers stop at a cancel, and when memory ran out where no one
    // document's outcome could hold it.
    bool Stopping() const
    {
        return Cancelled() || outOfMemory_.load(std::memory_order_relaxed) ||
               abandoned_.load(std::memory_order_relaxed);
    }
    void Worker();
    std::optional<FileOutcome> ConvertOne(const PlannedJob &job, const JobConversion &how);
    void Finish(std::size_t index, FileOutcome outcome);
    // Flushes the outputs finished so far and enters them in the manifest;
    // called with mutex_ held, which it lets go meanwhile.
    void Record(std::unique_lock<std::mutex> &lock);
    BatchProgress Snapshot() const;
    void DeliverFailures(std::unique_lock<std::mutex> &lock);
    void WriteFailures(BatchReport &report) const;

    const BatchOptions &options_;
    const OutputFormat &format_;
    const Clock::time_point start_ = Clock::now();
    std::string outputDir_;
    std::unique_ptr<ReaderLibrary> library_;
    Manifest manifest_;
    std::string manifestError_;
    Clock::time_point lastSync_ = Clock::now();
    std::unique_ptr<StreamListProbe> probe_;
    std::vector<PlannedJob> jobs_;
    std::unordered_set<FileId, FileIdHash> inputs_;
    bool scanning_ = true;
    uint64_t found_ = 0;
    uint64_t bytesTotal_ = 0;

    std::atomic<std::size_t> next_{0}; // the next job to take
    std::atomic<uint64_t> converted_{0};
    std::atomic<uint64_t> skipped_{0};
    std::atomic<uint64_t> failed_{0};
    std::atomic<uint64_t> bytesDone_{0};
    std::atomic<bool> outOfMemory_{false};
    std::atomic<bool> abandoned_{false}; // Run is leaving by an exception

    std::mutex mutex_; // guards what follows
    std::condition_variable changed_;
    std::size_t running_ = 0;
    std::vector<OrderedOutcome> failures_;
    std::size_t delivered_ = 0; // failures_ handed to onFailure
    // Jobs finished and not yet in the manifest: the job's index, its outcome.
    std::vector<std::pair<std::size_t, FileOutcome>> unrecorded_;
};

BatchProgress Engine::Snapshot() const
{
    BatchProgress progress;
    progress.scanning = scanning_;
    progress.total = found_;
    progress.converted = converted_.load();
    progress.skipped = skipped_.load();
    progress.failed = failed_.load();
    progress.bytesTotal = bytesTotal_;
    progress.bytesDone = bytesDone_.load();
    progress.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    return progress;
}

void Engine::DeliverFailures(std::unique_lock<std::mutex> &lock)
{
    while (delivered_ < failures_.size()) {
        const FileOutcome outcome = failures_[delivered_++].outcome;
        if (options_.onFailure) {
            lock.unlock();
            options_.onFailure(outcome);
            lock.lock();
        }
    }
}

void Engine::Finish(std::size_t index, FileOutcome outcome)
{
    const PlannedJob &job = jobs_[index];
    std::lock_guard<std::mutex> lock(mutex_);
    switch (outcome.status) {
    case FileStatus::Converted: ++converted_; break;
    case FileStatus::Skipped: ++skipped_; break;
    case FileStatus::Failed:
        failures_.push_back({job.order, outcome});
        ++failed_;
        break;
    }
    const bool failed = outcome.status == FileStatus::Failed;
    if (outcome.status != FileStatus::Skipped)
        unrecorded_.emplace_back(index, std::move(outcome));
    bytesDone_ += job.size;
    // The main thread wakes by itself for progress and the timed flush; it
    // is woken only for what should not wait: a failure to hand on, a batch
    // due for its flush.
    if (failed || unrecorded_.size() >= kSyncEveryFiles)
        changed_.notify_all();
}

void Engine::Record(std::unique_lock<std::mutex> &lock)
{
    std::vector<std::pair<std::size_t, FileOutcome>> finished;
    finished.swap(unrecorded_);
    lastSync_ = Clock::now();
    lock.unlock();
    std::string error;
    if (SyncFolder(outputDir_, error)) {
        for (const auto &[index, outcome] : finished)
            manifest_.Record(jobs_[index], outcome);
    } else {
        // Unflushed outputs stay claimed, so a rerun converts them again.
        manifestError_ = error;
    }
    if (!finished.empty() && !manifest_.Save(outputDir_, error))
        manifestError_ = error;
    lock.lock();
}

std::optional<FileOutcome> Engine::ConvertOne(const PlannedJob &job, const JobConversion &how)
{
    bool cancelled = false;
    try {
        FileOutcome outcome = ConvertPlannedJob(job, outputDir_, how, &cancelled);
        if (cancelled)
            return std::nullopt;
        return outcome;
    } catch (const std::bad_alloc &) {
        // The job's temporary output went with the unwinding; the outcome
        // says so without a detail, which would need memory.
        FileOutcome outcome;
        outcome.input = job.input;
        outcome.status = FileStatus::Failed;
        outcome.failure.reason = FailureReason::OutOfMemory;
        return outcome;
    }
}

void Engine::Worker()
{
    try {
        // The worker's own: what it converts with, and the output folder it
        // made last.
        std::string madeFolder;
        JobConversion how;
        how.library = library_.get();
        how.format = &format_;
        how.convert.cancel = options_.cancel;
        how.convert.probe = probe_.get();
        how.inputs = &inputs_;
        how.madeFolder = &madeFolder;
        while (!Stopping()) {
            const std::size_t index = next_++;
            if (index >= jobs_.size())
                break;
            const PlannedJob &job = jobs_[index];
            std::optional<FileOutcome> outcome = ConvertOne(job, how);
            if (!outcome)
                break;
            Finish(index, std::move(*outcome));
        }
    } catch (const std::bad_alloc &) {
        // Not even the outcome could be kept: the whole run stops, and the
        // report says memory ran out.
        outOfMemory_ = true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    changed_.notify_all();
}

void Engine::WriteFailures(BatchReport &report) const
{
    std::string error;
    const std::string path = WriteFailuresFile(outputDir_, report.failures, error);
    if (path.empty())
        report.failuresError = error;
    else
        report.failuresFile = path;
}

BatchReport Engine::Run()
{
    BatchReport report;
    outputDir_ = options_.outputDir.empty() ? "." : options_.outputDir;
    std::error_code made;
    fs::create_directories(outputDir_, made);
    struct stat folderInfo;
    if (::stat(outputDir_.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) {
        report.setupFailure =
            Failure{FailureReason::IoError, "cannot make the output folder " + outputDir_ + ": " +
                                                (made ? made.message() : std::string("not a folder"))};
        return report;
    }
    std::string error;
    const FolderLock folderLock(outputDir_, error);
    if (!folderLock.Held()) {
        report.setupFailure = Failure{FailureReason::IoError, error};
        return report;
    }
    library_ = ReaderLibrary::Open(options_.readerPath, error);
    if (!library_) {
        report.setupFailure = Failure{FailureReason::IoError, error};
        return report;
    }
    if (!manifest_.Load(outputDir_, error)) {
        report.setupFailure = Failure{FailureReason::IoError, std::string(kManifestFileName) + ": " + error};
        return report;
    }
    // What a run killed part-way left; under the lock, so no other run's.
    report.leftoversRemoved = RemoveLeftovers(outputDir_);
    probe_ = std::make_unique<StreamListProbe>(library_->Loader());

    auto lastProgress = Clock::now();
    auto tick = [&](uint64_t files, uint64_t bytes) {
        found_ = files;
        bytesTotal_ = bytes;
        if (options_.onProgress && Clock::now() - lastProgress >= options_.progressInterval) {
            lastProgress = Clock::now();
            options_.onProgress(Snapshot());
        }
    };
    BatchPlan plan = PlanJobs(options_.inputs, format_.extension, IdOf(folderInfo), options_.cancel, tick);
    SettleJobs(plan, outputDir_, manifest_, options_.skipExisting);
    // The claims reach the disk before any output does.
    if (!manifest_.Save(outputDir_, error)) {
        report.setupFailure = Failure{FailureReason::IoError, error};
        return report;
    }
    jobs_ = std::move(plan.jobs);
    inputs_ = std::move(plan.inputs);
    failures_ = std::move(plan.failures);
    failed_ = failures_.size();
    found_ = jobs_.size() + failures_.size();
    bytesTotal_ = plan.bytes;
    scanning_ = false;

    if (!Cancelled()) {
        unsigned threads = options_.threads ? options_.threads : std::max(1u, std::thread::hardware_concurrency());
        threads = unsigned(std::min<std::size_t>(threads, std::max<std::size_t>(jobs_.size(), 1)));
        // However this block is left, the workers are told to stop and
        // joined before it ends.
        struct Workers {
            std::atomic<bool> &stop;
            std::vector<std::thread> threads;
            ~Workers()
            {
                for (std::thread &thread : threads)
                    if (thread.joinable()) {
                        stop = true;
                        thread.join();
                    }
            }
        } workers{abandoned_, {}};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = threads;
        }
        for (unsigned i = 0; i < threads; ++i) {
            try {
                workers.threads.emplace_back([this] { Worker(); });
            } catch (...) {
                // The workers never started are not waited for.
                std::lock_guard<std::mutex> lock(mutex_);
                running_ -= threads - i;
                if (i == 0)
                    throw;
                break;
            }
        }

        std::unique_lock<std::mutex> lock(mutex_);
        while (running_ > 0) {
            changed_.wait_for(lock, options_.progressInterval);
            DeliverFailures(lock);
            if (unrecorded_.size() >= kSyncEveryFiles ||
                (!unrecorded_.empty() && Clock::now() - lastSync_ >= kSyncEvery))
                Record(lock);
            if (options_.onProgress && Clock::now() - lastProgress >= options_.progressInterval) {
                lastProgress = Clock::now();
                lock.unlock();
                options_.onProgress(Snapshot());
                lock.lock();
            }
        }
        lock.unlock();
        for (std::thread &worker : workers.threads)
            worker.join();
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        DeliverFailures(lock);
        Record(lock);
    }
    manifest_.DropEmptyClaims(outputDir_);
    if (!manifest_.Save(outputDir_, error))
        manifestError_ = error;

    std::sort(failures_.begin(), failures_.end(),
              [](const OrderedOutcome &a, const OrderedOutcome &b) { return a.order < b.order; });
    report.interrupted = Cancelled();
    report.outOfMemory = outOfMemory_;
    report.manifestError = manifestError_;
    report.total = found_;
    report.converted = converted_;
    report.skipped = skipped_;
    report.failed = failed_;
    for (OrderedOutcome &failure : failures_) {
        for (std::size_t i = 0; i < std::size(kFailureReasons); ++i)
            if (kFailureReasons[i] == failure.outcome.failure.reason)
                ++report.failedBy[i];
        report.failures.push_back(std::move(failure.outcome));
    }
    report.notStarted = report.total - report.converted - report.skipped - report.failed;
    report.bytes = bytesDone_;
    WriteFailures(report);
    report.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    if (options_.onProgress)
        options_.onProgress(Snapshot());
    return report;
}

} // namespace

uint64_t BatchReport::FailedBy(FailureReason reason) const
{
    for (std::size_t i = 0; i < std::size(kFailureReasons); ++i)
        if (kFailureReasons[i] == reason)
            return failedBy[i];
    return 0;
}

std::string PlanOutputPath(const std::string &argument, const std::string &below, const std::string &extension)
{
    fs::path relative;
    if (!below.empty()) {
        relative = FolderName(argument);
        fs::path under = fs::path(below).lexically_normal();
        relative /= Escapes(under) ? under.filename() : under;
    } else {
        relative = fs::path(argument).lexically_normal().filename();
    }
    if (relative.empty() || relative.filename().empty() || relative.filename() == "." || relative.filename() == "..")
        relative = "document";
    return relative.generic_string() + extension;
}

BatchReport RunBatch(const BatchOptions &options)
{
    const OutputFormat *format = options.format ? options.format : FindOutputFormat("text");
    return Engine(options, *format).Run();
}

} // namespace oa2::host
