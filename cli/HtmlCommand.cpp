// SPDX-License-Identifier: Apache-2.0
// `oa2 html`: a document as one standalone HTML5 page.
#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/OutputFile.h"
#include "cli/WriterCommand.h"

#include "output/HtmlWriter.h"

namespace oa2::cli {

namespace {

// Printed only for --help. WriteOneDocument does the work these options and exit statuses
// describe, so check the text against it when either changes.
const char *const kHtmlHelp =
    "Usage: oa2 html [OPTION]... FILE\n"
    "Write the OASYS document FILE as one standalone HTML5 page: its paper size\n"
    "as the printed page and as a page box on screen, its page positions as the\n"
    "margins, paragraphs and line breaks, attributes, text colours, font sizes\n"
    "and shading. The summary texts go into the title and meta elements.\n"
    "With FILE -, read standard input.\n"
    "\n"
    "      --salvage      if FILE is damaged, read it through a repaired view and\n"
    "                     write a page of what comes before the damage, formatted as\n"
    "                     the reader gives it, never anything FILE does not\n"
    "                     hold; the message still names the damage\n"
    "  -o, --output=FILE  write to FILE instead of standard output\n"
    "      --reader=PATH  the reader plug-in to load\n"
    "  -h, --help         display this help and exit\n"
    "\n"
    "Exit status: 0 if the whole document was written, 1 if FILE is not an OASYS\n"
    "document or is damaged (a page of what was read is then written, marked as\n"
    "incomplete, and a message says so), 2 on a usage error, 3 if a file could\n"
    "not be read or written or memory ran out, 130 if interrupted.\n";

} // namespace

// Parses the words after "html" and hands everything else to WriteOneDocument, adding only the
// command's name, the words for its output and the writer to use. The number of operands is not
// checked here.
int RunHtml(const std::vector<std::string> &args)
{
    const ParsedArguments parsed =
        ParseArguments("html", args, {{"output", 'o', true}, {"reader", 0, true}, kSalvageOption});
    // Answered before anything looks at the operands, so "oa2 html --help" works without a FILE.
    if (parsed.help) {
        WriteStandardOutput(kHtmlHelp);
        return ExitOk;
    }
    // The lambda is a factory: the writer can only be built once there is a sink to write to, and
    // WriteOneDocument supplies it. It captures nothing, so it depends on no local of this
    // function.
    return WriteOneDocument("html", "the HTML", parsed,
                            [](host::ByteSink &sink) { return std::make_unique<host::HtmlWriter>(sink); });
}

} // namespace oa2::cli
