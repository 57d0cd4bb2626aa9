// SPDX-License-Identifier: Apache-2.0
// The oa2 tool with its process heap refusing requests under
// RefusingHeap.cpp: each request of a whole run (malloc, calloc, realloc,
// operator new) refused in turn in a run of its own, alone or with every
// later one, over the commands on plain, compound and damaged files. Every
// run ends, and either gives the whole output and exits 0, or says what
// failed in lines on standard error with a reason (3 for out-of-memory);
// none exits 0 with less, none ends by a signal once main has begun. No
// refusal turns into a verdict on the document that the document does not
// earn: a run either gives the verdict the unrefused run gives, or, when the
// plug-in's own heap was refused (which only the reader sees), says that
// memory may be the cause.
#include "convert/Failure.h"
#include "tests/builders/TestDocuments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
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
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the tool once with nothing refused to learn its whole output and its number of heap
// requests, then once for each request number with that request refused. RunSweep fills in the
// output folder and takes the output from a file or from standard output, RunTool starts the
// process and waits for it, and Verdict judges the result. Worker threads share one counter of
// request numbers and collect the verdicts under a lock. The reference run has to come first,
// since every later run is compared with it.
extern char **environ;

namespace {

namespace fs = std::filesystem;

// A run that has not ended by then is taken for one that never will.
constexpr std::chrono::seconds kHang{300};

// What RefusingHeap.cpp notes for the plug-in's own heap and for the
// run-time's start-up.
const std::string kPluginObject = "liboa2reader.so";
const std::string kBeforeMain = "before-main";

// A file that cannot be opened gives an empty string, so a run that never wrote its output is
// compared as having written nothing.
std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Ran {
    int status = 0; // as waitpid gives it
    bool hung = false;
    std::string out;
    std::string err;
    std::vector<std::string> origins; // whose requests were refused (RefusingHeap.cpp)
};

struct Refusal {
    uint64_t request = 0; // 0: none
    bool fromThenOn = false;
};

// Waits for the child to end, as the system tells it through a process
// descriptor; one that has not ended after kHang is killed and taken for
// hung. Without process descriptors, waits unbounded.
void Reap(pid_t pid, Ran &ran)
{
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (ended >= 0) {
        pollfd ready{ended, POLLIN, 0};
        const int bound = static_cast<int>(std::chrono::milliseconds(kHang).count());
        int polled = 0;
        while ((polled = poll(&ready, 1, bound)) < 0 && errno == EINTR) {
        }
        if (polled == 0) {
            ran.hung = true;
            kill(pid, SIGKILL);
        }
        close(ended);
    }
    while (waitpid(pid, &ran.status, 0) < 0 && errno == EINTR) {
    }
}

// The tool with the refusing heap, its outputs in files under folder named
// after tag.
Ran RunTool(const std::vector<std::string> &args, Refusal refusal, const fs::path &folder, const std::string &tag,
            const fs::path &countFile = {})
{
    std::vector<std::string> words = {OA2_TOOL};
    words.insert(words.end(), args.begin(), args.end());
    const fs::path originsPath = folder / (tag + ".origins");
    std::vector<std::string> env;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("LD_PRELOAD=", 0) != 0 && text.rfind("OA2_", 0) != 0)
            env.push_back(text);
    }
    env.push_back(std::string("LD_PRELOAD=") + OA2_REFUSING_HEAP);
    env.push_back("OA2_REFUSE_REQUEST=" + std::to_string(refusal.request));
    env.push_back(std::string("OA2_REFUSE_FROM_ON=") + (refusal.fromThenOn ? "1" : "0"));
    env.push_back("OA2_REFUSAL_FILE=" + originsPath.string());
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
    Reap(pid, ran);
    ran.out = ReadAll(outPath);
    ran.err = ReadAll(errPath);
    std::istringstream origins(ReadAll(originsPath));
    for (std::string origin; std::getline(origins, origin);)
        ran.origins.push_back(origin);
    fs::remove(outPath);
    fs::remove(errPath);
    fs::remove(originsPath);
    return ran;
}

bool Refused(const Ran &ran, const std::string &origin)
{
    return std::find(ran.origins.begin(), ran.origins.end(), origin) != ran.origins.end();
}

// The reason a line of the tool's gives, or null.
const char *ReasonOf(const std::string &line)
{
    for (oa2::host::FailureReason reason : oa2::host::kFailureReasons) {
        const char *name = oa2::host::FailureName(reason);
        if (line.find(std::string(": ") + name + ": ") != std::string::npos)
            return name;
    }
    return nullptr;
}

