// The walk, the plan of output paths, the worker threads and the report of
// a batch conversion.
#include "host/Batch.h"

#include "host/ByteSink.h"
#include "host/Detect.h"
#include "host/DocumentConverter.h"
#include "host/FileStream.h"
#include "host/ReaderLibrary.h"
#include "host/TemporaryFile.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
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

// A file as the system knows it, so that an output never lands on an input
// and the walk can leave the output folder out.
struct FileId {
    // An inode number is unique only within its device, so both must match. Hard links to one file
    // share the pair and count as one file.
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

FileId IdOf(const struct stat &info)
{
    return {info.st_dev, info.st_ino};
}

// One planned conversion.
struct Job {
    std::size_t order; // walk order, shared with walk failures
    std::string input;
    std::string output; // relative to the output folder
    // As seen by the walk, not at conversion. bytesTotal_ and bytesDone_ are both built from it,
    // so they meet at the end even if a file changes in between.
    uint64_t size;
};

struct Ordered {
    std::size_t order;
    FileOutcome outcome;
};

// Reads errno, so it must come straight after the failing call, before another library call can
// change the value.
std::string SystemError()
{
    return std::strerror(errno);
}

std::string JoinPath(const std::string &folder, const std::string &name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Compares whole path parts: "a/../b" is caught, a file named "a..b" is not. It judges the text
// alone and does not ask the file system.
bool Escapes(const fs::path &path)
{
    if (path.is_absolute())
        return true;
    for (const fs::path &part : path)
        if (part == "..")
            return true;
    return false;
}

// "a/b.txt" with clash number n: "a/b~n.txt".
std::string WithClashNumber(const std::string &path, std::size_t n, const std::string &extension)
{
    const std::string stem = path.substr(0, path.size() - extension.size());
    return stem + "~" + std::to_string(n) + extension;
}

// Equal times count as not newer, so under skipExisting an output with the very time of its input
// is made again. Nanoseconds decide only when the seconds agree.
bool NewerThan(const struct stat &a, const struct stat &b)
{
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec)
        return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// Escapes a field of failures.tsv.
std::string TsvField(const std::string &text)
{
    // The backslash is escaped too, so that a real tab and a backslash followed by the letter t
    // stay distinct. A row thus keeps to one line and three fields.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c; break;
        }
    }
    return out;
}

// Walks the arguments into jobs, in a stable order: each folder's entries
// sorted by name. Symbolic links to files are inputs; links to folders are
// not followed, so a walk cannot loop; FIFOs, sockets and devices are left
// alone.
class Planner {
public:
    Planner(std::string extension, std::optional<FileId> outputFolder, const std::atomic<bool> *cancel,
            std::function<void(uint64_t files, uint64_t bytes)> tick)
        : extension_(std::move(extension)), outputFolder_(outputFolder), cancel_(cancel), tick_(std::move(tick))
    {
    }

    // stat follows links here, so an argument that is a link to a folder is walked, unlike a link
    // met inside a folder. An unusable argument becomes a failure, and the next ones still get
    // their turn.
    void Add(const std::string &argument)
    {
        struct stat info;
        if (argument.empty())
            return WalkFailure(argument, "an empty path");
        if (::stat(argument.c_str(), &info) != 0)
            return WalkFailure(argument, "cannot open: " + SystemError());
        if (S_ISDIR(info.st_mode)) {
            // Compared by identity, not by text, so "out", "./out" and a link to it are all
            // recognised. Named outright the folder is reported; met during a walk it is passed
            // over silently.
            if (outputFolder_ && IdOf(info) == *outputFolder_)
                return WalkFailure(argument, "is the output folder, which is never read");
            Walk(argument, argument, "");
        } else if (S_ISREG(info.st_mode)) {
            AddFile(argument, argument, "", info);
        } else {
            WalkFailure(argument, "cannot open: not a regular file or a folder");
        }
    }

    bool Cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

    std::vector<Job> jobs;
    std::vector<Ordered> failures;
    std::unordered_set<FileId, FileIdHash> inputs;
    uint64_t bytes = 0;

private:
    // Draws on the same counter as AddFile, so walk failures and jobs form one sequence: a file,
    // an unreadable folder and another file get 0, 1 and 2.
    void WalkFailure(const std::string &path, std::string detail)
    {
        FileOutcome outcome;
        outcome.input = path;
        outcome.status = FileStatus::Failed;
        outcome.failure = Failure{FailureReason::IoError, std::move(detail)};
        failures.push_back({order_++, std::move(outcome)});
    }

