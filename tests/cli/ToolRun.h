// SPDX-License-Identifier: Apache-2.0
// Runs the built oa2 tool as a child process with its standard streams on
// pipes, for the tests of its commands.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace oa2::clitest {

struct ToolResult {
    int status = -1; // the exit status, or 128 + the signal that ended it
    bool signalled = false;
    std::string out; // standard output
    std::string err; // standard error
};

// What a run may change in the child's surroundings.
struct ToolSetup {
    std::string stdinFile;                                        // standard input read from this file, not a pipe
    std::string stdoutFile;                                       // standard output appended to this file, not a pipe
    std::vector<std::pair<std::string, std::string>> environment; // set in the child
    // The largest file the child may write (RLIMIT_FSIZE), 0 for no limit;
    // a write past it fails with EFBIG, as on a full disk.
    long fileSizeLimit = 0;
    // Standard output (1) or error (2) a pipe whose reader closed before
    // the child began, as `| head -c 0` would leave it; 0 for neither.
    int closedPipe = 0;
    // The child starts with SIGPIPE ignored, as some callers leave it.
    bool pipeSignalIgnored = false;
};

class ToolProcess {
public:
    // Starts `oa2 args...` in folder cwd (the test's own when empty), with
    // OA2_READER_LIBRARY unset so that the tool finds its plug-in itself;
    // or, when program is given, that program (a path) instead of oa2.
    explicit ToolProcess(const std::vector<std::string> &args, const std::string &cwd = {},
                         const std::string &program = {}, const ToolSetup &setup = {});
    ~ToolProcess(); // kills the child if it still runs
    ToolProcess(const ToolProcess &) = delete;
    ToolProcess &operator=(const ToolProcess &) = delete;

    void Write(const std::string &input); // to its standard input
    // Writes line to its standard input, over and over, until more than the
    // pipe holds: it returns once the child has read some of it.
    void WriteUntilRead(const std::string &line);
    void Signal(int signal) const;
    void CloseInput();
    // Collects its output until it ends, and waits for it.
    ToolResult Collect();
    ToolResult Finish()
    {
        CloseInput();
        return Collect();
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
};

ToolResult RunTool(const std::vector<std::string> &args, const std::string &input = {}, const std::string &cwd = {});

// RunTool with the child's standard streams or environment changed.
ToolResult RunToolWith(const ToolSetup &setup, const std::vector<std::string> &args, const std::string &input = {},
                       const std::string &cwd = {});

// The path of the built tool.
std::string ToolPath();

// Another program, with the tool's conventions: args after the program's
// path, input on standard input.
ToolResult RunProgram(const std::string &program, const std::vector<std::string> &args, const std::string &input = {},
                      const std::string &cwd = {});

// The program that the environment variable names when it is set and not
// empty, else the first `name` on PATH; empty when there is none.
std::string FindProgram(const std::string &name, const char *variable = nullptr);

} // namespace oa2::clitest
