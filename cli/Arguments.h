// SPDX-License-Identifier: Apache-2.0
// GNU-style command lines: long options as --name, --name=VALUE or
// --name VALUE (a unique prefix of a name will do), short options as -x,
// -xVALUE or -x VALUE, grouped short flags (-qh), "--" to end the options
// and "-" as an ordinary argument; options may follow operands, with or
// without POSIXLY_CORRECT. glibc's getopt_long does the parsing. Errors are
// UsageErrors that point at the command's --help.
#ifndef OA2_CLI_ARGUMENTS_H
#define OA2_CLI_ARGUMENTS_H

#include <string>
#include <utility>
#include <vector>

namespace oa2::cli {

struct OptionDecl {
    const char *longName; // without the dashes: "output"
    char shortName;       // 0 for none
    bool takesValue;
};

struct ParsedArguments {
    // Each option given, by its long name, with its value ("" for flags),
    // in command-line order.
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> operands;
    bool help = false; // -h or --help, which every command takes

    bool Has(const std::string &name) const;
    // The last value given for name, or fallback.
    std::string Value(const std::string &name, const std::string &fallback = {}) const;
};

// command is "text", "info", ...: it names the command in messages and in
// the hint "oa2 COMMAND --help".
ParsedArguments ParseArguments(const std::string &command, const std::vector<std::string> &words,
                               const std::vector<OptionDecl> &known);

// Throws the UsageError "oa2 COMMAND: message".
[[noreturn]] void ThrowUsage(const std::string &command, const std::string &message);

} // namespace oa2::cli

#endif
