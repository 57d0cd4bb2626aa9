// SPDX-License-Identifier: Apache-2.0
// The batch engine's flushes to the disk, seen through syncfs and fsync
// wrapped at link time (-Wl,--wrap): every output that manifest.tsv calls
// converted was on the disk, at its size, before the manifest said so.
#include "convert/Batch.h"

#include "tests/builders/TestDocuments.h"
#include "tests/builders/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The wrappers lock it, as flushes may come from several of the run's threads; the test sets and
// reads these variables before and after the run without it.
std::mutex watchMutex;
std::string watched;                     // the output folder
std::map<std::string, uintmax_t> synced; // output -> its size at a syncfs
int syncfsCalls = 0;
int fsyncCalls = 0;

} // namespace

extern "C" int __real_syncfs(int fd);
extern "C" int __real_fsync(int fd);

// The listing starts once the real flush has returned and runs under the lock, which keeps other
// flushes from changing the map meanwhile.
extern "C" int __wrap_syncfs(int fd)
{
    const int result = __real_syncfs(fd);
    std::lock_guard<std::mutex> lock(watchMutex);
    ++syncfsCalls;
    std::error_code error;
    // The overloads that take an error end the loop, rather than throw, when the folder is not
    // there yet. Keys are relative paths with forward slashes, such as in/doc3.oa2.txt, to match
    // the manifest's output column.
    for (auto it = fs::recursive_directory_iterator(watched, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->is_regular_file())
            synced[fs::relative(it->path(), watched).generic_string()] = it->file_size();
    return result;
}

extern "C" int __wrap_fsync(int fd)
{
    {
        // Its own block releases the lock before the real fsync, so that a slow flush does not
        // hold up the other wrappers.
        std::lock_guard<std::mutex> lock(watchMutex);
        ++fsyncCalls;
    }
    return __real_fsync(fd);
}

namespace oa2::clitest {
namespace {

TEST(BatchSyncTest, TheManifestListsOnlyOutputsAlreadyOnTheDisk)
{
    TestFolder folder;
    for (int i = 0; i < 20; ++i)
        folder.Write("in/doc" + std::to_string(i) + ".oa2", PlainDocumentOf({"document " + std::to_string(i)}));
    // The damaged input gets a row that is not converted, which the loop below passes over: 21
    // inputs, 20 converted.
    folder.Write("in/bad.oa2", DamagedAtOnce());
    host::BatchOptions options;
    options.inputs = {folder / "in"};
    options.outputDir = folder / "out";
    options.readerPath = OA2_READER_PLUGIN;
    options.threads = 4;
    watched = folder / "out";
    const host::BatchReport report = host::RunBatch(options);
    ASSERT_EQ(report.converted, 20u);

    EXPECT_GE(syncfsCalls, 1);
    EXPECT_GE(fsyncCalls, 2) << "the manifest is synced when the run claims its outputs and at the end";
    std::istringstream manifest(folder.Read("out/manifest.tsv"));
    std::string line;
    std::getline(manifest, line);
    int converted = 0;
    while (std::getline(manifest, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        // A row is input, output, status, input size, input time and output size, so fields 1, 2
        // and 5 are read below.
        ASSERT_EQ(fields.size(), 6u) << line;
        if (fields[2] != "converted")
            continue;
        ++converted;
        const auto found = synced.find(fields[1]);
        ASSERT_NE(found, synced.end()) << fields[1] << " was listed before it was flushed";
        EXPECT_EQ(std::to_string(found->second), fields[5]) << fields[1];
        EXPECT_GT(found->second, 0u);
    }
    EXPECT_EQ(converted, 20);
}

} // namespace
} // namespace oa2::clitest