// The lines of standard error that say what failed, each with a reason:
// "oa2: NAME: REASON: ..." or, from main, "oa2: REASON: ...". Other lines
// of the tool's are notices (how many workers a run has), never a
// failure's account.
std::vector<std::string> FailureLines(const std::string &err)
{
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("oa2: ", 0) == 0 && ReasonOf(line))
            lines.push_back(line);
    return lines;
}

bool IsVerdict(const std::string &reason)
{
    return reason != "out-of-memory" && reason != "io-error";
}

// What a refused run came to, under kind when it was acceptable; else the
// fault. reference is the unrefused run.
std::string Verdict(const Ran &ran, const Ran &reference, std::string &kind)
{
    if (ran.hung)
        return "no end after " + std::to_string(kHang.count()) + " seconds";
    if (WIFSIGNALED(ran.status)) {
        // The C++ run-time refused at its start-up ends the program; that is
        // before the tool can do anything.
        if (Refused(ran, kBeforeMain)) {
            kind = "refused before main, ended by a signal";
            return {};
        }
        return "ended by signal " + std::to_string(WTERMSIG(ran.status)) + ": " + ran.err;
    }
    const int code = WIFEXITED(ran.status) ? WEXITSTATUS(ran.status) : -1;
    if (code == 0) {
        kind = "whole output, exit 0";
        if (WEXITSTATUS(reference.status) != 0)
            return "exit 0 where the unrefused run fails; stderr: " + ran.err;
        if (ran.out != reference.out)
            return "exit 0 with " + std::to_string(ran.out.size()) + " bytes of output instead of the whole " +
                   std::to_string(reference.out.size()) + "; stderr: " + ran.err;
        return {};
    }
    const std::vector<std::string> lines = FailureLines(ran.err);
    if (lines.empty())
        return "exit " + std::to_string(code) + " without a line that gives a reason; stderr: " + ran.err;
    const std::vector<std::string> referenceLines = FailureLines(reference.err);
    const std::string cause = std::string("; ") + oa2::host::kMemoryMayBeTheCause;
    bool resourceLine = false;
    bool memoryCause = false;
    for (const std::string &line : lines) {
        const char *reason = ReasonOf(line);
        if (!IsVerdict(reason)) {
            // Memory the system refused, in the system's words when it is
            // not the tool's own out-of-memory.
            if (std::string(reason) == "io-error" && line.find(std::strerror(ENOMEM)) == std::string::npos)
                return "an io-error under a refused heap: " + line;
            resourceLine = true;
            continue;
        }
        if (std::find(referenceLines.begin(), referenceLines.end(), line) != referenceLines.end())
            continue; // the verdict the document earns anyway
        if (line.find(cause) == std::string::npos || !Refused(ran, kPluginObject))
            return "a verdict the refusal made: " + line;
        // A damaged document keeps its damage: the words before the first
        // "; " of the unrefused line (the damage words of these files hold
        // none).
        for (const std::string &earned : referenceLines) {
            const std::string damage = earned.substr(0, earned.find("; "));
            if (line.compare(0, damage.size(), damage) != 0)
                return "another damage than \"" + damage + "\": " + line;
        }
        memoryCause = true;
    }
    if (resourceLine != (code == 3))
        return "exit " + std::to_string(code) + (resourceLine ? " with" : " without") +
               " an out-of-memory or io-error line: " + lines.front();
    kind = std::string(ReasonOf(lines.front())) + (memoryCause ? " (memory may be the cause)" : "") + ", exit " +
           std::to_string(code);
    return {};
}

struct Sweep {
    const char *name;
    std::vector<std::string> args; // kFile and kOutputFolder stand for the file and a folder of the run's own
    // When set, the output is this file in that folder, not standard output.
    const char *outputFile = nullptr;
};

const std::string kFile = "{FILE}";
const std::string kOutputFolder = "{OUTPUT-FOLDER}";
// The document's name in the sweep's folder, which convert's output is named after.
const std::string kDocumentName = "document.oa2";

// A run of sweep on file under tag: its words with the file and folder put
// in, and its output read from that folder when it writes one.
Ran RunSweep(const Sweep &sweep, const fs::path &file, Refusal refusal, const fs::path &folder, const std::string &tag,
             const fs::path &countFile = {})
{
    const fs::path outputFolder = folder / (tag + ".d");
    std::vector<std::string> args = sweep.args;
    for (std::string &arg : args) {
        if (arg == kOutputFolder)
            arg = outputFolder.string();
        if (arg == kFile)
            arg = file.string();
    }
    Ran ran = RunTool(args, refusal, folder, tag, countFile);
    if (sweep.outputFile) {
        ran.out = ReadAll(outputFolder / sweep.outputFile);
        fs::remove_all(outputFolder);
    }
    return ran;
}

