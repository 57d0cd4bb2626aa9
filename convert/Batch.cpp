// SPDX-License-Identifier: Apache-2.0
// The plan of output paths, the worker threads and the report of a batch
// conversion.
#include "convert/Batch.h"

#include "convert/BatchPlan.h"
#include "convert/DocumentConverter.h"
#include "host/ReaderLibrary.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <system_error>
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

// Jobs the walk has claimed and handed on, waiting for a worker: enough to
// keep every worker busy, few enough that memory does not grow with the
// inputs.
constexpr std::size_t kQueuedJobs = 4096;
// Claims are synced in batches of at most this many jobs before the
// workers see them.
constexpr std::size_t kClaimBatch = 512;

class Engine {
public:
    Engine(const BatchOptions &options, const OutputFormat &format) : options_(options), format_(format) {}

    BatchReport Run();

private:
    bool Cancelled() const { return options_.cancel && options_.cancel->load(std::memory_order_relaxed); }
    // The walk stops at a cancel, and when Run is left by an exception.
    bool WalkStopping() const { return Cancelled() || abandoned_.load(std::memory_order_relaxed); }
    // The conversions stop then too, and when the run must stop short:
    // memory ran out where no one document's outcome could hold it, or no
    // more outputs can be claimed. The walk then only counts the inputs.
    bool StoppedShort() const
    {
        return outOfMemory_.load(std::memory_order_relaxed) || claimsFailed_.load(std::memory_order_relaxed);
    }
    bool Stopping() const { return WalkStopping() || StoppedShort(); }
    void Worker();
    // What a thread converts with; madeFolder is its own.
    JobConversion Conversion(std::string &madeFolder) const;
    std::optional<FileOutcome> ConvertOne(const PlannedJob &job, const JobConversion &how);
    void Finish(const PlannedJob &job, FileOutcome outcome);
    // Takes the job at the head of the queue, with mutex_ held.
    bool TakeJob(PlannedJob &job);
    // Converts the job at the head of the queue on the calling thread, when
    // no worker could be started; with mutex_ held, which it lets go
    // meanwhile. False when the queue was empty.
    bool ConvertHere(std::unique_lock<std::mutex> &lock);
    // The walk's thread (or the calling thread, when the walk's could not
    // be started): walks, settles and claims each job, hands the jobs to
    // the workers.
    void Walk();
    void Walked(PlannedJob &&job);
    void WalkFailed(OrderedOutcome &&failure);
    // Syncs the claims of the batch and hands it to the workers, waiting
    // while the queue is full.
    void Release();
    // Starts a thread of the run; false when the system refuses it, and
    // from then on without asking again, so that the run goes on with the
    // threads it has.
    bool StartThread(std::thread &thread, std::function<void()> body, bool worker);
    void StartWorker();
    // Flushes the outputs finished so far and enters them in the manifest;
    // called with mutex_ held, which it lets go meanwhile.
    void Record(std::unique_lock<std::mutex> &lock);
    // What the thread of RunBatch does while it waits: hands on failures,
    // records flushed outputs when due, reports progress.
    void Duties(std::unique_lock<std::mutex> &lock);
    BatchProgress Snapshot() const;
    void DeliverFailures(std::unique_lock<std::mutex> &lock);
    BatchWorkers Workers() const; // with mutex_ held, once refused_
    void WriteFailures(BatchReport &report) const;

