// `oa2 text`: a document as UTF-8 plain text, streamed as the reader goes.
#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/InputFile.h"
#include "cli/Interrupt.h"
#include "cli/Messages.h"
#include "cli/OutputFile.h"
#include "cli/ReaderSetup.h"

#include "host/DocumentConverter.h"
#include "host/TextRenderer.h"

#include <iostream>

namespace oa2::cli {

namespace {

const char *const kTextHelp =
    "Usage: oa2 text [OPTION]... FILE\n"
    "Write the text of the OASYS document FILE as UTF-8 plain text, a line per\n"
    "paragraph and per line break. With FILE -, read standard input.\n"
    "Control characters other than tab and newline come out as U+FFFD.\n"
    "\n"
    "  -o, --output=FILE  write to FILE instead of standard output\n"
    "      --reader=PATH  the reader plug-in to load\n"
    "  -h, --help         display this help and exit\n"
    "\n"
    "Exit status: 0 if the whole text was written, 1 if FILE is not an OASYS\n"
    "document or is damaged (the text written up to the damage is then\n"
    "incomplete, and a message says so), 2 on a usage error, 3 if a file could\n"
    "not be read or written, 130 if interrupted.\n";

} // namespace

int RunText(const std::vector<std::string> &args)
{
    const ParsedArguments parsed = ParseArguments("text", args, {{"output", 'o', true}, {"reader", 0, true}});
    if (parsed.help) {
        std::cout << kTextHelp;
        return ExitOk;
    }
    if (parsed.operands.size() != 1)
        ThrowUsage("text", parsed.operands.empty() ? "missing FILE" : "one FILE only");

    CatchInterrupts();
    const InputFile input(parsed.operands.front());
    const ReaderSetup reader(parsed.Value("reader"));
    OutputFile output(parsed.Value("output"));

    host::TextRenderer renderer(output.Sink());
    const host::ConversionResult result =
        host::ConvertFile(reader.Library(), input.Path(), renderer, reader.Options(), input.Name());
    if (result.outcome == host::ConversionOutcome::Cancelled) {
        output.Discard();
        throw Interrupted{};
    }
    if (result.ok()) {
        output.Commit();
        return ExitOk;
    }
    // Text that was cut short stays where it went, and this line says so.
    std::string aftermath;
    if (result.partial && result.failure.reason != host::FailureReason::IoError) {
        output.Commit();
        aftermath = "the text written to " + output.Name() + " is incomplete";
    } else {
        output.Discard();
    }
    Complain(FailureLine(input.Name(), result.failure, aftermath));
    return ExitStatusFor(result.failure.reason);
}

} // namespace oa2::cli