    void Walk(const std::string &argument, const std::string &folder, const std::string &below)
    {
        if (Cancelled())
            return;
        DIR *dir = ::opendir(folder.c_str());
        if (!dir)
            return WalkFailure(folder, "cannot read the folder: " + SystemError());
        std::vector<std::string> names;
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It must be zero before each call, and the string work in the loop may change it, hence
        // the second reset.
        errno = 0;
        while (const dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
            errno = 0;
        }
        // closedir may change errno, so the value is kept first. After an error the names already
        // read are still walked.
        const int readError = errno;
        ::closedir(dir);
        if (readError != 0)
            WalkFailure(folder, std::string("cannot read the whole folder: ") + std::strerror(readError));
        // readdir promises no order. Sorting fixes the order numbers and also which of two
        // clashing outputs gets a number, so an unchanged tree plans the same paths each time.
        std::sort(names.begin(), names.end());

        for (const std::string &name : names) {
            if (Cancelled())
                return;
            const std::string path = JoinPath(folder, name);
            const std::string under = below.empty() ? name : below + "/" + name;
            struct stat info;
            // lstat shows a link as a link, which keeps linked folders out of the recursion below.
            if (::lstat(path.c_str(), &info) != 0) {
                WalkFailure(path, "cannot open: " + SystemError());
                continue;
            }
            if (S_ISDIR(info.st_mode)) {
                if (!(outputFolder_ && IdOf(info) == *outputFolder_))
                    Walk(argument, path, under);
            } else if (S_ISREG(info.st_mode)) {
                AddFile(path, argument, under, info);
            } else if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                // stat has overwritten info with the link's target, so the identity and size
                // recorded are those of the real file. A broken link matches no branch and is left
                // out without a failure.
                AddFile(path, argument, under, info);
            }
        }
    }

    void AddFile(const std::string &path, const std::string &argument, const std::string &below,
                 const struct stat &info)
    {
        inputs.insert(IdOf(info));
        std::string output = PlanOutputPath(argument, below, extension_);
        // In one folder a.dat and a.doc both plan "a.txt", so the second becomes "a~2.txt".
        // Numbered names are claimed too: a later a~2.dat finds its name taken and gets
        // "a~2~2.txt".
        if (!claimed_.insert(output).second) {
            std::string numbered;
            for (std::size_t n = 2;; ++n) {
                numbered = WithClashNumber(output, n, extension_);
                if (claimed_.insert(numbered).second)
                    break;
            }
            output = std::move(numbered);
        }
        jobs.push_back({order_++, path, std::move(output), uint64_t(info.st_size)});
        bytes += uint64_t(info.st_size);
        if (tick_)
            tick_(jobs.size(), bytes);
    }

    std::string extension_;
    std::optional<FileId> outputFolder_;
    const std::atomic<bool> *cancel_;
    std::function<void(uint64_t, uint64_t)> tick_;
    std::unordered_set<std::string> claimed_; // output paths taken, relative
    std::size_t order_ = 0;
};

// Makes the folders of relative path `output` under root, refusing to pass
// through anything but a real folder, so that no symbolic link leads out.
bool MakeParents(const std::string &root, const std::string &output, std::string &error)
{
    // For "a/b/c.txt" this is "a/b", checked as root/a, then root/a/b. A bare file name has no
    // parent and needs no folder. root itself is not checked here.
    const fs::path parent = fs::path(output).parent_path();
    std::string at = root;
    for (const fs::path &part : parent) {
        at = JoinPath(at, part.string());
        struct stat info;
        if (::lstat(at.c_str(), &info) != 0) {
            // Workers may make the same folder at the same moment, so losing that race (EEXIST) is
            // no error. The second lstat then finds out what really stands there, for the checks
            // below.
            if (errno != ENOENT || (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST)) {
                error = "cannot make the folder " + at + ": " + SystemError();
                return false;
            }
            if (::lstat(at.c_str(), &info) != 0) {
                error = "cannot make the folder " + at + ": " + SystemError();
                return false;
            }
        }
        if (S_ISLNK(info.st_mode)) {
            error = "the output path passes through the symbolic link " + at + ", which is not followed";
            return false;
        }
        if (!S_ISDIR(info.st_mode)) {
            error = "the output path passes through " + at + ", which is not a folder";
            return false;
        }
    }
    return true;
}

