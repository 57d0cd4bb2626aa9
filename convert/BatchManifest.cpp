// SPDX-License-Identifier: Apache-2.0
// The manifest's lines, its sparse index, its journal and the external
// merge that folds the journal in.
#include "convert/BatchManifest.h"

#include "convert/TemporaryFile.h"
#include "output/ByteSink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace oa2::host {

namespace {

// Rows per block of the sparse index: a look-up reads one block.
constexpr std::size_t kRowsPerBlock = 64;
// Bytes of rows sorted in memory at once by the merge.
constexpr std::size_t kChunkBytes = 2 * 1024 * 1024;
// The most sorted runs merged at once; more are merged in rounds.
constexpr std::size_t kMergeWidth = 64;

// Reads errno as the last failed call left it, so call it before any cleanup, such as a close,
// that could overwrite the value.
std::string SystemError(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

// The folder must not be empty, because back() is called on it. Open turns an empty output folder
// into "." before joining anything.
std::string JoinPath(const std::string &folder, const std::string &name)
{
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Whole lines of a file, read with pread from an offset on; a last line
// without its newline was torn by a crash and is not one.
class LineReader {
public:
    // The descriptor is borrowed and never closed here. Since pread takes its own offset and
    // leaves the file position alone, several readers can share one descriptor.
    LineReader(int fd, uint64_t start) : fd_(fd), offset_(start), base_(start) {}

    // Hands out lines from the buffer and reads another 16 KiB only when no newline is left in it.
    // False means the end or a read error, which Failed() tells apart.
    bool Next(std::string &line)
    {
        for (;;) {
            const std::size_t newline = buffer_.find('\n', at_);
            if (newline != std::string::npos) {
                line.assign(buffer_, at_, newline - at_);
                lineOffset_ = base_ + at_;
                at_ = newline + 1;
                return true;
            }
            if (end_)
                return false;
            // Dropping the consumed bytes and moving base_ by the same amount keeps base_ + at_ a
            // true file offset. With base_ 100 and a buffer of "a\nbc", at_ is 2 after the first
            // line; base_ becomes 102 and "bc" waits to be joined by the next chunk.
            buffer_.erase(0, at_);
            base_ += at_;
            at_ = 0;
            char chunk[16 * 1024];
            ssize_t got;
            do
                got = ::pread(fd_, chunk, sizeof chunk, off_t(offset_));
            while (got < 0 && errno == EINTR);
            if (got <= 0) {
                // The loop goes round once more, finds no newline in what remains and returns
                // false, so an unfinished last line is never handed out.
                end_ = true;
                failed_ = got < 0;
                continue;
            }
            buffer_.append(chunk, std::size_t(got));
            offset_ += uint64_t(got);
        }
    }
    uint64_t LineOffset() const { return lineOffset_; }
    bool Failed() const { return failed_; }

private:
    int fd_;
    uint64_t offset_; // of the next read
    uint64_t base_;   // file offset of buffer_[0]
    std::string buffer_;
    std::size_t at_ = 0;
    uint64_t lineOffset_ = 0;
    bool end_ = false;
    bool failed_ = false;
};

// A row's line (without its newline) under its output, for sorting.
struct KeyedLine {
    std::string output;
    std::string line;
};

// A sorted run of rows, one output once, read a row at a time.
struct SortedRun {
    SortedRun(int fd, uint64_t start) : reader(fd, start) {}
    // Moves to the next row that parses and passes over lines that do not. The raw line is kept
    // beside the key so that a merge can copy it out without formatting it again.
    bool Advance()
    {
        ManifestRow row;
        while (reader.Next(line))
            if (ParseManifestLine(line, row)) {
                output = std::move(row.output);
                pending = row.status == kManifestPending;
                return live = true;
            }
        return live = false;
    }
    LineReader reader;
    std::string line;
    std::string output;
    bool pending = false;
    bool live = false;
};

// Merges runs into sink, one row per output: of the runs holding it, the
// last one's. keep, when set, decides whether a row is written.
template <typename Keep>
bool MergeRuns(std::vector<SortedRun> &runs, ByteSink &sink, const Keep &keep)
{
    // Each run needs its first row loaded before the runs can be compared; one that is empty
    // simply never becomes live.
    for (SortedRun &run : runs)
        run.Advance();
    for (;;) {
        SortedRun *least = nullptr;
        // The scan goes from the oldest run to the newest, and <= lets an equal key replace the
        // earlier choice. If runs 0 and 2 both hold "x.txt", run 2's row is taken, so callers must
        // pass the runs in order of age.
        for (SortedRun &run : runs)
            if (run.live && (!least || run.output <= least->output))
                least = &run; // the later of equal outputs wins
        if (!least)
            break;
        // Only the winning row is offered to keep. When it is turned down, the older rows of that
        // output are skipped as well and do not come back in its place.
        if (keep(*least) && (!sink.Write(least->line) || !sink.Write("\n", 1)))
            return false;
        // A copy is needed: the loop below advances the winning run too, which changes
        // least->output while other runs are still to be compared with it.
        const std::string output = least->output;
        for (SortedRun &run : runs)
            if (run.live && run.output == output)
                run.Advance();
    }
    // A read error ends a run just as its end of file does. Without this check a merge cut short
    // would pass for a complete one.
    for (const SortedRun &run : runs)
        if (run.reader.Failed())
            return false;
    return sink.Flush();
}

// Sorted runs of rows in hidden files beside the manifest, made from rows
// in any order, later rows of an output winning over earlier ones.
class RunFiles {
public:
    RunFiles(std::string besidePath) : besidePath_(std::move(besidePath)) {}

    // Takes the rows of fd from start on.
    bool AddRows(int fd, uint64_t start, std::string &error)
    {
        // Rows count as newer than those of earlier calls, so the manifest has to be added before
        // the journal.
        LineReader reader(fd, start);
        std::string line;
        ManifestRow row;
        while (reader.Next(line)) {
            if (!ParseManifestLine(line, row))
                continue;
            // An estimate of the memory the row takes: both texts plus two string objects. It must
            // be taken before the next line moves the strings away.
            bytes_ += line.size() + row.output.size() + 2 * sizeof(std::string);
            chunk_.push_back({std::move(row.output), std::move(line)});
            if (bytes_ >= kChunkBytes && !WriteChunk(error))
                return false;
        }
        if (reader.Failed()) {
            error = SystemError("cannot read " + besidePath_);
            return false;
        }
        return true;
    }

    // The runs written, merged down to at most kMergeWidth files.
    bool Finish(std::string &error)
    {
        if (!chunk_.empty() && !WriteChunk(error))
            return false;
        // Each round merges neighbouring groups and keeps their order, so later files still hold
        // the newer rows. With 130 files the groups are 0-63, 64-127 and 128-129, which leaves 3
        // files and ends the loop.
        while (files_.size() > kMergeWidth) {
            std::vector<std::unique_ptr<TemporaryFile>> merged;
            for (std::size_t first = 0; first < files_.size(); first += kMergeWidth) {
                const std::size_t end = std::min(files_.size(), first + kMergeWidth);
                std::unique_ptr<TemporaryFile> file = TemporaryFile::Beside(besidePath_, error);
                if (!file)
                    return false;
                std::vector<SortedRun> runs;
                for (std::size_t i = first; i < end; ++i)
                    runs.emplace_back(files_[i]->Fd(), 0);
                FdSink sink(file->Fd(), besidePath_);
                if (!MergeRuns(runs, sink, [](const SortedRun &) { return true; })) {
                    // An empty sink error means the writing went well and a run could not be read,
                    // so the reason is then taken from errno.
                    error = sink.Error().empty() ? SystemError("cannot read " + besidePath_) : sink.Error();
                    return false;
                }
                merged.push_back(std::move(file));
            }
            // The source files have to stay until the whole round is merged, because the runs read
            // through their descriptors.
            files_ = std::move(merged);
        }
        return true;
    }

    const std::vector<std::unique_ptr<TemporaryFile>> &Files() const { return files_; }

private:
    bool WriteChunk(std::string &error)
    {
        // Stability matters here: rows of one output stay in the order they came, so the last of
        // each group is the newest, the one the loop below writes.
        std::stable_sort(chunk_.begin(), chunk_.end(),
                         [](const KeyedLine &a, const KeyedLine &b) { return a.output < b.output; });
        std::unique_ptr<TemporaryFile> file = TemporaryFile::Beside(besidePath_, error);
        if (!file)
            return false;
        FdSink sink(file->Fd(), besidePath_);
        for (std::size_t i = 0; i < chunk_.size(); ++i) {
            if (i + 1 < chunk_.size() && chunk_[i + 1].output == chunk_[i].output)
                continue; // a later row of the output follows
            // A failed write only leaves the loop; the failure is reported through the Flush
            // below.
            if (!sink.Write(chunk_[i].line) || !sink.Write("\n", 1))
                break;
        }
        if (!sink.Flush()) {
            error = sink.Error();
            return false;
        }
        chunk_.clear();
        chunk_.shrink_to_fit();
        bytes_ = 0;
        // Files are appended in the order their rows arrived, which is what lets MergeRuns prefer
        // the later run.
        files_.push_back(std::move(file));
        return true;
    }

    std::string besidePath_;
    std::vector<KeyedLine> chunk_;
    std::size_t bytes_ = 0;
    std::vector<std::unique_ptr<TemporaryFile>> files_;
};

// Returns -1 with errno still set, so that callers can treat ENOENT, a file not there yet,
// differently from a real failure.
int OpenToRead(const std::string &path)
{
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Offset of the first row: past the header line.
uint64_t FirstRowOffset(int fd)
{
    // A header of 20 characters gives 21, counting its newline; a file without one whole line
    // gives 0. The header must be skipped because a header of six columns would itself parse as a
    // row.
    LineReader reader(fd, 0);
    std::string header;
    return reader.Next(header) ? header.size() + 1 : 0;
}

// The merge behind Open and Save: the manifest at path (its rows sorted by
// output when sorted says so) and the journal into a new manifest.
bool MergeManifest(const std::string &folder, const std::string &path, const std::string &journalPath, bool sorted,
                   bool dropEmptyClaims, std::string &error)
{
    // A missing manifest or journal is normal and contributes no rows; any other failure to open
    // one stops the merge before anything is written.
    const int manifest = OpenToRead(path);
    if (manifest < 0 && errno != ENOENT) {
        error = SystemError("cannot open " + path);
        return false;
    }
    const int journal = OpenToRead(journalPath);
    if (journal < 0 && errno != ENOENT) {
        error = SystemError("cannot open " + journalPath);
        if (manifest >= 0)
            ::close(manifest);
        return false;
    }
    bool merged = false;
    {
        RunFiles runFiles(path);
        // A sorted manifest needs no sorting and is read in place later. An unsorted one goes
        // through the run files, ahead of the journal so that journal rows win.
        const bool gathered = (manifest < 0 || sorted || runFiles.AddRows(manifest, FirstRowOffset(manifest), error)) &&
                              (journal < 0 || runFiles.AddRows(journal, 0, error)) && runFiles.Finish(error);
        std::unique_ptr<TemporaryFile> out = gathered ? TemporaryFile::Beside(path, error) : nullptr;
        if (out) {
            std::vector<SortedRun> runs;
            // The manifest goes in as the first run, making it the oldest: any journal row for the
            // same output replaces its row.
            if (manifest >= 0 && sorted)
                runs.emplace_back(manifest, FirstRowOffset(manifest));
            for (const std::unique_ptr<TemporaryFile> &file : runFiles.Files())
                runs.emplace_back(file->Fd(), 0);
            FdSink sink(out->Fd(), path);
            // With dropEmptyClaims, a pending row is left out when lstat finds nothing at its
            // output path. lstat looks at the name itself, so a symbolic link counts as present
            // even if its target is gone.
            const auto keep = [&](const SortedRun &run) {
                struct stat info;
                return !(dropEmptyClaims && run.pending && ::lstat(JoinPath(folder, run.output).c_str(), &info) != 0);
            };
            if (!sink.Write(kManifestHeader, std::strlen(kManifestHeader)) || !MergeRuns(runs, sink, keep))
                error = sink.Error().empty() ? SystemError("cannot read " + path) : sink.Error();
            else
                merged = out->Sync(path, error) && out->Commit(path, error);
        }
    }
    if (manifest >= 0)
        ::close(manifest);
    if (journal >= 0)
        ::close(journal);
    // The journal goes only after the new manifest is synced and committed. A crash in between
    // leaves both, and the next Open merges the same journal rows again with the same result.
    if (merged && journal >= 0 && ::unlink(journalPath.c_str()) != 0 && errno != ENOENT) {
        error = SystemError("cannot remove " + journalPath);
        return false;
    }
    return merged;
}

} // namespace

// Once escaped, a field holds no raw tab or newline, so those bytes can only be separators.
// Escaping the backslash too keeps a name containing the two characters \t distinct from one
// containing a real tab.
std::string TsvEscaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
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

// The status and time are written unescaped, so they must hold no tab, newline or backslash. The
// line ends with its newline, whereas ParseManifestLine expects it without.
std::string ManifestLine(const ManifestRow &row)
{
    return TsvEscaped(row.input) + "\t" + TsvEscaped(row.output) + "\t" + row.status + "\t" +
           std::to_string(row.inputSize) + "\t" + row.inputTime + "\t" + std::to_string(row.outputSize) + "\n";
}

// Undoes ManifestLine in one pass, and accepts exactly six fields with an output that is not
// empty. On false the row may be partly filled and must not be used.
bool ParseManifestLine(std::string_view line, ManifestRow &row)
{
    // Null marks the two numeric fields, 3 and 5, whose digits collect in number until the field
    // ends.
    std::string *fields[] = {&row.input, &row.output, &row.status, nullptr, &row.inputTime, nullptr};
    std::string number;
    std::size_t field = 0;
    auto target = [&]() -> std::string & { return fields[field] ? *fields[field] : number; };
    auto finishField = [&] {
        if (field == 3)
            row.inputSize = std::strtoull(number.c_str(), nullptr, 10);
        else if (field == 5)
            row.outputSize = std::strtoull(number.c_str(), nullptr, 10);
    };
    for (std::string *text : fields)
        if (text)
            text->clear();
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            finishField();
            // A sixth tab would begin a seventh field. Too few fields are caught at the end, where
            // field has not reached 5.
            if (++field >= 6)
                return false;
            number.clear();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            // An unknown escape yields the character after the backslash, which also covers the
            // escaped backslash. A lone backslash at the end of the line is kept as it is.
            target() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            target() += c;
        }
    }
    finishField();
    return field == 5 && !row.output.empty();
}

// Only closes descriptors. Rows added since the last Sync are not written, so a caller that wants
// them must call Sync or Save first.
ManifestStore::~ManifestStore()
{
    CloseAll();
}

void ManifestStore::CloseAll()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (journal_ >= 0)
        ::close(journal_);
    journal_ = -1;
}

