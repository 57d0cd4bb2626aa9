// SPDX-License-Identifier: Apache-2.0
// `oa2 text`: a document as UTF-8 plain text, streamed as the reader goes.
#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/OutputFile.h"
#include "cli/WriterCommand.h"

#include "output/TextRenderer.h"

namespace oa2::cli {

namespace {

// Turns the arguments of `oa2 text` into one conversion: a help request is answered from a fixed
// text, and anything else goes to the single-file routine together with a function that makes the
// plain-text writer.
const char *const kTextHelp =
    "Usage: oa2 text [OPTION]... FILE\n"
    "Write the text of the OASYS document FILE as UTF-8 plain text, a line per\n"
    "paragraph and per line break. With FILE -, read standard input.\n"
    "Line ends in the text (CR LF, CR, LF) become newlines; control characters\n"
    "other than tab come out as U+FFFD, and NUL is dropped.\n"
    "\n"
    "      --salvage      if FILE is damaged, read it through a repaired view and\n"
    "                     write the text before the damage, formatted as\n"
    "                     the reader gives it, never anything FILE does not\n"
    "                     hold; the message still names the damage\n"
    "  -o, --output=FILE  write to FILE instead of standard output\n"
    "      --reader=PATH  the reader plug-in to load\n"
    "  -h, --help         display this help and exit\n"
    "\n"
    "Exit status: 0 if the whole text was written, 1 if FILE is not an OASYS\n"
    "document or is damaged (the text written up to the damage is then\n"
    "incomplete, and a message says so), 2 on a usage error, 3 if a file could\n"
    "not be read or written or memory ran out, 130 if interrupted.\n";

} // namespace

// Usage errors and interrupts leave as exceptions, which Run in main turns into exit statuses.
int RunText(const std::vector<std::string> &args)
{
    // The names must match those WriteOneDocument looks up in parsed; a 0 stands where an option
    // has no short letter.
    const ParsedArguments parsed =
        ParseArguments("text", args, {{"output", 'o', true}, {"reader", 0, true}, kSalvageOption});
    // Answered before WriteOneDocument counts the operands, so that help needs no FILE.
    if (parsed.help) {
        WriteStandardOutput(kTextHelp);
        return ExitOk;
    }
    // The writer is made only once the output is open, since it needs that output's sink.
    return WriteOneDocument("text", "the text", parsed,
                            [](host::ByteSink &sink) { return std::make_unique<host::TextRenderer>(sink); });
}

} // namespace oa2::cli