// Run plans on the calling thread, then starts workers that take jobs through next_ until none are
// left. jobs_, inputs_, library_, probe_ and outputDir_ are filled before the first worker starts
// and do not change while workers run, so they are read without a lock. Workers report back
// through the counters and failures_. onProgress and onFailure are called from the thread in Run
// alone, so they never overlap.
class Engine {
public:
    Engine(const BatchOptions &options, const OutputFormat &format) : options_(options), format_(format) {}

    BatchReport Run();

private:
    bool Cancelled() const { return options_.cancel && options_.cancel->load(std::memory_order_relaxed); }
    void Worker();
    std::optional<FileOutcome> ConvertOne(const Job &job);
    void Finish(std::size_t order, FileOutcome outcome, uint64_t bytes);
    BatchProgress Snapshot() const;
    void DeliverFailures(std::unique_lock<std::mutex> &lock);
    void WriteFailuresFile(BatchReport &report) const;

    const BatchOptions &options_;
    const OutputFormat &format_;
    const Clock::time_point start_ = Clock::now();
    std::string outputDir_;
    std::unique_ptr<ReaderLibrary> library_;
    // Made from library_'s loader and so declared after it: members are destroyed in reverse,
    // which ends the probe first.
    std::unique_ptr<StreamListProbe> probe_;
    std::vector<Job> jobs_;
    std::unordered_set<FileId, FileIdHash> inputs_;
    bool scanning_ = true;
    uint64_t found_ = 0;
    uint64_t bytesTotal_ = 0;

    std::atomic<std::size_t> next_{0}; // the next job to take
    std::atomic<uint64_t> converted_{0};
    std::atomic<uint64_t> skipped_{0};
    std::atomic<uint64_t> failed_{0};
    std::atomic<uint64_t> bytesDone_{0};

    std::mutex mutex_; // guards what follows
    std::condition_variable changed_;
    std::size_t running_ = 0;
    std::vector<Ordered> failures_;
    std::size_t delivered_ = 0; // failures_ handed to onFailure
};

// The plain members need no lock, as the thread that writes them is also the one that calls this.
// The counters are loaded one by one, so they may be a moment apart while workers run.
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
        // A copy, because once the lock is released a worker may append and make the vector move
        // its elements. The index advances before the unlock, so no failure is handed over twice,
        // and the loop rereads the size to take in new ones.
        const FileOutcome outcome = failures_[delivered_++].outcome;
        if (options_.onFailure) {
            lock.unlock();
            options_.onFailure(outcome);
            lock.lock();
        }
    }
}

void Engine::Finish(std::size_t order, FileOutcome outcome, uint64_t bytes)
{
    switch (outcome.status) {
    case FileStatus::Converted:
        ++converted_;
        break;
    case FileStatus::Skipped:
        ++skipped_;
        break;
    case FileStatus::Failed: {
        // Only a failure keeps its outcome and needs the mutex; the others leave just a count. The
        // notify lets Run deliver it before the progress interval is up.
        std::lock_guard<std::mutex> lock(mutex_);
        failures_.push_back({order, std::move(outcome)});
        ++failed_;
        changed_.notify_all();
        break;
    }
    }
    bytesDone_ += bytes;
}

