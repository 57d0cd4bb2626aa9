// The walk, one conversion, the failures list and the removal of leftovers
// of a batch conversion.
#include "convert/BatchPlan.h"

#include "convert/Detect.h"
#include "convert/TemporaryFile.h"
#include "host/FileStream.h"
#include "output/ByteSink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>
#include <unordered_map>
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
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// path as seen from base: itself when absolute or when there is no base.
std::string FromBase(const std::string &base, const std::string &path)
{
    return base.empty() || (!path.empty() && path.front() == '/') ? path : JoinPath(base, path);
}

// Counts what reaches the output, which is its size once committed, so
// that no stat of it is needed.
class CountingSink final : public ByteSink {
public:
    bool Write(const char *data, std::size_t size) override
    {
        bytes += size;
        return to->Write(data, size);
    }
    bool Flush() override { return to->Flush(); }
    const std::string &Error() const override { return to->Error(); }

    ByteSink *to = nullptr;
    uint64_t bytes = 0;
};

// Whether path's folder lists its name as spelled, which a file system
// that ignores case does not for a name that differs only in case.
bool HasExactName(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent *entry = ::readdir(dir))
        if (name == entry->d_name) {
            found = true;
            break;
        }
    ::closedir(dir);
    return found;
}

// Escapes a field of failures.tsv and manifest.tsv.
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

// Splits a line of a .tsv file into its fields, undoing TsvField.
std::vector<std::string> TsvFields(const std::string &line)
{
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// Writes path whole under a hidden name beside it, synced, then renamed
// over it.
bool WriteFileDurably(const std::string &path, const std::string &text, std::string &error)
{
    std::unique_ptr<TemporaryFile> file = TemporaryFile::Beside(path, error);
    if (!file)
        return false;
    {
        FdSink sink(file->Fd(), path);
        if (!sink.Write(text) || !sink.Flush()) {
            error = sink.Error();
            return false;
        }
    }
    return file->Sync(path, error) && file->Commit(path, error);
}

// The walk behind PlanJobs.
class Planner {
public:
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
        std::vector<std::string> names;
        errno = 0;
        while (const dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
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
            } else if (S_ISLNK(info.st_mode)) {
                // A link to a file is an input; one that leads nowhere or
                // round in a loop is a failure, so that nothing drops out
                // unseen; a link to a folder is not followed.
                if (::stat(path.c_str(), &info) != 0)
                    WalkFailure(path, "cannot open: " + SystemError());
                else if (S_ISREG(info.st_mode))
                    AddFile(path, argument, under, info);
            }
        }
    }

    void AddFile(const std::string &path, const std::string &argument, const std::string &below,
                 const struct stat &info)
    {
        plan.inputs.insert(IdOf(info));
        std::string output = PlanOutputPath(argument, below, extension_);
        const auto [claim, fresh] = claimed_.emplace(output, path);
        if (!fresh)
            return WalkFailure(path, "cannot write " + output + ": it is the output of " + claim->second +
                                         " too, which came first");
        PlannedJob job;
        job.order = order_++;
        job.input = path;
        job.output = std::move(output);
        job.size = uint64_t(info.st_size);
        job.walked = true;
        job.modified = info.st_mtim;
        plan.jobs.push_back(std::move(job));
        plan.bytes += uint64_t(info.st_size);
        if (tick_)
            tick_(plan.jobs.size(), plan.bytes);
    }

    std::string extension_;
    std::optional<FileId> outputFolder_;
    const std::atomic<bool> *cancel_;
    const std::function<void(uint64_t, uint64_t)> &tick_;
    std::unordered_map<std::string, std::string> claimed_; // output path taken, relative -> its input
    std::size_t order_ = 0;
};