bool ManifestStore::Open(const std::string &outputDir, std::string &error)
{
    CloseAll();
    folder_ = outputDir.empty() ? "." : outputDir;
    path_ = JoinPath(folder_, "manifest.tsv");
    journalPath_ = JoinPath(folder_, kManifestJournalName);
    struct stat info;
    // A journal still here means an earlier run ended before its merge removed it, so its rows
    // must be folded in before look-ups can be answered.
    const bool journalLeft = ::lstat(journalPath_.c_str(), &info) == 0;
    bool sorted = true;
    if (!OpenManifest(error) || (fd_ >= 0 && !ReadIndex(sorted, error)))
        return false;
    // The usual case: the manifest is in order, or does not exist yet, and can be used without
    // rewriting it.
    if (!journalLeft && sorted)
        return true;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // Pending rows are kept at this point even when their output does not exist, since
    // dropEmptyClaims is false.
    if (!MergeManifest(folder_, path_, journalPath_, sorted, false, error))
        return false;
    // The merge wrote a new manifest, so the offsets indexed from the old one no longer hold and
    // the index is built afresh.
    return OpenManifest(error) && (fd_ < 0 || ReadIndex(sorted, error));
}

// A missing manifest is a success that leaves fd_ at -1 and the index empty, so that Find then
// finds nothing. SIZE_MAX in cachedBlock_ means no block is loaded.
bool ManifestStore::OpenManifest(std::string &error)
{
    index_.clear();
    cachedBlock_ = SIZE_MAX;
    size_ = 0;
    fd_ = OpenToRead(path_);
    if (fd_ < 0 && errno != ENOENT) {
        error = SystemError("cannot open " + path_);
        return false;
    }
    return true;
}

