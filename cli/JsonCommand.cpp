// SPDX-License-Identifier: Apache-2.0
// `oa2 json`: a document as the JSON model of docs/json.md, or its tokens.
#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/OutputFile.h"
#include "cli/WriterCommand.h"

#include "output/JsonWriter.h"

namespace oa2::cli {

namespace {

// Runs the command that writes one document as JSON. The arguments decide between the help text
// and a conversion; for a conversion they also choose what the JsonWriter puts out.
// WriteOneDocument then gets the parsed options and a function that makes the writer, and its
// result becomes the command's exit status.
const char *const kJsonHelp =
    "Usage: oa2 json [OPTION]... FILE\n"
    "Write the OASYS document FILE as one JSON object: layout, page set-up in\n"
    "twips and millimetres, default font size, the summary texts under \"info\"\n"
    "(dc:title, dc:description, dc:creator, oasys:summary1..3), and the\n"
    "paragraphs as runs with their text, attributes, colour, size and shading.\n"
    "With FILE -, read standard input.\n"
    "\n"
    "      --tokens       the reader's tokens as they came, with the shading\n"
    "                     records, instead of the paragraphs\n"
    "      --salvage      if FILE is damaged, read it through a repaired view and\n"
    "                     write the document as it is before the damage, formatted as\n"
    "                     the reader gives it, never anything FILE does not\n"
    "                     hold; the message still names the damage\n"
    "  -o, --output=FILE  write to FILE instead of standard output\n"
    "      --reader=PATH  the reader plug-in to load\n"
    "  -h, --help         display this help and exit\n"
    "\n"
    "Exit status: 0 if the whole document was written, 1 if FILE is not an OASYS\n"
    "document or is damaged (what was read is then written with \"complete\":\n"
    "false, and a message says so), 2 on a usage error, 3 if a file could not\n"
    "be read or written or memory ran out, 130 if interrupted.\n";

} // namespace

int RunJson(const std::vector<std::string> &args)
{
    // An entry holds the long name, the short letter (0 for none) and whether a value follows:
    // --tokens is a bare switch, while --output, also -o, needs its FILE.
    const ParsedArguments parsed =
        ParseArguments("json", args,
                       {{"tokens", 0, false}, {"output", 'o', true}, {"reader", 0, true}, kSalvageOption});
    // Help is answered before the other options are looked at, so it needs no FILE and begins no
    // output.
    if (parsed.help) {
        WriteStandardOutput(kJsonHelp);
        return ExitOk;
    }
    const auto content = parsed.Has("tokens") ? host::JsonWriter::Content::Tokens : host::JsonWriter::Content::Model;
    // The writer needs a sink, which is not there yet, so a function that builds it is passed
    // instead. It holds its own copy of content and so depends on no local of this function.
    return WriteOneDocument("json", "the JSON", parsed, [content](host::ByteSink &sink) {
        return std::make_unique<host::JsonWriter>(sink, content);
    });
}

} // namespace oa2::cli