// Makes the folders of relative path output under root, refusing to pass
// through anything but a real folder, so that no symbolic link leads out.
// Messages name root as given; the calls go to it as seen from base.
bool MakeParents(const std::string &base, const std::string &root, const std::string &output, std::string &error)
{
    const fs::path parent = fs::path(output).parent_path();
    std::string at = root;
    for (const fs::path &part : parent) {
        at = JoinPath(at, part.string());
        const std::string real = FromBase(base, at);
        struct stat info;
        if (::lstat(real.c_str(), &info) != 0) {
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
    return std::move(planner.plan);
}

void MarkOutputsThatAreInputs(BatchPlan &plan, const std::string &outputDir)
{
    const std::string folder = outputDir.empty() ? "." : outputDir;
    for (PlannedJob &job : plan.jobs) {
        struct stat outputInfo;
        const std::string output = JoinPath(folder, job.output);
        job.outputIsInput = ::lstat(output.c_str(), &outputInfo) == 0 && plan.inputs.count(IdOf(outputInfo)) > 0;
    }
}

std::string Manifest::TimeOf(const struct stat &info)
{
    return TimeOf(info.st_mtim);
}

std::string Manifest::TimeOf(const struct timespec &time)
{
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(time.tv_sec),
                  static_cast<long>(time.tv_nsec));
    return text;
}

bool Manifest::Load(const std::string &outputDir, std::string &error)
{
    rows_.clear();
    const std::string path = JoinPath(outputDir.empty() ? "." : outputDir, kManifestFileName);
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (errno == ENOENT)
            return true;
        error = "cannot open: " + SystemError();
        return false;
    }
    std::stringstream whole;
    whole << file.rdbuf();
    if (file.bad()) {
        error = "cannot read: " + SystemError();
        return false;
    }
    const std::string text = whole.str();
    // The first line is the header; a last line without its newline was
    // torn by a crash and is left out.
    std::size_t at = text.find('\n');
    while (at != std::string::npos) {
        const std::size_t end = text.find('\n', at + 1);
        if (end == std::string::npos)
            break;
        const std::vector<std::string> fields = TsvFields(text.substr(at + 1, end - at - 1));
        at = end;
        if (fields.size() != 6 || fields[1].empty())
            continue;
        ManifestRow row;
        row.input = fields[0];
        row.output = fields[1];
        row.status = fields[2];
        row.inputSize = std::strtoull(fields[3].c_str(), nullptr, 10);
        row.inputTime = fields[4];
        row.outputSize = std::strtoull(fields[5].c_str(), nullptr, 10);
        Set(std::move(row));
    }
    return true;
}

bool Manifest::Save(const std::string &outputDir, std::string &error) const
{
    std::string text = "input\toutput\tstatus\tinput_size\tinput_mtime\toutput_size\n";
    for (const auto &[output, row] : rows_)
        text += TsvField(row.input) + "\t" + TsvField(row.output) + "\t" + row.status + "\t" +
                std::to_string(row.inputSize) + "\t" + row.inputTime + "\t" + std::to_string(row.outputSize) + "\n";
    return WriteFileDurably(JoinPath(outputDir.empty() ? "." : outputDir, kManifestFileName), text, error);
}

const ManifestRow *Manifest::Find(const std::string &output) const
{
    const auto found = rows_.find(output);
    return found == rows_.end() ? nullptr : &found->second;
}

void Manifest::Set(ManifestRow row)
{
    std::string key = row.output;
    rows_[std::move(key)] = std::move(row);
}

void Manifest::Erase(const std::string &output)
{
    rows_.erase(output);
}

void Manifest::Record(const PlannedJob &job, const FileOutcome &outcome)
{
    if (outcome.status == FileStatus::Skipped)
        return;
    ManifestRow row;
    row.input = job.input;
    row.output = job.output;
    row.inputSize = outcome.inputSize;
    row.inputTime = outcome.inputTime;
    if (outcome.status == FileStatus::Converted) {
        row.status = kManifestConverted;
        row.outputSize = outcome.outputSize;
    } else {
        // An earlier output of this input stays where it was, still this
        // input's, but no longer known to be up to date.
        row.status = job.replace ? kManifestPending : kManifestFailed;
    }
    Set(std::move(row));
}

void Manifest::DropEmptyClaims(const std::string &outputDir)
{
    const std::string folder = outputDir.empty() ? "." : outputDir;
    for (auto at = rows_.begin(); at != rows_.end();) {
        struct stat info;
        if (at->second.status == kManifestPending && ::lstat(JoinPath(folder, at->first).c_str(), &info) != 0)
            at = rows_.erase(at);
        else
            ++at;
    }
}

