// The option parser shared by every command.
#include "cli/Arguments.h"

#include "cli/Command.h"

namespace oa2::cli {

namespace {

const OptionDecl kHelp = {"help", 'h', false};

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
    ParsedArguments parsed;
    auto record = [&](const OptionDecl &option, std::string value) {
        if (std::string(option.longName) == kHelp.longName)
            parsed.help = true;
        else
            parsed.options.emplace_back(option.longName, std::move(value));
    };

    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        if (optionsEnded || word == "-" || word.empty() || word[0] != '-') {
            parsed.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word[1] == '-') {
            const std::size_t equals = word.find('=');
            const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionDecl *match = nullptr;
            bool ambiguous = false;
            for (const OptionDecl &option : known) {
                const std::string full = option.longName;
                if (full == name) {
                    match = &option;
                    ambiguous = false;
                    break;
                }
                if (full.compare(0, name.size(), name) == 0) {
                    ambiguous = match != nullptr;
                    match = &option;
                }
            }
            if (!match)
                ThrowUsage(command, "unrecognized option '--" + name + "'");
            if (ambiguous)
                ThrowUsage(command, "option '--" + name + "' is ambiguous");
            const std::string shown = std::string("--") + match->longName;
            if (!match->takesValue) {
                if (equals != std::string::npos)
                    ThrowUsage(command, "option '" + shown + "' doesn't allow an argument");
                record(*match, "");
            } else if (equals != std::string::npos) {
                record(*match, word.substr(equals + 1));
            } else if (i + 1 < words.size()) {
                record(*match, words[++i]);
            } else {
                ThrowUsage(command, "option '" + shown + "' requires an argument");
            }
            continue;
        }
        // One or more short options: -q, -qh, -oFILE, -o FILE.
        for (std::size_t at = 1; at < word.size(); ++at) {
            const OptionDecl *match = nullptr;
            for (const OptionDecl &option : known)
                if (option.shortName && option.shortName == word[at])
                    match = &option;
            if (!match)
                ThrowUsage(command, std::string("invalid option -- '") + word[at] + "'");
            if (!match->takesValue) {
                record(*match, "");
                continue;
            }
            if (at + 1 < word.size())
                record(*match, word.substr(at + 1));
            else if (i + 1 < words.size())
                record(*match, words[++i]);
            else
                ThrowUsage(command, std::string("option requires an argument -- '") + word[at] + "'");
            break;
        }
    }
    return parsed;
}

} // namespace oa2::cli
