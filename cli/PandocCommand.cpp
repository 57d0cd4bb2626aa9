// SPDX-License-Identifier: Apache-2.0
// `oa2 pandoc`: a document as pandoc's JSON, for pandoc to write any format.
#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/OutputFile.h"
#include "cli/WriterCommand.h"

#include "output/PandocWriter.h"

namespace oa2::cli {

namespace {

// Runs the command that writes one document as pandoc's JSON. The API version starts as the host
// library's default, which the help text also shows, and an option may replace it. The version
// goes into a function that builds the PandocWriter once WriteOneDocument supplies a sink, and the
// result of that call is the exit status. VersionText joins the numbers with dots.
std::string VersionText(const std::vector<int> &version)
{
    std::string text;
    // The dot goes in only when text already holds something, so {1, 22} gives "1.22" with no dot
    // in front, and an empty list gives an empty string.
    for (int number : version)
        text += (text.empty() ? "" : ".") + std::to_string(number);
    return text;
}

std::string Help()
{
    // Built at each call rather than kept as a constant, because the default version comes from
    // the library at run time and so cannot drift from what RunPandoc uses.
    return "Usage: oa2 pandoc [OPTION]... FILE\n"
           "Write the OASYS document FILE as pandoc's JSON, so that pandoc writes it in\n"
           "any of its formats:\n"
           "\n"
           "  oa2 pandoc FILE | pandoc -f json -o FILE.docx\n"
           "\n"
           "Paragraphs, line breaks and the attributes come over as pandoc's own\n"
           "elements; colours, sizes and shading as spans with a style. The summary\n"
           "texts are the title, description and author. With FILE -, read standard\n"
           "input.\n"
           "\n"
           "      --pandoc-api=VERSION  the pandoc-api-version to write (default " +
           VersionText(host::DefaultPandocApiVersion()) +
           ")\n"
           "      --salvage             if FILE is damaged, read it through a repaired view\n"
           "                            and write the document as it is before the damage,\n"
           "                            never anything FILE does not hold; the message\n"
           "                            still names the damage\n"
           "  -o, --output=FILE         write to FILE instead of standard output\n"
           "      --reader=PATH         the reader plug-in to load\n"
           "  -h, --help                display this help and exit\n"
           "\n"
           "Exit status: 0 if the whole document was written, 1 if FILE is not an OASYS\n"
           "document or is damaged (what was read is then written, and a message says\n"
           "so), 2 on a usage error, 3 if a file could not be read or written or\n"
           "memory ran out, 130 if interrupted.\n";
}

} // namespace

int RunPandoc(const std::vector<std::string> &args)
{
    const ParsedArguments parsed =
        ParseArguments("pandoc", args,
                       {{"pandoc-api", 0, true}, {"output", 'o', true}, {"reader", 0, true}, kSalvageOption});
    if (parsed.help) {
        WriteStandardOutput(Help());
        return ExitOk;
    }
    // The default stands unless the option is given. The parse below is tried only then, and its
    // failure ends in a usage error, so a malformed version never reaches the writer.
    std::vector<int> version = host::DefaultPandocApiVersion();
    if (parsed.Has("pandoc-api") && !host::ParsePandocApiVersion(parsed.Value("pandoc-api"), version))
        ThrowUsage("pandoc", "invalid pandoc API version '" + parsed.Value("pandoc-api") +
                                 "' (two to four numbers such as 1.22.2.1)");
    // The version is captured by value, so the writer's maker does not refer back to this
    // function's local.
    return WriteOneDocument("pandoc", "the pandoc JSON", parsed, [version](host::ByteSink &sink) {
        return std::make_unique<host::PandocWriter>(sink, version);
    });
}

} // namespace oa2::cli