    const BatchOptions &options_;
    const OutputFormat &format_;
    const Clock::time_point start_ = Clock::now();
    std::string outputDir_;
    std::unique_ptr<ReaderLibrary> library_;
    // Find by the walk's thread alone; Add and Sync under manifestMutex_,
    // which guards manifestError_ too.
    ManifestStore manifest_;
    std::mutex manifestMutex_;
    std::string manifestError_;
    // The thread of RunBatch's.
    Clock::time_point lastSync_ = Clock::now();
    Clock::time_point lastProgress_ = Clock::now();
    std::unique_ptr<StreamListProbe> probe_;
    std::unordered_set<FileId, FileIdHash> inputs_; // inputs an output could land on
    // The walk's thread's.
    std::unique_ptr<OutputFolders> folders_;
    std::vector<PlannedJob> batch_; // claimed, not yet synced
    std::size_t releaseAt_ = 1;     // the size at which batch_ goes
    std::size_t released_ = 0;      // the jobs released so far
    unsigned threads_ = 1;
    std::vector<std::thread> *workers_ = nullptr;
    bool walkHere_ = false;        // the walk runs on the calling thread, which converts as it goes
    std::string madeHere_;         // the output folder the calling thread made last, when it converts
    std::exception_ptr walkError_; // what ended the walk, for RunBatch to throw
    FileId outputFolder_{};

    std::atomic<bool> scanning_{true};
    std::atomic<uint64_t> found_{0};
    std::atomic<uint64_t> bytesTotal_{0};

    std::atomic<uint64_t> converted_{0};
    std::atomic<uint64_t> skipped_{0};
    std::atomic<uint64_t> failed_{0};
    std::atomic<uint64_t> bytesDone_{0};
    std::atomic<bool> outOfMemory_{false};
    std::atomic<bool> abandoned_{false};    // Run is leaving by an exception
    std::atomic<bool> claimsFailed_{false}; // the journal could not be written; stopped_ says why
    std::string stopped_;                   // the walk's thread's, read once it is joined

