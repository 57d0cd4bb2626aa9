// SPDX-License-Identifier: Apache-2.0
// What every command of the oa2 tool shares: the exit statuses, the errors
// main turns into them, and the commands' entry points. Each command takes
// the words after its name, prints its result to standard output (or the
// -o file) and its diagnostics to standard error, and returns its status.
#ifndef OA2_CLI_COMMAND_H
#define OA2_CLI_COMMAND_H

#include "convert/Failure.h"

#include <string>
#include <vector>

namespace oa2::cli {

// Exit statuses of every command, documented in oa2(1).
enum ExitStatus {
    ExitOk = 0,           // everything was read and written
    ExitFailure = 1,      // a document was damaged or not OASYS; dump --check found a fault
    ExitUsage = 2,        // a wrong command line
    ExitIoError = 3,      // a file could not be read or written, or memory ran out; wins over ExitFailure
    ExitInterrupted = 130 // Ctrl-C (128 + SIGINT); SIGTERM gives 143
};

// The status a failed document gives.
int ExitStatusFor(host::FailureReason reason);
// The worse of two statuses: interrupted, then I/O, then document failures.
int WorseStatus(int a, int b);

// A wrong command line; main prints it with the hint.
struct UsageError {
    std::string message;
    std::string hint = "oa2 --help"; // the command that explains more
};

// A file the command needs cannot be read or written; main prints it as an
// io-error of name and exits with ExitIoError.
struct IoFailure {
    std::string name;   // the file, as messages call it
    std::string detail; // what went wrong
};

// The system refused memory to something the command needs before any
// document (the plug-in, the compound-file library): main prints it as an
// out-of-memory of name and exits with ExitIoError.
struct MemoryFailure {
    std::string name;   // what could not be had, as messages call it
    std::string detail; // in the system's words
};

// The user interrupted the command; main exits with 128 + the signal.
struct Interrupted {};

// The reader of a pipe the command writes to (standard output, an -o FIFO,
// convert's progress) has gone. Thrown so that what the command had begun
// is taken back on the way out; main then ends the process as SIGPIPE
// would, with no message.
struct ClosedPipe {};

int RunText(const std::vector<std::string> &args);
int RunInfo(const std::vector<std::string> &args);
int RunDetect(const std::vector<std::string> &args);
int RunDump(const std::vector<std::string> &args);
int RunConvert(const std::vector<std::string> &args);
int RunHtml(const std::vector<std::string> &args);
int RunJson(const std::vector<std::string> &args);
int RunPandoc(const std::vector<std::string> &args);
int RunServe(const std::vector<std::string> &args);

} // namespace oa2::cli

#endif
