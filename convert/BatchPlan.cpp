// SPDX-License-Identifier: Apache-2.0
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

// Has to be called before anything else can change errno.
std::string SystemError()
{
    return std::strerror(errno);
}

std::string JoinPath(const std::string &folder, const std::string &name)
{
    // An empty folder leaves the name as it is, rather than turning it into a path from the root.
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// path as seen from base: itself when absolute or when there is no base.
std::string FromBase(const std::string &base, const std::string &path)
{
    // With base "/work", "out/a" becomes "/work/out/a", while "/tmp/a" stays as it is.
    return base.empty() || (!path.empty() && path.front() == '/') ? path : JoinPath(base, path);
}

// Counts what reaches the output, which is its size once committed, so
// that no stat of it is needed.
class CountingSink final : public ByteSink {
public:
    bool Write(const char *data, std::size_t size) override
    {
        // Counted before the write is known to succeed, so the total is the file's size only when
        // the whole conversion went well.
        bytes += size;
        return to->Write(data, size);
    }
    bool Flush() override { return to->Flush(); }
    const std::string &Error() const override { return to->Error(); }

    // Not owned, and must be set before the first Write or Flush.
    ByteSink *to = nullptr;
    uint64_t bytes = 0;
};

// Whether path's folder lists its name as spelled, which a file system
// that ignores case does not for a name that differs only in case.
bool HasExactName(const std::string &path)
{
    // The slash stays with the folder: "out/A" is split into "out/" and "A", and "/A" into "/" and
    // "A".
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR *dir = ::opendir(folder.c_str());
    // A folder that cannot be read counts as not listing the name, which makes the caller refuse
    // to replace the file.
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

// Writes path whole under a hidden name beside it, synced, then renamed
// over it.
bool WriteFileDurably(const std::string &path, const std::string &text, std::string &error)
{
    std::unique_ptr<TemporaryFile> file = TemporaryFile::Beside(path, error);
    if (!file)
        return false;
    {
        // The sink ends with this scope, before the file is synced and renamed. On a failure the
        // file already at path is left as it was.
        FdSink sink(file->Fd(), path);
        if (!sink.Write(text) || !sink.Flush()) {
            error = sink.Error();
            return false;
        }
    }
    return file->Sync(path, error) && file->Commit(path, error);
}

// Writes path over in place, for a folder that takes no new file while
// its files may be written: only a regular file of one link, never one
// that a symbolic or a hard link shares. False when it was not written
// whole.
bool WriteInPlace(const std::string &path, const std::string &text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool written = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 && ::ftruncate(fd, 0) == 0) {
        FdSink sink(fd, path);
        written = sink.Write(text) && sink.Flush() && ::fsync(fd) == 0;
    }
    ::close(fd);
    return written;
}

// The name under which an argument's outputs go: a folder argument's
// folder name, a file argument's name; empty when its outputs go under no
// name of their own (the root folder's). Taken from the path alone, so a
// file and a folder of one name share it.
std::string OutputRoot(const std::string &argument)
{
    // Plans an output for a made-up file "x" and cuts "/x" off again: "docs/x" gives "docs", and a
    // bare "x" gives an empty root.
    const std::string below = PlanOutputPath(argument, "x", "");
    return below.size() > 2 ? below.substr(0, below.size() - 2) : std::string();
}

// The walk behind PlanJobs and WalkInputs.
class Planner {
public:
    // The callbacks are kept by reference and have to outlive the planner.
    Planner(const std::vector<std::string> &arguments, std::string extension, std::optional<FileId> outputFolder,
            const WalkCallbacks &callbacks)
        : extension_(std::move(extension)), outputFolder_(outputFolder), callbacks_(callbacks)
    {
        // Only arguments whose outputs may meet another's remember theirs.
        std::unordered_map<std::string, std::size_t> roots;
        // Outputs of an argument without a root land directly in the output folder, where they can
        // meet those of any other argument, so then all arguments are checked.
        bool rootless = false;
        for (const std::string &argument : arguments) {
            const std::string root = OutputRoot(argument);
            rootless = rootless || root.empty();
            ++roots[root];
        }
        // Remembering each output costs memory for every file, and is done only for roots that
        // occur twice, such as those of "a/docs" and "b/docs".
        for (const std::string &argument : arguments)
            shared_.push_back(rootless || roots[OutputRoot(argument)] > 1);
    }

    void Add(std::size_t index, const std::string &argument)
    {
        // Holds for the whole walk of this argument; AddFile reads it.
        shares_ = shared_[index];
        struct stat info;
        if (argument.empty())
            return WalkFailure(argument, "an empty path");
        // Follows links, so an argument that is a link to a folder is walked, unlike such a link
        // found further down.
        if (::stat(argument.c_str(), &info) != 0)
            return WalkFailure(argument, "cannot open: " + SystemError());
        if (S_ISDIR(info.st_mode)) {
            // Compared by identity, so another spelling of the path or a link to the folder is
            // recognised too.
            if (outputFolder_ && IdOf(info) == *outputFolder_)
                return WalkFailure(argument, "is the output folder, which is never read");
            Walk(argument, argument, "");
        } else if (S_ISREG(info.st_mode)) {
            AddFile(argument, argument, "", info);
        } else {
            WalkFailure(argument, "cannot open: not a regular file or a folder");
        }
    }

    bool Stopped() const { return callbacks_.stop && callbacks_.stop(); }

private:
    void WalkFailure(const std::string &path, std::string detail)
    {
        OrderedOutcome failure;
        // Failures and jobs draw from one counter, so that their order numbers can put both back
        // into the order of the walk.
        failure.order = order_++;
        failure.outcome.input = path;
        failure.outcome.status = FileStatus::Failed;
        failure.outcome.failure = Failure{FailureReason::IoError, std::move(detail)};
        callbacks_.failure(std::move(failure));
    }

    // Handles one folder and calls itself for those inside; folder is the path to open, below the
    // same place as seen from the argument, empty at the top.
    void Walk(const std::string &argument, const std::string &folder, const std::string &below)
    {
        if (Stopped())
            return;
        DIR *dir = ::opendir(folder.c_str());
        if (!dir)
            return WalkFailure(folder, "cannot read the folder: " + SystemError());
        std::vector<std::string> names;
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
                names.emplace_back(name);
            errno = 0;
        }
        // Kept before closedir, which can change errno.
        const int readError = errno;
        ::closedir(dir);
        // The names read up to the error are still walked, so one bad entry does not lose the
        // rest.
        if (readError != 0)
            WalkFailure(folder, std::string("cannot read the whole folder: ") + std::strerror(readError));
        // readdir gives names in no fixed order. Sorting makes the order numbers, and which of two
        // clashing inputs comes first, the same on each run.
        std::sort(names.begin(), names.end());

        std::string path;
        std::string under;
        for (const std::string &name : names) {
            if (Stopped())
                return;
            path = JoinPath(folder, name);
            under = below.empty() ? name : below + "/" + name;
            struct stat info;
            // Does not follow links, so that they can be told from real files and folders below.
            if (::lstat(path.c_str(), &info) != 0) {
                WalkFailure(path, "cannot open: " + SystemError());
                continue;
            }
            if (S_ISDIR(info.st_mode)) {
                // The output folder is passed over without a failure here; only naming it as an
                // argument is one.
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
        std::string output = PlanOutputPath(argument, below, extension_);
        if (shares_) {
            // emplace leaves an existing entry alone, so the first input keeps the output, and
            // each later one becomes a failure that names it.
            const auto [claim, fresh] = claimed_.emplace(output, path);
            if (!fresh)
                return WalkFailure(path, "cannot write " + output + ": it is the output of " + claim->second +
                                             " too, which came first");
        }
        PlannedJob job;
        job.order = order_++;
        job.input = path;
        job.output = std::move(output);
        job.size = uint64_t(info.st_size);
        // Marks size and modified as filled in, which lets SettleJob and ConvertPlannedJob do
        // without a stat of their own.
        job.walked = true;
        job.modified = info.st_mtim;
        job.id = IdOf(info);
        callbacks_.job(std::move(job));
    }

    std::string extension_;
    std::optional<FileId> outputFolder_;
    const WalkCallbacks &callbacks_;
    std::vector<bool> shared_;                             // per argument: its outputs may meet another's
    bool shares_ = false;                                  // the argument being walked
    std::unordered_map<std::string, std::string> claimed_; // output path taken, relative -> its input
    std::size_t order_ = 0;
};

// Makes the folders of relative path output under root, refusing to pass
// through anything but a real folder, so that no symbolic link leads out.
// Messages name root as given; the calls go to it as seen from base.
bool MakeParents(const std::string &base, const std::string &root, const std::string &output, std::string &error)
{
    // For "a/b/c.rtf" the loop checks "a" and then "a/b". An output without a folder has nothing
    // to check, and root itself is not looked at.
    const fs::path parent = fs::path(output).parent_path();
    std::string at = root;
    for (const fs::path &part : parent) {
        at = JoinPath(at, part.string());
        const std::string real = FromBase(base, at);
        struct stat info;
        if (::lstat(real.c_str(), &info) != 0) {
            // EEXIST is no failure, since another conversion may have made the folder between the
            // lstat and the mkdir.
            if (errno != ENOENT || (::mkdir(real.c_str(), 0777) != 0 && errno != EEXIST)) {
                error = "cannot make the folder " + at + ": " + SystemError();
                return false;
            }
            // Looks again even after a successful mkdir, because with EEXIST the thing that is
            // there now may be a link or a file.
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

void WalkInputs(const std::vector<std::string> &arguments, const std::string &extension,
                std::optional<FileId> outputFolder, const WalkCallbacks &callbacks)
{
    Planner planner(arguments, extension, outputFolder, callbacks);
    // A stop is noticed between arguments here, and between single entries within Walk.
    for (std::size_t i = 0; i < arguments.size() && !planner.Stopped(); ++i)
        planner.Add(i, arguments[i]);
}

BatchPlan PlanJobs(const std::vector<std::string> &arguments, const std::string &extension,
                   std::optional<FileId> outputFolder, const std::atomic<bool> *cancel,
                   const std::function<void(uint64_t files, uint64_t bytes)> &onFound)
{
    BatchPlan plan;
    WalkCallbacks callbacks;
    // The identity and size are read before the job is moved into the plan, and onFound gets the
    // totals with this file included.
    callbacks.job = [&](PlannedJob &&job) {
        plan.inputs.insert(job.id);
        plan.bytes += job.size;
        plan.jobs.push_back(std::move(job));
        if (onFound)
            onFound(plan.jobs.size(), plan.bytes);
    };
    callbacks.failure = [&](OrderedOutcome &&failure) { plan.failures.push_back(std::move(failure)); };
    // Relaxed order is enough, as the flag carries no other data. A cancelled walk returns the
    // plan as far as it got.
    callbacks.stop = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    WalkInputs(arguments, extension, outputFolder, callbacks);
    return plan;
}

namespace {

// path's real path, or empty.
std::string RealPath(const std::string &path)
{
    // realpath allocates the result with malloc when given no buffer, so free has to release it.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

bool IsWithin(const std::string &path, const std::string &folder)
{
    // The character after the folder must be a slash: "/a/bc" is not within "/a/b", but "/a/b/c"
    // is. A folder is not within itself, and folder must not be empty.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (folder.back() == '/' || path[folder.size()] == '/');
}

// Adds to inside the files in folder (a real path, whose identity is
// folderId) that links below path lead to; links to folders are not
// followed, folderId's folder not entered.
void AddLinksInside(const std::string &path, const std::string &folder, const FileId &folderId,
                    std::unordered_set<FileId, FileIdHash> &inside)
{
    // A folder that cannot be opened adds nothing and reports nothing here.
    DIR *dir = ::opendir(path.c_str());
    if (!dir)
        return;
    struct stat dirInfo;
    // Asks the opened folder itself for its identity, so the output folder is recognised however
    // path spells it.
    if (::fstat(::dirfd(dir), &dirInfo) != 0 || IdOf(dirInfo) == folderId) {
        ::closedir(dir);
        return;
    }
    // Subfolders are entered only after this folder is closed, so a deep tree does not hold a
    // descriptor per level.
    std::vector<std::string> folders;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const std::string at = JoinPath(path, name);
        unsigned char type = entry->d_type;
        struct stat info;
        // Some file systems do not tell the type in readdir. Anything that is neither a folder nor
        // a link is put down as a plain file, which is ignored below.
        if (type == DT_UNKNOWN && ::lstat(at.c_str(), &info) == 0)
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
        if (type == DT_DIR) {
            folders.push_back(at);
        } else if (type == DT_LNK && ::stat(at.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            // The link's target, with all links on the way resolved, decides whether it lies in
            // the folder.
            const std::string real = RealPath(at);
            if (!real.empty() && IsWithin(real, folder))
                inside.insert(IdOf(info));
        }
    }
    ::closedir(dir);
    for (const std::string &below : folders)
        AddLinksInside(below, folder, folderId, inside);
}

} // namespace

std::unordered_set<FileId, FileIdHash> InputsInside(const std::vector<std::string> &arguments,
                                                    const std::string &outputFolder, bool links)
{
    std::unordered_set<FileId, FileIdHash> inside;
    // Real paths are compared from here on, so that links and ".." in the arguments do not hide
    // that a file is inside.
    const std::string folder = RealPath(outputFolder.empty() ? "." : outputFolder);
    struct stat folderInfo;
    // An output folder that does not exist holds no inputs.
    if (folder.empty() || ::stat(folder.c_str(), &folderInfo) != 0)
        return inside;
    // File arguments come in long lists from a few folders: each folder's
    // real path is looked up once in a row.
    std::string lastParent;
    bool lastInside = false;
    for (const std::string &argument : arguments) {
        struct stat info;
        if (argument.empty() || ::stat(argument.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            const std::string real = RealPath(argument);
            // The output folder itself lands here as well, since IsWithin is strict;
            // AddLinksInside then leaves it at once by its identity.
            if (real.empty() || !IsWithin(real, folder)) {
                if (links)
                    AddLinksInside(argument, folder, IdOf(folderInfo), inside);
                continue;
            }
            // Reuses the walk only for the identities of the files, so the extension does not
            // matter and failures are dropped. No stop is set, so it runs to its end.
            WalkCallbacks callbacks;
            callbacks.job = [&](PlannedJob &&job) { inside.insert(job.id); };
            callbacks.failure = [](OrderedOutcome &&) {};
            WalkInputs({argument}, "", IdOf(folderInfo), callbacks);
        } else if (S_ISREG(info.st_mode)) {
            const std::size_t slash = argument.rfind('/');
            const std::string parent = slash == std::string::npos ? "." : argument.substr(0, slash + 1);
            // Consecutive files with the same parent text reuse the answer; a list that alternates
            // between two folders looks each up every time.
            if (parent != lastParent) {
                const std::string real = RealPath(parent);
                lastParent = parent;
                // The folder itself counts here, as a file directly in it is inside.
                lastInside = !real.empty() && (real == folder || IsWithin(real, folder));
            }
            if (lastInside)
                inside.insert(IdOf(info));
        }
    }
    return inside;
}

OutputFolders::OutputFolders(std::string outputDir) : folder_(outputDir.empty() ? "." : std::move(outputDir))
{
}

// Tells whether the parent folder of output was missing when first asked about. seen_ holds a
// chain of nested folders, so outputs in the order of the walk need few look-ups.
bool OutputFolders::MissingAtFirst(const std::string &output)
{
    const std::size_t slash = output.rfind('/');
    if (slash == std::string::npos)
        return false; // the output folder itself
    const std::string parent = output.substr(0, slash);
    const auto holds = [&](const std::string &folder) {
        return parent == folder || (parent.size() > folder.size() && parent.compare(0, folder.size(), folder) == 0 &&
                                    parent[folder.size()] == '/');
    };
    // Drops folders that do not contain this parent: after "a" and "a/b", the parent "a/c" removes
    // "a/b" and keeps "a".
    while (!seen_.empty() && !holds(seen_.back().first))
        seen_.pop_back();
    if (!seen_.empty() && seen_.back().first == parent)
        return seen_.back().second;
    // Below a folder that was missing, every folder was.
    bool missing = !seen_.empty() && seen_.back().second;
    if (!missing) {
        struct stat info;
        // Other errors do not count as missing, so that SettleJob still looks at the output
        // itself.
        missing = ::lstat(JoinPath(folder_, parent).c_str(), &info) != 0 && errno == ENOENT;
    }
    // The answer is kept even if the folder is made later; nothing that was there before can be
    // hidden by that.
    seen_.emplace_back(parent, missing);
    return missing;
}

void MarkOutputsThatAreInputs(BatchPlan &plan, const std::string &outputDir)
{
    const std::string folder = outputDir.empty() ? "." : outputDir;
    // Needs the finished plan, as an output may be an input that was found after its own job.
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
    // Nine digits with leading zeros: 5 seconds and 42 nanoseconds give "5.000000042". Times are
    // compared as text, so the form must not vary.
    std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(time.tv_sec),
                  static_cast<long>(time.tv_nsec));
    return text;
}

bool Manifest::Load(const std::string &outputDir, std::string &error)
{
    rows_.clear();
    const std::string folder = outputDir.empty() ? "." : outputDir;
    // The manifest, then the rows a run that was killed left in the journal.
    for (const char *name : {kManifestFileName, kManifestJournalName}) {
        // Compares the pointers, not the text, which works because the list holds this very
        // constant.
        const bool journal = name == kManifestJournalName;
        std::ifstream file(JoinPath(folder, name), std::ios::binary);
        if (!file) {
            // Either file may be missing; without both the manifest is empty.
            if (errno == ENOENT)
                continue;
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
        // The manifest's first line is the header; a last line without its
        // newline was torn by a crash and is left out.
        std::size_t at = journal ? 0 : text.find('\n');
        // Steps over the header's newline. A manifest without any newline leaves at as npos, and
        // no row is read from it.
        if (at != std::string::npos && !journal)
            ++at;
        ManifestRow row;
        // Set replaces an earlier row of the same output, so journal rows win over the manifest's,
        // and later ones over earlier ones.
        for (std::size_t end; at != std::string::npos && (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            if (ParseManifestLine(std::string_view(text).substr(at, end - at), row))
                Set(row);
    }
    return true;
}

bool Manifest::Save(const std::string &outputDir, std::string &error) const
{
    std::string text = kManifestHeader;
    for (const auto &[output, row] : rows_)
        text += ManifestLine(row);
    const std::string folder = outputDir.empty() ? "." : outputDir;
    // The journal is removed only after this has worked; otherwise its rows could be lost with a
    // failed write.
    if (!WriteFileDurably(JoinPath(folder, kManifestFileName), text, error))
        return false;
    // Its rows are in the manifest now.
    const std::string journal = JoinPath(folder, kManifestJournalName);
    if (::unlink(journal.c_str()) != 0 && errno != ENOENT) {
        error = "cannot remove " + journal + ": " + SystemError();
        return false;
    }
    return true;
}

const ManifestRow *Manifest::Find(const std::string &output) const
{
    const auto found = rows_.find(output);
    // Null when there is no such row; otherwise it points into rows_ and is not a copy.
    return found == rows_.end() ? nullptr : &found->second;
}

void Manifest::Set(ManifestRow row)
{
    // The key is copied first, because the row, its output included, is moved into the map in the
    // same statement as the look-up.
    std::string key = row.output;
    rows_[std::move(key)] = std::move(row);
}

void Manifest::Erase(const std::string &output)
{
    rows_.erase(output);
}

std::optional<ManifestRow> Manifest::RowFor(const PlannedJob &job, const FileOutcome &outcome)
{
    // A skipped job gives no row, so the converted row that allowed the skip stays as it is.
    if (outcome.status == FileStatus::Skipped)
        return std::nullopt;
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
        // A salvaged output is this input's, never up to date: a rerun
        // converts it again and may replace it.
        if (outcome.salvaged) {
            row.status = kManifestPending;
            row.outputSize = outcome.outputSize;
        }
    }
    return row;
}

void Manifest::Record(const PlannedJob &job, const FileOutcome &outcome)
{
    if (std::optional<ManifestRow> row = RowFor(job, outcome))
        Set(std::move(*row));
}

void Manifest::DropEmptyClaims(const std::string &outputDir)
{
    const std::string folder = outputDir.empty() ? "." : outputDir;
    for (auto at = rows_.begin(); at != rows_.end();) {
        struct stat info;
        // Uses lstat, so a link counts as an output that is there. Rows of other states stay even
        // when their output is gone.
        if (at->second.status == kManifestPending && ::lstat(JoinPath(folder, at->first).c_str(), &info) != 0)
            at = rows_.erase(at);
        else
            ++at;
    }
}

// Decides from the row and the disk what may happen to a job. Returns why it must not run, or an
// empty string after setting replace and, where nothing changed, skip.
std::string SettleJob(PlannedJob &job, const std::string &outputDir, const ManifestRow *row, bool folderMissing,
                      const std::unordered_set<FileId, FileIdHash> &inputs, bool skipExisting)
{
    // A failed row gives no right to the output, since that input left none there. A pending row
    // does, even though its conversion never finished.
    const bool ours = row && row->input == job.input && row->status != kManifestFailed;
    const std::string output = JoinPath(outputDir.empty() ? "." : outputDir, job.output);
    struct stat outputInfo;
    // outputInfo is filled only when this is true, so each later use of it checks exists first. A
    // folder known to be missing saves the look-up.
    const bool exists = !folderMissing && ::lstat(output.c_str(), &outputInfo) == 0;
    // Comes before the check of ours, so that not even a row in the manifest allows an input to be
    // overwritten.
    if (exists && inputs.count(IdOf(outputInfo)))
        return "its output " + output + " is an input, which is never replaced";
    if (exists && !ours)
        return "cannot write " + output + ": it exists already and " + kManifestFileName +
               " does not record it as this input's output";
    job.replace = exists;
    const bool converted = ours && row->status == kManifestConverted;
    // A skip needs a converted row and a regular file of the recorded size: with 500 recorded, an
    // output of 499 bytes is converted again.
    if (skipExisting && exists && converted && S_ISREG(outputInfo.st_mode) &&
        uint64_t(outputInfo.st_size) == row->outputSize) {
        struct stat inputInfo;
        if (job.walked) {
            // Compares the size and time the walk took, without another stat of the input.
            job.skip = job.size == row->inputSize && Manifest::TimeOf(job.modified) == row->inputTime;
        } else {
            job.skip = ::stat(job.input.c_str(), &inputInfo) == 0 && uint64_t(inputInfo.st_size) == row->inputSize &&
                       Manifest::TimeOf(inputInfo) == row->inputTime;
        }
    }
    return {};
}

OrderedOutcome ClashOf(const PlannedJob &job, const std::string &outputDir, std::string clash)
{
    OrderedOutcome failure;
    // Keeps the job's place, so that SettleJobs can sort the clash in among the failures of the
    // walk.
    failure.order = job.order;
    failure.outcome.input = job.input;
    failure.outcome.output = JoinPath(outputDir.empty() ? "." : outputDir, job.output);
    failure.outcome.failure = Failure{FailureReason::IoError, std::move(clash)};
    return failure;
}

// The row that marks an output as this input's before the conversion has run. It has no sizes or
// time, and as pending it never leads to a skip.
ManifestRow ClaimOf(const PlannedJob &job)
{
    ManifestRow claim;
    claim.input = job.input;
    claim.output = job.output;
    claim.status = kManifestPending;
    return claim;
}

// Applies SettleJob to the whole plan: clashes become failures, and jobs that will run get a claim
// in the manifest.
void SettleJobs(BatchPlan &plan, const std::string &outputDir, Manifest &manifest, bool skipExisting)
{
    const std::string folder = outputDir.empty() ? "." : outputDir;
    std::vector<PlannedJob> kept;
    OutputFolders folders(folder);
    for (PlannedJob &job : plan.jobs) {
        std::string clash = SettleJob(job, folder, manifest.Find(job.output), folders.MissingAtFirst(job.output),
                                      plan.inputs, skipExisting);
        if (!clash.empty()) {
            plan.failures.push_back(ClashOf(job, folder, std::move(clash)));
            continue;
        }
        // A skipped job keeps its converted row; a claim would make the next run convert it again.
        if (!job.skip)
            manifest.Set(ClaimOf(job));
        kept.push_back(std::move(job));
    }
    plan.jobs = std::move(kept);
    // The clashes were added behind the walk's failures and have to be sorted in by order number.
    std::sort(plan.failures.begin(), plan.failures.end(),
              [](const OrderedOutcome &a, const OrderedOutcome &b) { return a.order < b.order; });
}

FolderLock::FolderLock(const std::string &outputDir, std::string &error)
{
    const std::string path = JoinPath(outputDir.empty() ? "." : outputDir, kLockFileName);
    // Creates the lock file if needed and refuses a symbolic link in its place. It is never
    // written to; only the lock on it matters.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) {
        error = "cannot open " + path + ": " + SystemError();
        return;
    }
    // Does not wait: if another run holds the lock, the constructor sets error and leaves fd_ at
    // -1.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "another run is writing into it (it holds " + path + ")"
                                     : "cannot lock " + path + ": " + SystemError();
        ::close(fd_);
        fd_ = -1;
    }
}

FolderLock::~FolderLock()
{
    // Closing the descriptor gives up the lock. The file stays in the folder for the next run to
    // lock.
    if (fd_ >= 0)
        ::close(fd_);
}

bool SyncFolder(const std::string &outputDir, std::string &error)
{
    const std::string folder = outputDir.empty() ? "." : outputDir;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // syncfs flushes the whole file system that holds the folder, so one call covers all outputs
    // instead of one fsync for each.
    if (fd < 0 || ::syncfs(fd) != 0) {
        error = "cannot flush the outputs in " + folder + " to the disk: " + SystemError();
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

// Converts one job into a temporary file and gives it its name only at the end, so that a failure
// before that leaves the output folder's files as they were.
FileOutcome ConvertPlannedJob(const PlannedJob &job, const std::string &outputDir, const JobConversion &how,
                              bool *cancelled)
{
    if (cancelled)
        *cancelled = false;
    const std::string folder = outputDir.empty() ? "." : outputDir;
    FileOutcome outcome;
    outcome.input = job.input;
    outcome.output = JoinPath(folder, job.output);
    // File calls use the paths as seen from how.base, while outcome and messages keep them as
    // given.
    const std::string input = FromBase(how.base, job.input);
    const std::string output = FromBase(how.base, outcome.output);
    // Returns a copy of outcome as filled so far, so a failure still carries the input's size and
    // time.
    auto fail = [&](FailureReason reason, std::string detail) {
        outcome.status = FileStatus::Failed;
        outcome.failure = Failure{reason, std::move(detail)};
        return outcome;
    };

    if (job.walked) {
        // Size and time are from before the reading, so an input that changes during the
        // conversion will not match its row at the next run.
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
    // Looks at the disk anew each time, since what has the name can have changed since the plan
    // was made.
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
    // Takes whatever the writer produces for a file that is not OASYS, so that the converter can
    // run without a file to write to.
    StringSink unused;
    ByteSink *target = &unused;
    std::unique_ptr<TemporaryFile> temporary;
    std::unique_ptr<FdSink> fileSink;
    CountingSink counted;
    if (oasys) {
        const std::size_t slash = job.output.rfind('/');
        const std::string parent = slash == std::string::npos ? std::string() : job.output.substr(0, slash);
        // Consecutive jobs with the same parent skip the check of each folder. Without madeFolder
        // it is done for every job.
        if (!how.madeFolder || *how.madeFolder != parent) {
            if (!MakeParents(how.base, folder, job.output, error))
                return fail(FailureReason::IoError, error);
            if (how.madeFolder)
                *how.madeFolder = parent;
        }
        temporary = TemporaryFile::Unnamed(output, error);
        if (!temporary) {
            // The folder may have vanished since it was made, so the remembered one is dropped.
            // "/" cannot equal the parent of a relative output.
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
    // A read error is the real cause, so it replaces whatever the converter made of the missing
    // data.
    if (result.outcome == ConversionOutcome::Failed && file->Counts().readErrors > 0)
        result.failure = Failure{FailureReason::IoError, "a read of the file failed"};
    // The order matters: the writer refers to the sink and goes first, and the sink goes before
    // the temporary file is committed.
    writer.reset();
    fileSink.reset();
    const bool salvaged = result.salvaged && temporary;
    if (result.outcome != ConversionOutcome::Complete && !salvaged) {
        // A cancelled conversion's temporary file goes with it, as a failed one's.
        if (cancelled)
            *cancelled = result.outcome == ConversionOutcome::Cancelled;
        // Partial output is reported only if there was a real file to hold it; that file is still
        // dropped.
        outcome.partial = result.partial && temporary != nullptr;
        return fail(result.failure.reason, result.failure.detail);
    }
    outcome.outputSize = counted.bytes;
    bool exists = false;
    // Commit replaces what has the name, CommitNew does not and sets exists when the name is
    // taken. So a file that appeared since the plan is not overwritten unless the cases below
    // allow it.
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
    // The salvaged file is in place by now, yet the outcome is a failure. Manifest::RowFor turns
    // that into a pending row, so that a rerun converts it again.
    if (salvaged) {
        outcome.salvaged = result.salvaged;
        return fail(result.failure.reason, result.failure.detail);
    }
    outcome.status = FileStatus::Converted;
    return outcome;
}

std::string WriteFailuresFile(const std::string &outputDir, const std::vector<FileOutcome> &failures,
                              std::string &error)
{
    const std::string path = JoinPath(outputDir.empty() ? "." : outputDir, kFailuresFileName);
    // Columns are only ever added at the end, so that older readers of the
    // file keep working; the salvage columns are empty for a document that
    // was not salvaged.
    std::string text = "path\treason\tdetail\tsalvaged_characters\tsalvaged_text_bytes\n";
    for (const FileOutcome &failure : failures) {
        text += TsvEscaped(failure.input) + "\t" + FailureName(failure.failure.reason) + "\t" +
                TsvEscaped(failure.failure.detail) + "\t";
        if (failure.salvaged)
            text += std::to_string(failure.salvaged->characters) + "\t" + std::to_string(failure.salvaged->textBytes);
        else
            text += "\t";
        text += "\n";
    }
    if (WriteFileDurably(path, text, error) || WriteInPlace(path, text))
        return path;
    // An earlier run's list (or a part of this one's, written in place)
    // must not pass for this run's: it goes, or is emptied, which no list
    // ever is, since each has its header.
    if (::unlink(path.c_str()) == 0)
        error += "; the list that was there was removed";
    else if (errno != ENOENT && ::truncate(path.c_str(), 0) == 0)
        error += "; the list that was there was emptied";
    else if (errno != ENOENT)
        error += "; the list that was there is out of date and could not be removed (" + SystemError() + ")";
    return {};
}

namespace {

// ".NAME.oa2-XXXXXX": six unique characters follow the infix.
bool IsLeftoverName(const std::string &name)
{
    constexpr std::size_t kUniqueChars = 6;
    const std::size_t infix = std::strlen(TemporaryFile::kInfix);
    // With the five characters ".oa2-" as infix, a name needs at least 13: ".a.oa2-XXXXXX" fits,
    // but one with nothing between the first dot and the infix does not.
    return name.size() > 1 + infix + kUniqueChars && name[0] == '.' &&
           name.compare(name.size() - kUniqueChars - infix, infix, TemporaryFile::kInfix) == 0;
}

std::size_t RemoveLeftoversIn(const std::string &folder)
{
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    // The names are gathered first, so that nothing is removed from a folder while it is being
    // read, and the folder is closed before its subfolders are entered.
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
        // Does not follow links, so the removal cannot leave the output folder, and a link with a
        // matching name stays.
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
    // A file is judged by its name alone, so the temporary files of a run still going on would be
    // removed too; it has to be called while no other run writes there.
    return RemoveLeftoversIn(outputDir.empty() ? "." : outputDir);
}

} // namespace oa2::host