    std::mutex mutex_;                // guards what follows
    std::condition_variable changed_; // for the thread of RunBatch
    std::condition_variable work_;    // for the workers
    std::condition_variable room_;    // for the walk's thread
    std::deque<PlannedJob> queue_;
    bool walked_ = false;         // the walk's thread is done; queue_ has all it will get
    bool waitingForRoom_ = false; // the walk waits for queue_ to drain to half
    std::size_t running_ = 0;
    std::vector<OrderedOutcome> failures_;
    std::size_t delivered_ = 0; // failures_ handed to onFailure
    std::size_t started_ = 0;   // workers started
    bool refused_ = false;      // a thread could not be started; none is asked for again
    std::string refusedWhy_;    // the system's words for it
    bool refusalDelivered_ = false;
    // No worker could be started: the calling thread converts the queue.
    bool convertHere_ = false;
    // Rows of jobs finished and not yet in the manifest.
    std::vector<ManifestRow> unrecorded_;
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

BatchWorkers Engine::Workers() const
{
    BatchWorkers workers;
    workers.running = convertHere_ ? 1 : unsigned(started_);
    workers.wanted = threads_;
    workers.refused = refusedWhy_;
    return workers;
}

void Engine::DeliverFailures(std::unique_lock<std::mutex> &lock)
{
    if (refused_ && !refusalDelivered_) {
        refusalDelivered_ = true;
        if (options_.onFewerWorkers) {
            const BatchWorkers workers = Workers();
            lock.unlock();
            options_.onFewerWorkers(workers);
            lock.lock();
        }
    }
    while (delivered_ < failures_.size()) {
        const FileOutcome outcome = failures_[delivered_++].outcome;
        if (options_.onFailure) {
            lock.unlock();
            options_.onFailure(outcome);
            lock.lock();
        }
    }
}

void Engine::Finish(const PlannedJob &job, FileOutcome outcome)
{
    std::optional<ManifestRow> row = Manifest::RowFor(job, outcome);
    const bool failed = outcome.status == FileStatus::Failed;
    std::lock_guard<std::mutex> lock(mutex_);
    switch (outcome.status) {
    case FileStatus::Converted: ++converted_; break;
    case FileStatus::Skipped: ++skipped_; break;
    case FileStatus::Failed:
        failures_.push_back({job.order, std::move(outcome)});
        ++failed_;
        break;
    }
    if (row)
        unrecorded_.push_back(std::move(*row));
    bytesDone_ += job.size;
    // The thread of RunBatch wakes by itself for progress and the timed
    // flush; it is woken only for what should not wait: a failure to hand
    // on, a batch due for its flush.
    if (failed || unrecorded_.size() >= kSyncEveryFiles)
        changed_.notify_all();
}

void Engine::Record(std::unique_lock<std::mutex> &lock)
{
    std::vector<ManifestRow> finished;
    finished.swap(unrecorded_);
    lastSync_ = Clock::now();
    lock.unlock();
    std::string error;
    const bool flushed = SyncFolder(outputDir_, error);
    {
        std::lock_guard<std::mutex> manifestLock(manifestMutex_);
        if (flushed) {
            for (const ManifestRow &row : finished)
                manifest_.Add(row);
        } else {
            // Unflushed outputs stay claimed, so a rerun converts them again.
            manifestError_ = error;
        }
        if (!manifest_.Sync(error))
            manifestError_ = error;
    }
    lock.lock();
}

void Engine::Duties(std::unique_lock<std::mutex> &lock)
{
    DeliverFailures(lock);
    if (unrecorded_.size() >= kSyncEveryFiles || (!unrecorded_.empty() && Clock::now() - lastSync_ >= kSyncEvery))
        Record(lock);
    if (options_.onProgress && Clock::now() - lastProgress_ >= options_.progressInterval) {
        lastProgress_ = Clock::now();
        lock.unlock();
        options_.onProgress(Snapshot());
        lock.lock();
    }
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

JobConversion Engine::Conversion(std::string &madeFolder) const
{
    JobConversion how;
    how.library = library_.get();
    how.format = &format_;
    how.convert.cancel = options_.cancel;
    how.convert.probe = probe_.get();
    how.convert.salvage = options_.salvage;
    how.convert.salvageHint = options_.salvageHint;
    how.inputs = &inputs_;
    how.madeFolder = &madeFolder;
    return how;
}

bool Engine::TakeJob(PlannedJob &job)
{
    if (queue_.empty())
        return false;
    job = std::move(queue_.front());
    queue_.pop_front();
    if (waitingForRoom_ && queue_.size() <= kQueuedJobs / 2) {
        waitingForRoom_ = false;
        room_.notify_one();
    }
    return true;
}

bool Engine::ConvertHere(std::unique_lock<std::mutex> &lock)
{
    PlannedJob job;
    if (!TakeJob(job))
        return false;
    lock.unlock();
    try {
        const JobConversion how = Conversion(madeHere_);
        if (std::optional<FileOutcome> outcome = ConvertOne(job, how))
            Finish(job, std::move(*outcome));
    } catch (const std::bad_alloc &) {
        outOfMemory_ = true;
    }
    lock.lock();
    return true;
}

void Engine::Worker()
{
    try {
        // The worker's own: what it converts with, and the output folder it
        // made last.
        std::string madeFolder;
        const JobConversion how = Conversion(madeFolder);
        for (;;) {
            PlannedJob job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                while (queue_.empty() && !walked_ && !Stopping())
                    work_.wait_for(lock, std::chrono::milliseconds(50));
                if (Stopping() || !TakeJob(job))
                    break;
            }
            std::optional<FileOutcome> outcome = ConvertOne(job, how);
            if (!outcome)
                break;
            Finish(job, std::move(*outcome));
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

bool Engine::StartThread(std::thread &thread, std::function<void()> body, bool worker)
{
    std::string why;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (refused_)
            return false;
    }
    try {
        thread = options_.startThread ? options_.startThread(std::move(body)) : std::thread(std::move(body));
        return true;
    } catch (const std::system_error &error) {
        why = error.code().message();
    } catch (const std::bad_alloc &) {
        why = std::strerror(ENOMEM);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    refused_ = true;
    refusedWhy_ = std::move(why);
    // With no worker the calling thread converts; set with the refusal, so
    // that the calling thread, woken by it, reports the workers there are.
    if (worker && started_ == 0)
        convertHere_ = true;
    changed_.notify_all();
    return false;
}

void Engine::StartWorker()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++running_;
    }
    std::thread worker;
    bool started = false;
    try {
        started = StartThread(
            worker, [this] { Worker(); }, true);
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        throw;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (started) {
        // Room for every worker was made at the start, so this cannot throw
        // and leave a running thread unjoined.
        workers_->push_back(std::move(worker));
        ++started_;
        return;
    }
    // A worker never started is not waited for; the run goes on with those
    // there are, or on the calling thread when there are none.
    --running_;
    changed_.notify_all();
}

void Engine::Walked(PlannedJob &&job)
{
    ++found_;
    bytesTotal_ += job.size;
    // Once the run stops short, the rest of the inputs are only counted,
    // as not started.
    if (StoppedShort())
        return;
    ManifestRow earlier;
    const bool known = manifest_.Find(job.output, earlier);
    std::string clash = SettleJob(job, outputDir_, known ? &earlier : nullptr, folders_->MissingAtFirst(job.output),
                                  inputs_, options_.skipExisting);
    if (!clash.empty()) {
        // Done as it fails, so that the bytes done reach the bytes found.
        bytesDone_ += job.size;
        return WalkFailed(ClashOf(job, outputDir_, std::move(clash)));
    }
    batch_.push_back(std::move(job));
    if (batch_.size() >= releaseAt_) {
        Release();
        // The first batches are small, so that the workers start at once;
        // then each is twice the last, up to kClaimBatch.
        releaseAt_ = std::min(releaseAt_ * 2, kClaimBatch);
    }
}

void Engine::WalkFailed(OrderedOutcome &&failure)
{
    if (failure.outcome.output.empty())
        ++found_;
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.push_back(std::move(failure));
    ++failed_;
    changed_.notify_all();
}

void Engine::Release()
{
    if (batch_.empty())
        return;
    // Each output is claimed, so that a rerun after a crash knows it as
    // its input's and never trusts one that may not have reached the disk;
    // the claims reach the disk before any of their outputs does.
    {
        std::lock_guard<std::mutex> manifestLock(manifestMutex_);
        for (const PlannedJob &job : batch_)
            if (!job.skip)
                manifest_.Add(ClaimOf(job));
        std::string error;
        if (!manifest_.Sync(error)) {
            // Not one job more is begun: an output is written only once it
            // is claimed. The jobs of the batch are not started.
            stopped_ = error;
            claimsFailed_ = true;
            batch_.clear();
            return;
        }
    }
    std::unique_lock<std::mutex> lock(mutex_);
    while (queue_.size() >= kQueuedJobs && !Stopping()) {
        // With no worker, the calling thread drains the queue; when it is
        // the walk's too, it does so here.
        if (walkHere_ && ConvertHere(lock)) {
            Duties(lock);
            continue;
        }
        waitingForRoom_ = true;
        room_.wait_for(lock, std::chrono::milliseconds(50));
    }
    const std::size_t released = batch_.size();
    for (PlannedJob &job : batch_)
        queue_.push_back(std::move(job));
    batch_.clear();
    // A worker for each job released so far, up to the threads asked for:
    // by the inputs alone, not by how fast the workers took the last ones.
    released_ += released;
    const std::size_t wanted = std::min<std::size_t>(threads_, released_);
    bool refused = refused_;
    if (convertHere_)
        changed_.notify_all();
    lock.unlock();
    if (released == 1)
        work_.notify_one();
    else
        work_.notify_all();
    // Each worker is asked for once: after a refusal, the run goes on with
    // those it has.
    while (workers_->size() < wanted && !refused) {
        StartWorker();
        lock.lock();
        refused = refused_;
        lock.unlock();
    }
    if (walkHere_) {
        lock.lock();
        while (!Stopping() && ConvertHere(lock))
            Duties(lock);
    }
}

void Engine::Walk()
{
    try {
        WalkCallbacks walk;
        walk.job = [this](PlannedJob &&job) { Walked(std::move(job)); };
        walk.failure = [this](OrderedOutcome &&failure) { WalkFailed(std::move(failure)); };
        walk.stop = [this] { return WalkStopping(); };
        WalkInputs(options_.inputs, format_.extension, outputFolder_, walk);
        Release();
    } catch (const std::bad_alloc &) {
        outOfMemory_ = true;
    } catch (...) {
        walkError_ = std::current_exception();
        abandoned_ = true;
    }
    batch_.clear();
    scanning_ = false;
    std::lock_guard<std::mutex> lock(mutex_);
    walked_ = true;
    work_.notify_all();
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
    bool outOfMemory = false;
    library_ = ReaderLibrary::Open(options_.readerPath, error, &outOfMemory);
    if (!library_) {
        report.setupFailure = Failure{outOfMemory ? FailureReason::OutOfMemory : FailureReason::IoError, error};
        return report;
    }
    if (!manifest_.Open(outputDir_, error)) {
        report.setupFailure = Failure{FailureReason::IoError, std::string(kManifestFileName) + ": " + error};
        return report;
    }
    // What a run killed part-way left; under the lock, so no other run's.
    report.leftoversRemoved = RemoveLeftovers(outputDir_);
    probe_ = std::make_unique<StreamListProbe>(library_->Loader());
    // Only a manifest's earlier outputs are ever replaced.
    inputs_ = InputsInside(options_.inputs, outputDir_, manifest_.HasRows());
    folders_ = std::make_unique<OutputFolders>(outputDir_);
    outputFolder_ = IdOf(folderInfo);
    threads_ = options_.threads ? options_.threads : std::max(1u, std::thread::hardware_concurrency());

    {
        // However this block is left, the walk and the workers are told to
        // stop and joined before it ends.
        struct Threads {
            std::atomic<bool> &stop;
            std::thread walk;
            std::vector<std::thread> workers;
            ~Threads()
            {
                if (walk.joinable()) {
                    stop = true;
                    walk.join();
                }
                for (std::thread &thread : workers)
                    if (thread.joinable()) {
                        stop = true;
                        thread.join();
                    }
            }
        } threads{abandoned_, {}, {}};
        threads.workers.reserve(threads_);
        workers_ = &threads.workers;

        if (Cancelled()) {
            scanning_ = false;
            walked_ = true;
        } else if (!StartThread(
                       threads.walk, [this] { Walk(); }, false)) {
            // No thread could be started at all: this one walks, and
            // converts each batch as it is claimed.
            {
                std::lock_guard<std::mutex> lock(mutex_);
                convertHere_ = true;
            }
            walkHere_ = true;
            Walk();
        }
        std::unique_lock<std::mutex> lock(mutex_);
        while (!walked_ || running_ > 0 || (convertHere_ && !queue_.empty() && !Stopping())) {
            if (convertHere_ && !Stopping() && ConvertHere(lock)) {
                Duties(lock);
                continue;
            }
            changed_.wait_for(lock, options_.progressInterval);
            Duties(lock);
        }
        // Jobs a stopped run never began.
        queue_.clear();
        lock.unlock();
        if (threads.walk.joinable())
            threads.walk.join();
        for (std::thread &worker : threads.workers)
            worker.join();
        workers_ = nullptr;
        if (walkError_)
            std::rethrow_exception(walkError_);
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        DeliverFailures(lock);
        Record(lock);
    }
    if (!manifest_.Save(true, error))
        manifestError_ = error;

    std::sort(failures_.begin(), failures_.end(),
              [](const OrderedOutcome &a, const OrderedOutcome &b) { return a.order < b.order; });
    report.interrupted = Cancelled();
    report.outOfMemory = outOfMemory_;
    report.stopped = stopped_;
    if (refused_)
        report.fewerWorkers = Workers();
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
