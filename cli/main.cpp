// The oa2 tool's entry: picks the command and maps errors to exit statuses.
#include "cli/DumpCommand.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char *const kHelp =
    "Usage: oa2 COMMAND [OPTIONS] [ARGUMENTS]\n"
    "Reads OASYS oa2 documents through the reader plug-in.\n"
    "\n"
    "Commands:\n"
    "  dump FILE    print the reader's output tokens, one per line\n"
    "\n"
    "Options:\n"
    "  -h, --help   show this help; `oa2 COMMAND --help` shows a command's\n";

} // namespace

int main(int argc, char **argv)
{
    using namespace oa2::cli;
    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    try {
        if (words.empty())
            throw UsageError{"no command given"};
        const std::string &command = words.front();
        if (command == "-h" || command == "--help" || command == "help") {
            std::cout << kHelp;
            return ExitOk;
        }
        if (command == "dump")
            return RunDump({words.begin() + 1, words.end()});
        throw UsageError{"unknown command '" + command + "'"};
    } catch (const UsageError &error) {
        std::cerr << "oa2: " << error.message << "\nTry '" << error.hint << "'.\n";
        return ExitUsage;
    } catch (const std::exception &error) {
        std::cerr << "oa2: " << error.what() << "\n";
        return ExitFailure;
    }
}