void SettleJobs(BatchPlan &plan, const std::string &outputDir, Manifest &manifest, bool skipExisting)
{
    const std::string folder = outputDir.empty() ? "." : outputDir;
    std::vector<PlannedJob> kept;
    // Jobs come folder by folder; an output folder that is not there yet
    // holds none of its outputs, which then need no look each.
    std::string lastParent;
    bool lastParentMissing = false;
    for (PlannedJob &job : plan.jobs) {
        const ManifestRow *row = manifest.Find(job.output);
        const bool ours = row && row->input == job.input && row->status != kManifestFailed;
        const std::string output = JoinPath(folder, job.output);
        const std::size_t slash = job.output.rfind('/');
        const std::string parent = slash == std::string::npos ? std::string() : job.output.substr(0, slash);
        if (parent != lastParent || parent.empty()) {
            struct stat parentInfo;
            lastParent = parent;
            lastParentMissing = !parent.empty() && ::lstat(JoinPath(folder, parent).c_str(), &parentInfo) != 0 &&
                                errno == ENOENT;
        }
        struct stat outputInfo;
        const bool exists = !lastParentMissing && ::lstat(output.c_str(), &outputInfo) == 0;
        std::string clash;
        if (exists && plan.inputs.count(IdOf(outputInfo)))
            clash = "its output " + output + " is an input, which is never replaced";
        else if (exists && !ours)
            clash = "cannot write " + output + ": it exists already and " + kManifestFileName +
                    " does not record it as this input's output";
        if (!clash.empty()) {
            OrderedOutcome failure;
            failure.order = job.order;
            failure.outcome.input = job.input;
            failure.outcome.output = output;
            failure.outcome.failure = Failure{FailureReason::IoError, std::move(clash)};
            plan.failures.push_back(std::move(failure));
            continue;
        }
        job.replace = exists;
        const bool converted = ours && row->status == kManifestConverted;
        if (skipExisting && exists && converted && S_ISREG(outputInfo.st_mode) &&
            uint64_t(outputInfo.st_size) == row->outputSize) {
            struct stat inputInfo;
            if (job.walked) {
                job.skip = job.size == row->inputSize && Manifest::TimeOf(job.modified) == row->inputTime;
            } else {
                job.skip = ::stat(job.input.c_str(), &inputInfo) == 0 &&
                           uint64_t(inputInfo.st_size) == row->inputSize &&
                           Manifest::TimeOf(inputInfo) == row->inputTime;
            }
        }
        if (!job.skip) {
            ManifestRow claim;
            claim.input = job.input;
            claim.output = job.output;
            claim.status = kManifestPending;
            manifest.Set(std::move(claim));
        }
        kept.push_back(std::move(job));
    }
    plan.jobs = std::move(kept);
    std::sort(plan.failures.begin(), plan.failures.end(),
              [](const OrderedOutcome &a, const OrderedOutcome &b) { return a.order < b.order; });
}

