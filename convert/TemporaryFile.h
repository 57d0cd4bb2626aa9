// SPDX-License-Identifier: Apache-2.0
// A file that becomes visible under its final name only when it is complete:
// it is written without a name, or under a hidden one, in the destination's
// folder and named or renamed over the destination at the end, so an interrupted or failed run leaves no
// half-written output. Also spools standard input to a file, since the
// reader seeks.
#ifndef OA2_CONVERT_TEMPORARYFILE_H
#define OA2_CONVERT_TEMPORARYFILE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace oa2::host {

class TemporaryFile {
public:
    // Marks the hidden names, ".NAME.oa2-XXXXXX", so that leftovers of a
    // killed run can be recognised.
    static constexpr const char *kInfix = ".oa2-";

    // A new empty file beside finalPath, which need not exist, made with
    // the mode the output keeps (0666 under the umask, as open(2) gives).
    // Null with the system's message in error on failure.
    static std::unique_ptr<TemporaryFile> Beside(const std::string &finalPath, std::string &error);
    // As Beside, but the file has no name at all until it is committed
    // (O_TMPFILE), so that its making and its commit touch the folder once
    // and a killed run leaves nothing; Beside's hidden name where the file
    // system cannot.
    static std::unique_ptr<TemporaryFile> Unnamed(const std::string &finalPath, std::string &error);
    // A new empty file in $TMPDIR, else /tmp, readable by the owner alone;
    // for spooled input.
    static std::unique_ptr<TemporaryFile> InTemporaryFolder(std::string &error);

    ~TemporaryFile(); // closes, and removes the file unless it was committed
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    int Fd() const { return fd_; }                    // -1 once closed
    const std::string &Path() const { return path_; } // empty while unnamed

    // Closes the file and renames it to finalPath, replacing what is there.
    bool Commit(const std::string &finalPath, std::string &error);
    // As Commit, but never replaces: when finalPath exists (under any
    // spelling the file system takes for it), fails with exists set and the
    // file kept for another try.
    bool CommitNew(const std::string &finalPath, std::string &error, bool &exists);
    // Flushes what was written to the disk (fsync); messages name finalPath.
    bool Sync(const std::string &finalPath, std::string &error);
    // Closes and removes the file now.
    void Discard();

private:
    TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    // Links the unnamed file to path; false with errno set.
    bool LinkTo(const std::string &path) const;
    // Gives the unnamed file a hidden name beside finalPath.
    bool Name(const std::string &finalPath, std::string &error);
    // purpose leads the message on failure.
    static std::unique_ptr<TemporaryFile> Make(std::string pattern, const std::string &purpose, std::string &error);

    bool Finish(const std::string &finalPath, std::string &error);

    int fd_;
    std::string path_;
    bool committed_ = false;
};

// The most bytes an input stream can address: its offsets are 32-bit.
constexpr uint64_t kLargestStream = 0xFFFFFFFFu;

// Copies everything from fd (standard input, a pipe, a device) to a new
// temporary file. Null on failure with the reason in error, which names the
// temporary folder when the copy cannot be written there; also null when
// more than limit bytes arrive, and, with cancelled set, when *cancel turns
// true while it waits for input.
std::unique_ptr<TemporaryFile> SpoolToTemporaryFile(int fd, const std::atomic<bool> *cancel, std::string &error,
                                                    bool &cancelled, uint64_t limit = kLargestStream);

} // namespace oa2::host

#endif