// Gives an empty optional only for a cancelled conversion, which then counts as neither converted,
// skipped nor failed, and adds no bytes.
std::optional<FileOutcome> Engine::ConvertOne(const Job &job)
{
    FileOutcome outcome;
    outcome.input = job.input;
    outcome.output = JoinPath(outputDir_, job.output);
    auto fail = [&](FailureReason reason, std::string detail) {
        outcome.status = FileStatus::Failed;
        outcome.failure = Failure{reason, std::move(detail)};
        return outcome;
    };

    struct stat inputInfo;
    if (::stat(job.input.c_str(), &inputInfo) != 0)
        return fail(FailureReason::IoError, "cannot open: " + SystemError());
    struct stat outputInfo;
    // lstat takes a link at the output path for itself, not for its target, so a link is never
    // skipped as an existing output. outputInfo is filled only on success, hence the outputExists
    // guards.
    const bool outputExists = ::lstat(outcome.output.c_str(), &outputInfo) == 0;
    if (outputExists && inputs_.count(IdOf(outputInfo)))
        return fail(FailureReason::IoError, "its output " + outcome.output + " is an input, which is never replaced");
    if (options_.skipExisting && outputExists && S_ISREG(outputInfo.st_mode) && NewerThan(outputInfo, inputInfo)) {
        outcome.status = FileStatus::Skipped;
        return outcome;
    }

    std::string error;
    std::unique_ptr<FileStream> file = FileStream::Open(job.input, error);
    if (!file)
        return fail(FailureReason::IoError, "cannot open: " + error);
    // A file that is not OASYS fails before anything is made in the output
    // folder; the converter says why.
    const bool oasys = LayoutOf(file->Stream()) != Layout::None;
    StringSink unused;
    ByteSink *target = &unused;
    std::unique_ptr<TemporaryFile> temporary;
    std::unique_ptr<FdSink> fileSink;
    if (oasys) {
        if (!MakeParents(outputDir_, job.output, error))
            return fail(FailureReason::IoError, error);
        temporary = TemporaryFile::Beside(outcome.output, error);
        if (!temporary)
            return fail(FailureReason::IoError, error);
        fileSink = std::make_unique<FdSink>(temporary->Fd(), outcome.output);
        target = fileSink.get();
    }
    std::unique_ptr<DocumentWriter> writer = format_.make(*target);

    ConvertOptions convert;
    convert.cancel = options_.cancel;
    convert.probe = probe_.get();
    DocumentSource source;
    source.name = job.input;
    source.size = file->Size();
    ConversionResult result = ConvertStream(*library_, file->Stream(), source, *writer, convert);
    // A read error can look to the converter like a damaged document, so the stream's own count of
    // read errors overrides the reason it gave.
    if (result.outcome == ConversionOutcome::Failed && file->Counts().readErrors > 0)
        result.failure = Failure{FailureReason::IoError, "a read of the file failed"};
    // The writer was made on the sink and the sink on the temporary file's descriptor, so they end
    // in that order, and both before Commit.
    writer.reset();
    fileSink.reset();
    if (result.outcome == ConversionOutcome::Cancelled)
        return std::nullopt; // the temporary file goes with it
    if (result.outcome == ConversionOutcome::Failed) {
        // Set before fail, which changes only the status and the failure and returns a copy of the
        // rest.
        outcome.partial = result.partial && temporary != nullptr;
        return fail(result.failure.reason, result.failure.detail);
    }
    if (!temporary->Commit(outcome.output, error))
        return fail(FailureReason::IoError, error);
    outcome.status = FileStatus::Converted;
    return outcome;
}

void Engine::Worker()
{
    while (!Cancelled()) {
        // The atomic increment gives each worker a different index, so no job is done twice. Each
        // worker may step past the end once: 3 jobs and 2 workers can leave next_ at 5.
        const std::size_t index = next_++;
        if (index >= jobs_.size())
            break;
        const Job &job = jobs_[index];
        std::optional<FileOutcome> outcome = ConvertOne(job);
        if (!outcome)
            break;
        Finish(job.order, std::move(*outcome), job.size);
    }
    // Lowered under the lock, so that Run cannot test running_, miss this change and then wait for
    // a wake-up already sent.
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    changed_.notify_all();
}

// Needs report.failures filled and in order. With no failures the list still gets its heading
// line. Trouble here goes to failuresError and leaves the counts alone.
void Engine::WriteFailuresFile(BatchReport &report) const
{
    const std::string path = JoinPath(outputDir_, kFailuresFileName);
    std::string error;
    std::unique_ptr<TemporaryFile> file = TemporaryFile::Beside(path, error);
    if (!file) {
        report.failuresError = error;
        return;
    }
    {
        FdSink sink(file->Fd(), path);
        sink.Write("path\treason\tdetail\n");
        for (const FileOutcome &failure : report.failures)
            sink.Write(TsvField(failure.input) + "\t" + FailureName(failure.failure.reason) + "\t" +
                       TsvField(failure.failure.detail) + "\n");
        if (!sink.Flush()) {
            report.failuresError = sink.Error();
            return;
        }
    }
    if (!file->Commit(path, error)) {
        report.failuresError = error;
        return;
    }
    report.failuresFile = path;
}

