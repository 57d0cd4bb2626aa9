// `oa2 dump`: a document's output tokens, one per line, for a person.
#ifndef OA2_CLI_DUMPCOMMAND_H
#define OA2_CLI_DUMPCOMMAND_H

#include <string>
#include <vector>

namespace oa2::cli {

// Exit statuses of every command.
enum ExitStatus { ExitOk = 0, ExitFailure = 1, ExitUsage = 2 };

// A wrong command line; main prints it with the usage hint.
struct UsageError {
    std::string message;
    std::string hint = "oa2 --help"; // the command that explains more
};

// args are the words after "dump". Prints to stdout, diagnostics to stderr.
int RunDump(const std::vector<std::string> &args);

extern const char *const kDumpHelp;

} // namespace oa2::cli

#endif