FolderLock::FolderLock(const std::string &outputDir, std::string &error)
{
    const std::string path = JoinPath(outputDir.empty() ? "." : outputDir, kLockFileName);
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) {
        error = "cannot open " + path + ": " + SystemError();
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "another run is writing into it (it holds " + path + ")"
                                     : "cannot lock " + path + ": " + SystemError();
        ::close(fd_);
        fd_ = -1;
    }
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool SyncFolder(const std::string &outputDir, std::string &error)
{
    const std::string folder = outputDir.empty() ? "." : outputDir;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        error = "cannot flush the outputs in " + folder + " to the disk: " + SystemError();
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

FileOutcome ConvertPlannedJob(const PlannedJob &job, const std::string &outputDir, const JobConversion &how,
                              bool *cancelled)
{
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

    if (job.walked) {
        outcome.inputSize = job.size;
        outcome.inputTime = Manifest::TimeOf(job.modified);
    } else {
        struct stat inputInfo;
        if (::stat(input.c_str(), &inputInfo) != 0)
            return fail(FailureReason::IoError, "cannot open: " + SystemError());
        outcome.inputSize = uint64_t(inputInfo.st_size);
        outcome.inputTime = Manifest::TimeOf(inputInfo);
    }
    if (job.skip) {
        outcome.status = FileStatus::Skipped;
        return outcome;
    }
    // An output that is an input is never replaced. A job that may replace
    // what is there looks first; any other commits without replacing, and
    // looks only when its name turns out taken.
    const std::string outputIsInput = "its output " + outcome.output + " is an input, which is never replaced";
    auto isInput = [&] {
        struct stat outputInfo;
        return ::lstat(output.c_str(), &outputInfo) == 0 &&
               (job.outputIsInput || (how.inputs && how.inputs->count(IdOf(outputInfo))));
    };
    if ((job.replace || job.outputIsInput) && isInput())
        return fail(FailureReason::IoError, outputIsInput);

    std::string error;
    // The walk's stat, or the one above, told the size.
    std::unique_ptr<FileStream> file = FileStream::OpenWithSize(input, outcome.inputSize, error);
    if (!file)
        return fail(FailureReason::IoError, "cannot open: " + error);
    // A file that is not OASYS fails before anything is made in the output
    // folder; the converter says why.
    const bool oasys = LayoutOf(file->Stream()) != Layout::None;
    StringSink unused;
    ByteSink *target = &unused;
    std::unique_ptr<TemporaryFile> temporary;
    std::unique_ptr<FdSink> fileSink;
    CountingSink counted;
    if (oasys) {
        const std::size_t slash = job.output.rfind('/');
        const std::string parent = slash == std::string::npos ? std::string() : job.output.substr(0, slash);
        if (!how.madeFolder || *how.madeFolder != parent) {
            if (!MakeParents(how.base, folder, job.output, error))
                return fail(FailureReason::IoError, error);
            if (how.madeFolder)
                *how.madeFolder = parent;
        }
        temporary = TemporaryFile::Beside(output, error);
        if (!temporary) {
            if (how.madeFolder)
                *how.madeFolder = "/"; // no output's folder: the next one looks again
            return fail(FailureReason::IoError, error);
        }
        fileSink = std::make_unique<FdSink>(temporary->Fd(), outcome.output);
        counted.to = fileSink.get();
        target = &counted;
    }
    std::unique_ptr<DocumentWriter> writer = how.format->make(*target);

    DocumentSource source;
    source.name = job.input;
    source.size = file->Size();
    ConversionResult result = ConvertStream(*how.library, file->Stream(), source, *writer, how.convert);
    if (result.outcome == ConversionOutcome::Failed && file->Counts().readErrors > 0)
        result.failure = Failure{FailureReason::IoError, "a read of the file failed"};
    writer.reset();
    fileSink.reset();
    if (result.outcome != ConversionOutcome::Complete) {
        // A cancelled conversion's temporary file goes with it, as a failed one's.
        if (cancelled)
            *cancelled = result.outcome == ConversionOutcome::Cancelled;
        outcome.partial = result.partial && temporary != nullptr;
        return fail(result.failure.reason, result.failure.detail);
    }
    outcome.outputSize = counted.bytes;
    bool exists = false;
    if (job.replace ? !temporary->Commit(output, error) : !temporary->CommitNew(output, error, exists)) {
        if (exists && isInput()) {
            return fail(FailureReason::IoError, outputIsInput);
        } else if (exists && how.replaceSameName && HasExactName(output)) {
            // A try of this job that died left it, after the claim.
            if (!temporary->Commit(output, error))
                return fail(FailureReason::IoError, error);
        } else {
            return fail(FailureReason::IoError, error);
        }
    }
    outcome.status = FileStatus::Converted;
    return outcome;
}

std::string WriteFailuresFile(const std::string &outputDir, const std::vector<FileOutcome> &failures,
                              std::string &error)
{
    const std::string path = JoinPath(outputDir.empty() ? "." : outputDir, kFailuresFileName);
    std::string text = "path\treason\tdetail\n";
    for (const FileOutcome &failure : failures)
        text += TsvField(failure.input) + "\t" + FailureName(failure.failure.reason) + "\t" +
                TsvField(failure.failure.detail) + "\n";
    if (!WriteFileDurably(path, text, error))
        return {};
    return path;
}

namespace {

// ".NAME.oa2-XXXXXX": six unique characters follow the infix.
bool IsLeftoverName(const std::string &name)
{
    constexpr std::size_t kUniqueChars = 6;
    const std::size_t infix = std::strlen(TemporaryFile::kInfix);
    return name.size() > 1 + infix + kUniqueChars && name[0] == '.' &&
           name.compare(name.size() - kUniqueChars - infix, infix, TemporaryFile::kInfix) == 0;
}

std::size_t RemoveLeftoversIn(const std::string &folder)
{
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::size_t removed = 0;
    for (const std::string &name : names) {
        const std::string path = JoinPath(folder, name);
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            removed += RemoveLeftoversIn(path);
        else if (S_ISREG(info.st_mode) && IsLeftoverName(name) && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace

std::size_t RemoveLeftovers(const std::string &outputDir)
{
    return RemoveLeftoversIn(outputDir.empty() ? "." : outputDir);
}

} // namespace oa2::host
