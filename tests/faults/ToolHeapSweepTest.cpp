// SPDX-License-Identifier: Apache-2.0
// The oa2 tool with its process heap refusing one request: each request of a
// whole run (malloc, calloc, realloc, operator new), refused in turn in a run
// of its own under RefusingHeap.cpp. Every run either gives the whole output
// and exits 0, or says what failed in a line on standard error and exits
// non-zero (3 for out-of-memory); none exits 0 with less, none ends by a
// signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Ran {
    int status = 0; // as waitpid gives it
    std::string out;
    std::string err;
};

// The tool with the refusing heap, refusing request `refused` (0: none),
// its outputs in files under folder named after tag.
Ran RunTool(const std::vector<std::string> &args, uint64_t refused, const fs::path &folder, const std::string &tag,
            const fs::path &countFile = {})
{
    std::vector<std::string> words = {OA2_TOOL};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("LD_PRELOAD=", 0) != 0 && text.rfind("OA2_", 0) != 0)
            env.push_back(text);
    }
    env.push_back(std::string("LD_PRELOAD=") + OA2_REFUSING_HEAP);
    env.push_back("OA2_REFUSE_REQUEST=" + std::to_string(refused));
    if (!countFile.empty())
        env.push_back("OA2_REQUEST_COUNT_FILE=" + countFile.string());
    auto pointers = [](std::vector<std::string> &strings) {
        std::vector<char *> out;
        for (std::string &s : strings)
            out.push_back(s.data());
        out.push_back(nullptr);
        return out;
    };
    std::vector<char *> argv = pointers(words);
    std::vector<char *> envp = pointers(env);

    const fs::path outPath = folder / (tag + ".out");
    const fs::path errPath = folder / (tag + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Ran ran;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << spawned;
        ran.status = -1;
        return ran;
    }
    while (waitpid(pid, &ran.status, 0) < 0 && errno == EINTR) {
    }
    ran.out = ReadAll(outPath);
    ran.err = ReadAll(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return ran;
}

// What one refused run came to; empty when it was acceptable.
std::string Verdict(const Ran &ran, const std::string &whole, std::string &kind)
{
    if (WIFSIGNALED(ran.status))
        return "ended by signal " + std::to_string(WTERMSIG(ran.status)) + ": " + ran.err;
    const int code = WIFEXITED(ran.status) ? WEXITSTATUS(ran.status) : -1;
    if (code == 0) {
        kind = "whole output, exit 0";
        if (ran.out != whole)
            return "exit 0 with " + std::to_string(ran.out.size()) + " bytes of output instead of the whole " +
                   std::to_string(whole.size()) + "; stderr: " + ran.err;
        return {};
    }
    std::istringstream lines(ran.err);
    std::string line;
    std::string failure;
    while (std::getline(lines, line))
        if (line.rfind("oa2: ", 0) == 0 && failure.empty())
            failure = line;
    if (failure.empty())
        return "exit " + std::to_string(code) + " without a failure line; stderr: " + ran.err;
    // "oa2: NAME: REASON: ..." or, from main, "oa2: REASON: ...".
    for (const char *reason : {"out-of-memory", "damaged", "no-stream-list", "not-oasys", "io-error"})
        if (failure.find(std::string(": ") + reason + ": ") != std::string::npos) {
            kind = std::string(reason) + ", exit " + std::to_string(code);
            break;
        }
    if (kind.empty())
        kind = "other failure line, exit " + std::to_string(code);
    if (failure.find(": out-of-memory: ") != std::string::npos && code != 3)
        return "out-of-memory with exit " + std::to_string(code) + ": " + failure;
    return {};
}

struct Sweep {
    const char *name;
    std::vector<std::string> args; // kOutputFolder stands for a folder of the run's own
    // When set, the output is this file in that folder, not standard output.
    const char *outputFile = nullptr;
};

const std::string kOutputFolder = "{OUTPUT-FOLDER}";

// A run of sweep under tag: its words with the folder put in, and its output
// read from that folder when it writes one.
Ran RunSweep(const Sweep &sweep, uint64_t refused, const fs::path &folder, const std::string &tag,
             const fs::path &countFile = {})
{
    const fs::path outputFolder = folder / (tag + ".d");
    std::vector<std::string> args = sweep.args;
    for (std::string &arg : args)
        if (arg == kOutputFolder)
            arg = outputFolder.string();
    Ran ran = RunTool(args, refused, folder, tag, countFile);
    if (sweep.outputFile) {
        ran.out = ReadAll(outputFolder / sweep.outputFile);
        fs::remove_all(outputFolder);
    }
    return ran;
}

void PrintTo(const Sweep &sweep, std::ostream *out)
{
    *out << sweep.name;
}

class ToolHeapSweepTest : public ::testing::TestWithParam<Sweep> {};

TEST_P(ToolHeapSweepTest, EveryRefusedRequestGivesTheWholeOutputOrAFailure)
{
    const Sweep &sweep = GetParam();
    std::string folderTemplate = (fs::temp_directory_path() / "oa2-heap-sweep-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(folderTemplate.data()));
    const fs::path folder = folderTemplate;

    const fs::path countFile = folder / "requests";
    const Ran reference = RunSweep(sweep, 0, folder, "reference", countFile);
    ASSERT_TRUE(WIFEXITED(reference.status) && WEXITSTATUS(reference.status) == 0) << reference.err;
    ASSERT_FALSE(reference.out.empty());
    const uint64_t requests = std::strtoull(ReadAll(countFile).c_str(), nullptr, 10);
    ASSERT_GT(requests, 100u);

    std::atomic<uint64_t> next{1};
    std::mutex lock;
    std::map<std::string, uint64_t> kinds;
    std::vector<std::string> faults;
    auto work = [&] {
        for (uint64_t k = next++; k <= requests; k = next++) {
            const Ran ran = RunSweep(sweep, k, folder, std::to_string(k));
            std::string kind;
            const std::string fault = Verdict(ran, reference.out, kind);
            const std::lock_guard<std::mutex> hold(lock);
            if (!fault.empty())
                faults.push_back("request " + std::to_string(k) + " refused: " + fault);
            else
                ++kinds[kind];
        }
    };
    std::vector<std::thread> pool(std::max(2u, std::thread::hardware_concurrency()));
    for (std::thread &thread : pool)
        thread = std::thread(work);
    for (std::thread &thread : pool)
        thread.join();
    fs::remove_all(folder);

    std::sort(faults.begin(), faults.end());
    for (std::size_t i = 0; i < faults.size() && i < 20; ++i)
        ADD_FAILURE() << faults[i];
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << requests << " runs went wrong";
    std::cout << "oa2 " << sweep.name << ": " << requests << " runs, each with one request refused:";
    for (const auto &kind : kinds)
        std::cout << " " << kind.second << " " << kind.first << ";";
    std::cout << "\n";
}

const std::string kSample = std::string(OA2_SAMPLES) + "/shading-compound.oa2";

INSTANTIATE_TEST_SUITE_P(Commands, ToolHeapSweepTest,
                         ::testing::Values(Sweep{"text", {"text", kSample}},
                                           Sweep{"info_json", {"info", "--json", kSample}},
                                           Sweep{"json", {"json", kSample}},
                                           Sweep{"convert",
                                                 {"convert", "-q", "-j", "2", "-o", kOutputFolder, kSample},
                                                 "shading-compound.oa2.txt"}),
                         [](const ::testing::TestParamInfo<Sweep> &row) { return std::string(row.param.name); });

} // namespace
