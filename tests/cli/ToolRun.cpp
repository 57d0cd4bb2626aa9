// SPDX-License-Identifier: Apache-2.0
// fork, exec and pipes for the tool's tests.
#include "tests/cli/ToolRun.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace oa2::clitest {

// Starts a child with its three standard streams on pipes, feeds and drains it, and turns its end
// into a ToolResult. The constructor builds the pipes and forks, Write and CloseInput work on the
// input end, and Collect reads both outputs until they end and then reaps the child. A descriptor
// or pid_ of -1 marks something already closed or reaped, which the destructor relies on. The Run
// functions all end in RunProgramWith, which writes on one thread and collects on another.
std::string ToolPath()
{
    return OA2_TOOL;
}

std::string FindProgram(const std::string &name, const char *variable)
{
    // A value set in the variable is returned as it stands, without a check that it can be run.
    if (variable)
        if (const char *set = std::getenv(variable); set && *set)
            return set;
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    // With "/usr/bin:/bin" the first pass ends at 8 and tries /usr/bin, the second covers 9 to 13
    // and tries /bin, then at becomes 14, past the size, and the loop stops.
    for (std::size_t at = 0; at <= folders.size();) {
        std::size_t end = folders.find(':', at);
        if (end == std::string::npos)
            end = folders.size();
        const std::string candidate = folders.substr(at, end - at) + "/" + name;
        // An empty entry in PATH is skipped; a shell would take it as the current folder.
        if (end > at && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return {};
}

ToolProcess::ToolProcess(const std::vector<std::string> &args, const std::string &cwd, const std::string &program,
                         const ToolSetup &setup)
{
    // A tool that stops reading its input must not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    // Close-on-exec keeps the spare ends out of the program. Were it to inherit the write end of
    // its own input, it would never see that input end. The copies that dup2 makes on 0, 1 and 2
    // lack the flag, so they stay open.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> words = {program.empty() ? ToolPath() : program};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into words, which must not change from here until the exec.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Setup that fails ends the child with 126 and a failed exec with 127, so both reach the
        // test as an exit status. _exit leaves the test's own exit handlers and buffered output
        // alone.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::unsetenv("OA2_READER_LIBRARY");
        for (const auto &variable : setup.environment)
            ::setenv(variable.first.c_str(), variable.second.c_str(), 1);
        // After the chdir: relative names are in cwd.
        if (!setup.stdinFile.empty()) {
            const int fd = ::open(setup.stdinFile.c_str(), O_RDONLY);
            if (fd < 0 || ::dup2(fd, 0) < 0)
                ::_exit(126);
        }
        // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
        // child. Ignored signals stay ignored across exec.
        if (setup.fileSizeLimit > 0) {
            const struct rlimit limit = {rlim_t(setup.fileSizeLimit), rlim_t(setup.fileSizeLimit)};
            ::signal(SIGXFSZ, SIG_IGN);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(126);
        }
        if (!setup.stdoutFile.empty()) {
            // There is no O_CREAT, so the file must exist beforehand.
            const int fd = ::open(setup.stdoutFile.c_str(), O_WRONLY | O_APPEND);
            if (fd < 0 || ::dup2(fd, 1) < 0)
                ::_exit(126);
        }
        // Once both original ends are closed, only the copy on descriptor 1 or 2 is left and the
        // pipe has no reader.
        if (setup.closedPipe > 0) {
            int gone[2];
            if (::pipe(gone) != 0 || ::dup2(gone[1], setup.closedPipe) < 0)
                ::_exit(126);
            ::close(gone[0]);
            ::close(gone[1]);
        }
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGPIPE, setup.pipeSignalIgnored ? SIG_IGN : SIG_DFL);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends are closed in the parent first; a write end kept here would stop Collect
    // from ever seeing the end of the output.
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
}

ToolProcess::~ToolProcess()
{
    // The check matters because kill with -1 would signal every process the test may reach.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_})
        if (fd >= 0)
            ::close(fd);
}

void ToolProcess::Write(const std::string &input)
{
    const std::size_t size = input.size();
    // A pipe may take only part of the input, so each pass goes on from what was written.
    for (std::size_t done = 0; done < size;) {
        const ssize_t wrote = ::write(in_, input.data() + done, size - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return; // the tool stopped reading; its result will say why
        done += std::size_t(wrote);
    }
}

void ToolProcess::WriteUntilRead(const std::string &line)
{
    const int holds = ::fcntl(in_, F_GETPIPE_SZ);
    std::string input;
    // For a pipe of 65536 bytes and a line of 10, the loop stops at 65540, which cannot all fit
    // until the child reads. The line must not be empty, or the input would never grow.
    while (input.size() <= std::size_t(holds > 0 ? holds : 1 << 20))
        input += line;
    Write(input);
}

void ToolProcess::Signal(int signal) const
{
    ::kill(pid_, signal);
}

void ToolProcess::CloseInput()
{
    if (in_ >= 0)
        ::close(in_);
    in_ = -1;
}

ToolResult ToolProcess::Collect()
{
    ToolResult result;
    // Both pipes are watched together, since a child blocked on a full error pipe would never
    // finish its output.
    struct pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, std::size_t(got));
            } else {
                // poll passes over a negative descriptor, so the stream that ended is no longer
                // reported while the other goes on.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    ::close(out_);
    ::close(err_);
    out_ = err_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The system may reuse a reaped process id, so the destructor must not kill by it.
    pid_ = -1;
    if (WIFSIGNALED(status)) {
        result.signalled = true;
        // A child ended by SIGKILL, signal 9, gives 137.
        result.status = 128 + WTERMSIG(status);
    } else {
        result.status = WEXITSTATUS(status);
    }
    return result;
}

namespace {

ToolResult RunProgramWith(const std::string &program, const ToolSetup &setup, const std::vector<std::string> &args,
                          const std::string &input, const std::string &cwd)
{
    ToolProcess process(args, cwd, program, setup);
    // Input goes in from a thread of its own while the output is read, so
    // that neither side can fill its pipe and wait for the other.
    std::thread writer([&] {
        process.Write(input);
        process.CloseInput();
    });
    // Collect leaves in_ alone and the writer uses only in_, so the two threads need no lock. The
    // join must come before process is destroyed.
    ToolResult result = process.Collect();
    writer.join();
    return result;
}

} // namespace

ToolResult RunTool(const std::vector<std::string> &args, const std::string &input, const std::string &cwd)
{
    // The empty program makes the constructor take ToolPath().
    return RunProgram({}, args, input, cwd);
}

ToolResult RunProgram(const std::string &program, const std::vector<std::string> &args, const std::string &input,
                      const std::string &cwd)
{
    return RunProgramWith(program, {}, args, input, cwd);
}

ToolResult RunToolWith(const ToolSetup &setup, const std::vector<std::string> &args, const std::string &input,
                       const std::string &cwd)
{
    return RunProgramWith({}, setup, args, input, cwd);
}

} // namespace oa2::clitest