BatchReport Engine::Run()
{
    BatchReport report;
    outputDir_ = options_.outputDir.empty() ? "." : options_.outputDir;
    std::error_code made;
    fs::create_directories(outputDir_, made);
    struct stat folderInfo;
    // The stat decides, not the error code, which only feeds the message. folderInfo also gives
    // the planner the identity of the folder to leave out.
    if (::stat(outputDir_.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) {
        report.setupFailure = Failure{FailureReason::IoError,
                                      "cannot make the output folder " + outputDir_ + ": " +
                                          (made ? made.message() : std::string("not a folder"))};
        return report;
    }
    std::string error;
    library_ = ReaderLibrary::Open(options_.readerPath, error);
    if (!library_) {
        report.setupFailure = Failure{FailureReason::IoError, error};
        return report;
    }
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
    Planner planner(format_.extension, IdOf(folderInfo), options_.cancel, tick);
    for (const std::string &input : options_.inputs) {
        if (planner.Cancelled())
            break;
        planner.Add(input);
    }
    jobs_ = std::move(planner.jobs);
    inputs_ = std::move(planner.inputs);
    failures_ = std::move(planner.failures);
    // Walk failures do not pass through Finish, so they are counted here. With 10 jobs and 1
    // unreadable folder, found_ is 11 and failed_ is 1 before any work.
    failed_ = failures_.size();
    found_ = jobs_.size() + failures_.size();
    bytesTotal_ = planner.bytes;
    scanning_ = false;

    if (!Cancelled()) {
        // Zero asks for one thread per core, and hardware_concurrency may itself return 0, hence
        // the floor of 1. With 8 cores and 3 jobs 3 threads start; with no jobs one starts and
        // ends at once.
        unsigned threads = options_.threads ? options_.threads : std::max(1u, std::thread::hardware_concurrency());
        threads = unsigned(std::min<std::size_t>(threads, std::max<std::size_t>(jobs_.size(), 1)));
        std::vector<std::thread> workers;
        {
            // Set before a worker exists, since a quick one would otherwise lower an unsigned
            // zero.
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = threads;
        }
        for (unsigned i = 0; i < threads; ++i)
            workers.emplace_back([this] { Worker(); });

        std::unique_lock<std::mutex> lock(mutex_);
        while (running_ > 0) {
            // Returns on a failure, a finished worker or the interval. A spurious wake-up does no
            // harm, as each step below tests whether it is due.
            changed_.wait_for(lock, options_.progressInterval);
            DeliverFailures(lock);
            if (options_.onProgress && Clock::now() - lastProgress >= options_.progressInterval) {
                lastProgress = Clock::now();
                lock.unlock();
                options_.onProgress(Snapshot());
                lock.lock();
            }
        }
        lock.unlock();
        for (std::thread &worker : workers)
            worker.join();
    }
    {
        // Picks up failures added while a callback ran without the lock as the last worker ended,
        // and those of the walk when cancellation kept workers from starting.
        std::unique_lock<std::mutex> lock(mutex_);
        DeliverFailures(lock);
    }

    // Sorting would upset the meaning of delivered_, so it waits until all failures are handed
    // over.
    std::sort(failures_.begin(), failures_.end(),
              [](const Ordered &a, const Ordered &b) { return a.order < b.order; });
    report.interrupted = Cancelled();
    // After a cancellation this can exceed the three counts together; the difference is the jobs
    // left unfinished.
    report.total = found_;
    report.converted = converted_;
    report.skipped = skipped_;
    report.failed = failed_;
    for (Ordered &failure : failures_) {
        // failedBy runs parallel to kFailureReasons, so the position there is the index. FailedBy
        // looks it up the same way.
        for (std::size_t i = 0; i < std::size(kFailureReasons); ++i)
            if (kFailureReasons[i] == failure.outcome.failure.reason)
                ++report.failedBy[i];
        report.failures.push_back(std::move(failure.outcome));
    }
    report.bytes = bytesDone_;
    WriteFailuresFile(report);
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

// A file found in a folder is placed by its path below that folder: argument "in" with below
// "s/a.dat" gives "s/a.txt". A file named directly has an empty below and keeps its relative
// folders: "x/a.dat" gives "x/a.txt".
std::string PlanOutputPath(const std::string &argument, const std::string &below, const std::string &extension)
{
    fs::path relative;
    if (!below.empty()) {
        relative = fs::path(below).lexically_normal();
        if (Escapes(relative))
            relative = relative.filename();
    } else {
        const fs::path given(argument);
        // Tested before normalising, so "x/../a.dat" is cut to "a.dat", as "/data/a.dat" is.
        // "./x/a.dat" becomes "x/a.dat".
        relative = Escapes(given) ? given.filename() : given.lexically_normal();
    }
    if (relative.empty() || relative == "." || relative.filename().empty())
        relative = "document";
    // Only the last extension goes: "a.b.dat" gives "a.b.txt", and "a" gives "a.txt".
    relative.replace_extension(extension);
    return relative.generic_string();
}

BatchReport RunBatch(const BatchOptions &options)
{
    const OutputFormat *format = options.format ? options.format : FindOutputFormat("text");
    return Engine(options, *format).Run();
}

} // namespace oa2::host
