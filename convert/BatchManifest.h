// SPDX-License-Identifier: Apache-2.0
// OUTDIR/manifest.tsv for runs of any size. The rows of earlier runs stay on
// the disk, found through a sparse index of every 64th row; the rows a run
// adds go to a journal beside the manifest, synced as they must be, and are
// merged in at the end by an external sort, so that memory does not grow
// with the number of rows. The file stays as it always was: a header line,
// then the rows sorted by output.
#ifndef OA2_CONVERT_BATCHMANIFEST_H
#define OA2_CONVERT_BATCHMANIFEST_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oa2::host {

// One line of the manifest: which input gave which output, and the sizes
// and time that tell whether both are still as they were.
struct ManifestRow {
    std::string input;  // as walked
    std::string output; // relative to the output folder
    std::string status; // kManifestConverted, kManifestFailed or kManifestPending
    uint64_t inputSize = 0;
    std::string inputTime; // modification time, "SECONDS.NANOSECONDS"
    uint64_t outputSize = 0;
};

// A converted output, synced to the disk.
constexpr const char *kManifestConverted = "converted";
// The input failed and left no output of its own there.
constexpr const char *kManifestFailed = "failed";
// Claimed by a run that had not finished it, or an earlier output of an
// input that failed since: a rerun may replace what is there, and never
// skips it.
constexpr const char *kManifestPending = "pending";

// Rows a run added to OUTDIR's manifest and had not merged in yet, one line
// each as in the manifest; later lines win. A run killed before its merge
// leaves it, and the next reader of the manifest takes it in.
constexpr const char *kManifestJournalName = ".oa2.journal";
constexpr const char *kManifestHeader = "input\toutput\tstatus\tinput_size\tinput_mtime\toutput_size\n";

// A field of manifest.tsv or failures.tsv, with tab, newline, carriage
// return and backslash written as \t, \n, \r and \\.
std::string TsvEscaped(std::string_view text);
// A row as its line, newline included, its text fields escaped.
std::string ManifestLine(const ManifestRow &row);
// A line without its newline into row; false for one that is not a row.
bool ParseManifestLine(std::string_view line, ManifestRow &row);

// The manifest of one output folder while a run writes into it.
class ManifestStore {
public:
    ManifestStore() = default;
    ~ManifestStore();
    ManifestStore(const ManifestStore &) = delete;
    ManifestStore &operator=(const ManifestStore &) = delete;

    // Reads the manifest's index. A journal a killed run left, or a
    // manifest not sorted by output, is merged into a new manifest first.
    // A missing manifest is an empty one.
    bool Open(const std::string &outputDir, std::string &error);
    // The row of output as the manifest held it at Open; rows added since
    // are not seen.
    bool Find(const std::string &output, ManifestRow &row);
    // A row of this run; it reaches the journal at the next Sync.
    void Add(const ManifestRow &row);
    bool HasUnsynced() const { return !unsynced_.empty(); }
    // Whether the manifest held any row at Open.
    bool HasRows() const { return !index_.empty(); }
    // Appends the rows added since the last Sync to the journal and flushes
    // it to the disk.
    bool Sync(std::string &error);
    // Merges the journal into a new manifest, written under a hidden name,
    // synced and renamed over the old one, then removes the journal. With
    // dropEmptyClaims, pending rows whose output is not there are left out.
    bool Save(bool dropEmptyClaims, std::string &error);

private:
    struct IndexEntry {
        std::string output; // of the block's first row
        uint64_t offset;    // of the block's first row
    };
    bool ReadIndex(bool &sorted, std::string &error);
    bool OpenManifest(std::string &error);
    void CloseAll();
    bool LoadBlock(std::size_t block);

    std::string folder_;
    std::string path_;        // the manifest
    std::string journalPath_; // its journal
    int fd_ = -1;             // the manifest as opened, for Find
    uint64_t size_ = 0;
    std::vector<IndexEntry> index_;
    std::size_t cachedBlock_ = SIZE_MAX;
    std::vector<ManifestRow> blockRows_; // the rows of cachedBlock_
    int journal_ = -1;
    std::string unsynced_; // lines added since the last Sync
};

} // namespace oa2::host

#endif
