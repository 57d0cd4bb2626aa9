// The walk, one conversion, the failures list and the removal of leftovers
// of a batch conversion.
#include "host/BatchPlan.h"

#include "host/ByteSink.h"
#include "host/Detect.h"
#include "host/FileStream.h"
#include "host/TemporaryFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <map>
#include <memory>
#include <unistd.h>
#include <utility>

namespace oa2::host {

namespace {

namespace fs = std::filesystem;

std::string SystemError()
{
    return std::strerror(errno);
}

std::string JoinPath(const std::string &folder, const std::string &name)
{
    // An empty folder gives the name alone; joining with a slash would turn it into a path from
    // the root.
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// path as seen from base: itself when absolute or when there is no base.
std::string FromBase(const std::string &base, const std::string &path)
{
    // With base "/w", "out/a.txt" becomes "/w/out/a.txt" and "/out/a.txt" stays as it is. With no
    // base a relative path is left to the process's current folder.
    return base.empty() || (!path.empty() && path.front() == '/') ? path : JoinPath(base, path);
}

// "a/b.txt" with clash number n: "a/b~n.txt".
std::string WithClashNumber(const std::string &path, std::size_t n, const std::string &extension)
{
    // Counts on path ending in extension, as the results of PlanOutputPath do. With ".txt" and n =
    // 2, "a/b.txt" loses four characters and becomes "a/b~2.txt".
    const std::string stem = path.substr(0, path.size() - extension.size());
    return stem + "~" + std::to_string(n) + extension;
}

bool NewerThan(const struct stat &a, const struct stat &b)
{
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec)
        return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// Escapes a field of failures.tsv.
std::string TsvField(const std::string &text)
{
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

// The walk behind PlanJobs.
class Planner {
public:
    // tick is kept by reference and cancel as a pointer, so both must outlive the planner. Either
    // may be empty: then nothing is reported, or the walk cannot be cancelled. Without
    // outputFolder no folder is left out.
    Planner(std::string extension, std::optional<FileId> outputFolder, const std::atomic<bool> *cancel,
            const std::function<void(uint64_t files, uint64_t bytes)> &tick)
        : extension_(std::move(extension)), outputFolder_(outputFolder), cancel_(cancel), tick_(tick)
    {
    }

    void Add(const std::string &argument)
    {
        struct stat info;
        if (argument.empty())
            return WalkFailure(argument, "an empty path");
        if (::stat(argument.c_str(), &info) != 0)
            return WalkFailure(argument, "cannot open: " + SystemError());
        if (S_ISDIR(info.st_mode)) {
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

    BatchPlan plan;

private:
    // Takes the next number of the counter that AddFile uses, so that a caller can merge these
    // failures with those of the jobs by order.
    void WalkFailure(const std::string &path, std::string detail)
    {
        OrderedOutcome failure;
        failure.order = order_++;
        failure.outcome.input = path;
        failure.outcome.status = FileStatus::Failed;
        failure.outcome.failure = Failure{FailureReason::IoError, std::move(detail)};
        plan.failures.push_back(std::move(failure));
    }

    void Walk(const std::string &argument, const std::string &folder, const std::string &below)
    {
        if (Cancelled())
            return;
        DIR *dir = ::opendir(folder.c_str());
        if (!dir)
            return WalkFailure(folder, "cannot read the folder: " + SystemError());
        // All names are read and the folder closed before any subfolder is entered, so a deep tree
        // does not hold one descriptor open per level.
        std::vector<std::string> names;
        errno = 0;
        while (const dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
            // Copying the name may have set errno, and a stale value would make the normal end of
            // the folder look like a read error.
            errno = 0;
        }
        const int readError = errno;
        ::closedir(dir);
        if (readError != 0)
            WalkFailure(folder, std::string("cannot read the whole folder: ") + std::strerror(readError));
        std::sort(names.begin(), names.end());

        for (const std::string &name : names) {
            if (Cancelled())
                return;
            const std::string path = JoinPath(folder, name);
            const std::string under = below.empty() ? name : below + "/" + name;
            struct stat info;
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
                AddFile(path, argument, under, info);
            }
        }
    }

    void AddFile(const std::string &path, const std::string &argument, const std::string &below,
                 const struct stat &info)
    {
        // Identities, not paths, so one file reached by two names has a single entry here. It
        // still makes two jobs, each with its own output.
        plan.inputs.insert(IdOf(info));
        std::string output = PlanOutputPath(argument, below, extension_);
        if (!claimed_.insert(output).second) {
            std::string numbered;
            // Starts at 2 because the plain name counts as the first. The search goes on past
            // numbers already taken, either by earlier clashes or by files whose own names plan to
            // such a path.
            for (std::size_t n = 2;; ++n) {
                numbered = WithClashNumber(output, n, extension_);
                if (claimed_.insert(numbered).second)
                    break;
            }
            output = std::move(numbered);
        }
        PlannedJob job;
        job.order = order_++;
        job.input = path;
        job.output = std::move(output);
        job.size = uint64_t(info.st_size);
        plan.jobs.push_back(std::move(job));
        plan.bytes += uint64_t(info.st_size);
        if (tick_)
            tick_(plan.jobs.size(), plan.bytes);
    }

    std::string extension_;
    std::optional<FileId> outputFolder_;
    const std::atomic<bool> *cancel_;
    const std::function<void(uint64_t, uint64_t)> &tick_;
    std::unordered_set<std::string> claimed_; // output paths taken, relative
    std::size_t order_ = 0;
};

// Makes the folders of relative path output under root, refusing to pass
// through anything but a real folder, so that no symbolic link leads out.
// Messages name root as given; the calls go to it as seen from base.
bool MakeParents(const std::string &base, const std::string &root, const std::string &output, std::string &error)
{
    // With base "/w", root "out" and output "a/b/c.txt", the folders checked are "/w/out/a" and
    // "/w/out/a/b", while an error speaks of "out/a". root itself is neither made nor checked
    // here, so it must exist.
    const fs::path parent = fs::path(output).parent_path();
    std::string at = root;
    for (const fs::path &part : parent) {
        at = JoinPath(at, part.string());
        const std::string real = FromBase(base, at);
        struct stat info;
        if (::lstat(real.c_str(), &info) != 0) {
            // Only a missing folder is made. EEXIST means another thread or process made it first,
            // and the lstat that follows shows whether it is a folder.
            if (errno != ENOENT || (::mkdir(real.c_str(), 0777) != 0 && errno != EEXIST)) {
                error = "cannot make the folder " + at + ": " + SystemError();
                return false;
            }
            if (::lstat(real.c_str(), &info) != 0) {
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

} // namespace

// On cancellation the plan holds what was found up to then and carries no mark of it, so the
// caller has to look at cancel itself. An argument that cannot be read does not stop the walk; it
// ends up in plan.failures.
BatchPlan PlanJobs(const std::vector<std::string> &arguments, const std::string &extension,
                   std::optional<FileId> outputFolder, const std::atomic<bool> *cancel,
                   const std::function<void(uint64_t files, uint64_t bytes)> &onFound)
{
    Planner planner(extension, outputFolder, cancel, onFound);
    for (const std::string &argument : arguments) {
        if (planner.Cancelled())
            break;
        planner.Add(argument);
    }
    // plan is a member, which a plain return would copy, so the move is spelled out.
    return std::move(planner.plan);
}

// Stores the answer in each job, so that a job can later be converted without the set of inputs.
// It needs the complete plan, since an output may match an input found later in the walk. Paths
// are looked up as given, with no base.
void MarkOutputsThatAreInputs(BatchPlan &plan, const std::string &outputDir)
{
    const std::string folder = outputDir.empty() ? "." : outputDir;
    for (PlannedJob &job : plan.jobs) {
        struct stat outputInfo;
        const std::string output = JoinPath(folder, job.output);
        job.outputIsInput = ::lstat(output.c_str(), &outputInfo) == 0 && plan.inputs.count(IdOf(outputInfo)) > 0;
    }
}

// Paths come in two forms: outcome, messages and the source's name use those of the job, while
// calls to the system use those seen from how.base. how.format and how.library are used unchecked
// and must be set.
FileOutcome ConvertPlannedJob(const PlannedJob &job, const std::string &outputDir, const JobConversion &how,
                              bool *cancelled)
{
    // Cleared first, so that every early return reads as not cancelled.
    if (cancelled)
        *cancelled = false;
    const std::string folder = outputDir.empty() ? "." : outputDir;
    FileOutcome outcome;
    outcome.input = job.input;
    outcome.output = JoinPath(folder, job.output);
    const std::string input = FromBase(how.base, job.input);
    const std::string output = FromBase(how.base, outcome.output);
    auto fail = [&](FailureReason reason, std::string detail) {
        outcome.status = FileStatus::Failed;
        outcome.failure = Failure{reason, std::move(detail)};
        return outcome;
    };

    struct stat inputInfo;
    if (::stat(input.c_str(), &inputInfo) != 0)
        return fail(FailureReason::IoError, "cannot open: " + SystemError());
    struct stat outputInfo;
    const bool outputExists = ::lstat(output.c_str(), &outputInfo) == 0;
    // Either source of knowledge is enough: the mark set by MarkOutputsThatAreInputs, or a set of
    // inputs passed in how. Both count only while something still stands at the output path.
    if (outputExists && (job.outputIsInput || (how.inputs && how.inputs->count(IdOf(outputInfo)))))
        return fail(FailureReason::IoError, "its output " + outcome.output + " is an input, which is never replaced");
    if (how.skipExisting && outputExists && S_ISREG(outputInfo.st_mode) && NewerThan(outputInfo, inputInfo)) {
        outcome.status = FileStatus::Skipped;
        return outcome;
    }

    std::string error;
    std::unique_ptr<FileStream> file = FileStream::Open(input, error);
    if (!file)
        return fail(FailureReason::IoError, "cannot open: " + error);
    // A file that is not OASYS fails before anything is made in the output
    // folder; the converter says why.
    const bool oasys = LayoutOf(file->Stream()) != Layout::None;
    // Gives the writer a target when no output file is made, as how.format->make takes a reference
    // and not a pointer.
    StringSink unused;
    ByteSink *target = &unused;
    std::unique_ptr<TemporaryFile> temporary;
    std::unique_ptr<FdSink> fileSink;
    if (oasys) {
        if (!MakeParents(how.base, folder, job.output, error))
            return fail(FailureReason::IoError, error);
        temporary = TemporaryFile::Beside(output, error);
        if (!temporary)
            return fail(FailureReason::IoError, error);
        fileSink = std::make_unique<FdSink>(temporary->Fd(), outcome.output);
        target = fileSink.get();
    }
    std::unique_ptr<DocumentWriter> writer = how.format->make(*target);

    DocumentSource source;
    source.name = job.input;
    source.size = file->Size();
    ConversionResult result = ConvertStream(*how.library, file->Stream(), source, *writer, how.convert);
    if (result.outcome == ConversionOutcome::Failed && file->Counts().readErrors > 0)
        result.failure = Failure{FailureReason::IoError, "a read of the file failed"};
    // The writer uses the sink and the sink uses the temporary file's descriptor, so they end in
    // this order before the file is committed or dropped.
    writer.reset();
    fileSink.reset();
    if (result.outcome != ConversionOutcome::Complete) {
        // A cancelled conversion's temporary file goes with it, as a failed one's.
        if (cancelled)
            *cancelled = result.outcome == ConversionOutcome::Cancelled;
        outcome.partial = result.partial && temporary != nullptr;
        return fail(result.failure.reason, result.failure.detail);
    }
    if (!temporary->Commit(output, error))
        return fail(FailureReason::IoError, error);
    outcome.status = FileStatus::Converted;
    return outcome;
}

// Returns the path of the list, or an empty string with the reason in error. The rows keep the
// order of failures, and an empty vector still gives a file with the heading.
std::string WriteFailuresFile(const std::string &outputDir, const std::vector<FileOutcome> &failures,
                              std::string &error)
{
    const std::string path = JoinPath(outputDir.empty() ? "." : outputDir, kFailuresFileName);
    std::unique_ptr<TemporaryFile> file = TemporaryFile::Beside(path, error);
    if (!file)
        return {};
    {
        // The block ends the sink before Commit. The results of the single writes are not looked
        // at; the test of Flush decides whether the list is kept.
        FdSink sink(file->Fd(), path);
        sink.Write("path\treason\tdetail\n");
        for (const FileOutcome &failure : failures)
            sink.Write(TsvField(failure.input) + "\t" + FailureName(failure.failure.reason) + "\t" +
                       TsvField(failure.failure.detail) + "\n");
        if (!sink.Flush()) {
            error = sink.Error();
            return {};
        }
    }
    if (!file->Commit(path, error))
        return {};
    return path;
}

// Removes only files named after an entry of outputs, each relative to outputDir. A temporary file
// still being written bears such a name as well, so no conversion to these outputs may be running.
std::size_t RemoveLeftovers(const std::string &outputDir, const std::vector<std::string> &outputs)
{
    const std::string root = outputDir.empty() ? "." : outputDir;
    // The hidden names that may lie in each folder, looked up once a folder.
    std::map<std::string, std::unordered_set<std::string>> byFolder;
    for (const std::string &output : outputs) {
        const fs::path path(output);
        // "a/b.txt" adds ".b.txt" plus the infix to the set for folder "a". Grouping this way
        // reads a folder once, however many outputs lie in it.
        byFolder[path.parent_path().string()].insert("." + path.filename().string() + TemporaryFile::kInfix);
    }
    // mkstemp's six characters follow the infix.
    constexpr std::size_t kUniqueChars = 6;
    std::size_t removed = 0;
    for (const auto &[below, prefixes] : byFolder) {
        const std::string folder = below.empty() ? root : JoinPath(root, below);
        DIR *dir = ::opendir(folder.c_str());
        // The folder may never have been made, so one that cannot be opened is passed over.
        if (!dir)
            continue;
        std::vector<std::string> leftovers;
        while (const dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // Without this test the subtraction below would wrap round for a short name, and
            // substr would return the whole name.
            if (name.size() <= kUniqueChars)
                continue;
            if (prefixes.count(name.substr(0, name.size() - kUniqueChars)))
                leftovers.push_back(JoinPath(folder, name));
        }
        ::closedir(dir);
        // Removed only after the folder is closed, as changing a folder while readdir runs leaves
        // open which entries it still returns. A file that cannot be removed is just not counted.
        for (const std::string &leftover : leftovers)
            if (::unlink(leftover.c_str()) == 0)
                ++removed;
    }
    return removed;
}

} // namespace oa2::host
