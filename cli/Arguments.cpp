// SPDX-License-Identifier: Apache-2.0
// The option parser shared by every command, on glibc's getopt_long.
#include "cli/Arguments.h"

#include "cli/Command.h"

#include <getopt.h>

namespace oa2::cli {

namespace {

const OptionDecl kHelp = {"help", 'h', false};

// getopt_long answers a long option with kLongCode + its place among the
// declarations, a short one with its letter.
constexpr int kLongCode = 256;

// What getopt_long refused with code ('?' or ':' for a missing value), in
// its own words; word is the one it stopped at.
[[noreturn]] void Refuse(const std::string &command, int code, const std::vector<OptionDecl> &known,
                         const std::string &word)
{
    const bool missingValue = code == ':';
    if (optopt >= kLongCode) {
        const std::string shown = std::string("--") + known[std::size_t(optopt - kLongCode)].longName;
        ThrowUsage(command,
                   "option '" + shown + (missingValue ? "' requires an argument" : "' doesn't allow an argument"));
    }
    if (optopt != 0) {
        ThrowUsage(command, std::string(missingValue ? "option requires an argument -- '" : "invalid option -- '") +
                                char(optopt) + "'");
    }
    // A long name that matches no option, or begins more than one.
    const std::string name = word.substr(2, word.find('=') - 2);
    for (const OptionDecl &decl : known)
        if (std::string(decl.longName).compare(0, name.size(), name) == 0)
            ThrowUsage(command, "option '--" + name + "' is ambiguous");
    ThrowUsage(command, "unrecognized option '--" + name + "'");
}

} // namespace

bool ParsedArguments::Has(const std::string &name) const
{
    for (const auto &option : options)
        if (option.first == name)
            return true;
    return false;
}

std::string ParsedArguments::Value(const std::string &name, const std::string &fallback) const
{
    std::string value = fallback;
    for (const auto &option : options)
        if (option.first == name)
            value = option.second;
    return value;
}

void ThrowUsage(const std::string &command, const std::string &message)
{
    throw UsageError{"oa2 " + command + ": " + message, "oa2 " + command + " --help"};
}

ParsedArguments ParseArguments(const std::string &command, const std::vector<std::string> &words,
                               const std::vector<OptionDecl> &given)
{
    std::vector<OptionDecl> known = given;
    known.push_back(kHelp);

    // The leading '-' hands each operand back where it stands (as code 1),
    // so options may follow operands whatever POSIXLY_CORRECT says; the ':'
    // keeps getopt quiet and marks a missing value apart.
    std::string shorts = "-:";
    std::vector<option> longs;
    for (std::size_t i = 0; i < known.size(); ++i) {
        const OptionDecl &decl = known[i];
        longs.push_back(
            {decl.longName, decl.takesValue ? required_argument : no_argument, nullptr, kLongCode + int(i)});
        if (decl.shortName) {
            shorts += decl.shortName;
            if (decl.takesValue)
                shorts += ':';
        }
    }
    longs.push_back({nullptr, 0, nullptr, 0});

    // getopt wants argv as main has it: the program's name, then the words.
    std::vector<std::string> copies = words;
    std::string program = "oa2";
    std::vector<char *> argv{program.data()};
    for (std::string &word : copies)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = int(argv.size() - 1);

    ParsedArguments parsed;
    optind = 0; // start afresh, as for a new argv
    opterr = 0;
    for (;;) {
        const int code = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr);
        if (code == -1)
            break;
        if (code == 1) {
            parsed.operands.emplace_back(optarg);
            continue;
        }
        if (code == '?' || code == ':')
            Refuse(command, code, known, argv[std::size_t(optind - 1)]);
        const OptionDecl *match = nullptr;
        if (code >= kLongCode)
            match = &known[std::size_t(code - kLongCode)];
        else
            for (const OptionDecl &decl : known)
                if (decl.shortName == code)
                    match = &decl;
        if (match == &known.back())
            parsed.help = true;
        else
            parsed.options.emplace_back(match->longName, optarg ? optarg : "");
    }
    // What follows "--".
    for (int i = optind; i < argc; ++i)
        parsed.operands.emplace_back(argv[std::size_t(i)]);
    return parsed;
}

} // namespace oa2::cli