// Reads the whole file once but keeps only the key and offset of rows 0, 64, 128 and so on, which
// bounds the memory a long manifest needs.
bool ManifestStore::ReadIndex(bool &sorted, std::string &error)
{
    sorted = true;
    LineReader reader(fd_, 0);
    std::string line;
    if (!reader.Next(line))
        return !reader.Failed() || (error = SystemError("cannot read " + path_), false);
    std::string last;
    std::size_t rows = 0;
    ManifestRow row;
    while (reader.Next(line)) {
        if (!ParseManifestLine(line, row))
            continue;
        // The comparison is strict, so a repeated output also counts as unsorted and makes Open
        // merge the file down to one row per output.
        if (rows > 0 && !(last < row.output))
            sorted = false;
        if (rows % kRowsPerBlock == 0)
            index_.push_back({row.output, reader.LineOffset()});
        last = std::move(row.output);
        ++rows;
        // Ends up just past the last row that parsed, so the last block never takes in a torn line
        // after it.
        size_ = reader.LineOffset() + line.size() + 1;
    }
    if (reader.Failed()) {
        error = SystemError("cannot read " + path_);
        return false;
    }
    return true;
}

bool ManifestStore::LoadBlock(std::size_t block)
{
    if (block == cachedBlock_)
        return true;
    blockRows_.clear();
    // Marked as unloaded until the read succeeds; otherwise a failed read would leave an empty
    // block passing for the cached one.
    cachedBlock_ = SIZE_MAX;
    const uint64_t start = index_[block].offset;
    // A block runs up to the start of the next one, and the last block up to size_.
    const uint64_t end = block + 1 < index_.size() ? index_[block + 1].offset : size_;
    std::string text(std::size_t(end - start), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = ::pread(fd_, &text[done], text.size() - done, off_t(start + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += std::size_t(got);
    }
    std::size_t at = 0;
    for (std::size_t newline; (newline = text.find('\n', at)) != std::string::npos; at = newline + 1) {
        ManifestRow row;
        if (ParseManifestLine(std::string_view(text).substr(at, newline - at), row))
            blockRows_.push_back(std::move(row));
    }
    cachedBlock_ = block;
    return true;
}

// Two binary searches, one over the index and one within a single block, so the rows must be
// sorted as Open leaves them. Rows passed to Add are not seen here. False also covers a block that
// could not be read.
bool ManifestStore::Find(const std::string &output, ManifestRow &row)
{
    // Finds the first block starting after the key; the one before it is the only one that can
    // hold the key. With blocks starting at "a", "m" and "t", "p" stops at "t" and block 1 is
    // read. Stopping at the first entry means the key sorts before every row, or there are none.
    const auto after =
        std::upper_bound(index_.begin(), index_.end(), output,
                         [](const std::string &key, const IndexEntry &entry) { return key < entry.output; });
    if (after == index_.begin() || !LoadBlock(std::size_t(after - index_.begin()) - 1))
        return false;
    const auto found = std::lower_bound(blockRows_.begin(), blockRows_.end(), output,
                                        [](const ManifestRow &r, const std::string &key) { return r.output < key; });
    if (found == blockRows_.end() || found->output != output)
        return false;
    row = *found;
    return true;
}

// Only queues the row in memory; it reaches the journal at the next Sync. A later row for the same
// output replaces an earlier one when the journal is merged.
void ManifestStore::Add(const ManifestRow &row)
{
    unsynced_ += ManifestLine(row);
}

bool ManifestStore::Sync(std::string &error)
{
    if (unsynced_.empty())
        return true;
    if (journal_ < 0) {
        // Opened on the first Sync that has rows, so a run that adds none leaves no journal
        // behind. O_NOFOLLOW refuses a symbolic link under the journal's name, and O_APPEND puts
        // new rows after those already there.
        journal_ = ::open(journalPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (journal_ < 0) {
            error = SystemError("cannot write " + journalPath_);
            return false;
        }
    }
    for (std::size_t done = 0; done < unsynced_.size();) {
        const ssize_t wrote = ::write(journal_, unsynced_.data() + done, unsynced_.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            // A write of zero bytes sets no errno, so one is supplied to give the message a
            // reason.
            if (wrote == 0)
                errno = ENOSPC;
            error = SystemError("cannot write " + journalPath_);
            // What was not written whole goes at the next Sync; the merge
            // leaves out a torn line.
            unsynced_.erase(0, done);
            return false;
        }
        done += std::size_t(wrote);
    }
    unsynced_.clear();
    if (::fsync(journal_) != 0) {
        error = SystemError("cannot write " + journalPath_);
        return false;
    }
    return true;
}

bool ManifestStore::Save(bool dropEmptyClaims, std::string &error)
{
    // Rows still in memory must reach the journal first, because the merge reads the journal file
    // and not unsynced_.
    if (!Sync(error))
        return false;
    if (journal_ >= 0)
        ::close(journal_);
    // The merge removes the journal, so the descriptor is given up: a later Sync then creates a
    // new file instead of appending to the removed one.
    journal_ = -1;
    // Passes sorted as true without checking, which relies on a successful Open having left the
    // manifest in order.
    return MergeManifest(folder_, path_, journalPath_, true, dropEmptyClaims, error);
}

} // namespace oa2::host