const Sweep kText{"text", {"text", kFile}};
const Sweep kInfoJson{"info_json", {"info", "--json", kFile}};
const Sweep kJson{"json", {"json", kFile}};
const Sweep kConvert{"convert", {"convert", "-q", "-j", "2", "-o", kOutputFolder, kFile}, "document.oa2.txt"};
const Sweep kHtml{"html", {"html", kFile}};
const Sweep kInfo{"info", {"info", kFile}};
const Sweep kDetect{"detect", {"detect", kFile}};
const Sweep kSalvage{"text_salvage", {"text", "--salvage", kFile}};

struct Case {
    Sweep sweep;
    const char *file; // a FaultTableFiles() name
    bool fromThenOn;
};

std::string CaseName(const ::testing::TestParamInfo<Case> &row)
{
    std::string name = std::string(row.param.sweep.name) + "_" + row.param.file + (row.param.fromThenOn ? "_on" : "");
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

void PrintTo(const Case &row, std::ostream *out)
{
    *out << row.sweep.name << " on " << row.file << (row.fromThenOn ? ", refused from then on" : "");
}

class ToolHeapSweepTest : public ::testing::TestWithParam<Case> {};

TEST_P(ToolHeapSweepTest, EveryRefusedRequestGivesTheWholeOutputOrAFailure)
{
    const Case &row = GetParam();
    std::string folderTemplate = (fs::temp_directory_path() / "oa2-heap-sweep-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(folderTemplate.data()));
    const fs::path folder = folderTemplate;
    const fs::path file = folder / kDocumentName;
    bool written = false;
    for (const oa2::clitest::FaultTableFile &table : oa2::clitest::FaultTableFiles())
        if (table.name == std::string(row.file)) {
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char *>(table.bytes.data()), std::streamsize(table.bytes.size()));
            written = true;
        }
    if (!written) {
        fs::remove_all(folder);
        GTEST_SKIP() << "no " << row.file << " file in this build";
    }

    const fs::path countFile = folder / "requests";
    const Ran reference = RunSweep(row.sweep, file, {}, folder, "reference", countFile);
    ASSERT_TRUE(WIFEXITED(reference.status)) << reference.err;
    const uint64_t requests = std::strtoull(ReadAll(countFile).c_str(), nullptr, 10);
    ASSERT_GT(requests, 50u);

    std::atomic<uint64_t> next{1};
    std::mutex lock;
    std::map<std::string, uint64_t> kinds;
    std::vector<std::string> faults;
    auto work = [&] {
        for (uint64_t k = next++; k <= requests; k = next++) {
            const Ran ran = RunSweep(row.sweep, file, {k, row.fromThenOn}, folder, std::to_string(k));
            std::string kind;
            const std::string fault = Verdict(ran, reference, kind);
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
    std::cout << "oa2 " << row.sweep.name << " on " << row.file << ": " << requests << " runs, each with "
              << (row.fromThenOn ? "a request and every later one" : "one request") << " refused:";
    for (const auto &kind : kinds)
        std::cout << " " << kind.second << " " << kind.first << ";";
    std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(Commands, ToolHeapSweepTest,
                         ::testing::Values(Case{kText, "compound", false}, Case{kInfoJson, "compound", false},
                                           Case{kJson, "compound", false}, Case{kConvert, "compound", false}),
                         CaseName);

// Every command on every file, refused once and from then on, but for the
// rows above.
std::vector<Case> EveryCase()
{
    std::vector<Case> cases;
    for (const Sweep &sweep : {kText, kJson, kHtml, kInfo, kDetect, kConvert, kSalvage})
        for (const char *file : {"plain", "compound", "plain, cut", "compound, text chain broken"})
            for (bool fromThenOn : {false, true})
                if (fromThenOn || std::string(file) != "compound" || sweep.name == kHtml.name ||
                    sweep.name == kInfo.name || sweep.name == kDetect.name || sweep.name == kSalvage.name)
                    cases.push_back({sweep, file, fromThenOn});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryCommandAndFile, ToolHeapSweepTest, ::testing::ValuesIn(EveryCase()), CaseName);

} // namespace
