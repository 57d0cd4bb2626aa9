// SPDX-License-Identifier: Apache-2.0
// One document through one writer, for the single-file commands.
#include "cli/WriterCommand.h"

#include "cli/Command.h"
#include "cli/InputFile.h"
#include "cli/Interrupt.h"
#include "cli/Messages.h"
#include "cli/OutputFile.h"
#include "cli/ReaderSetup.h"

#include "convert/DocumentConverter.h"

namespace oa2::cli {

// Takes one FILE through a writer to the output and turns the result into an exit status. The
// input and the plug-in are set up before the output, so an exception from either leaves the
// output unbegun. Afterwards an interruption discards and throws, a success commits, and a failure
// commits or discards before its one line is printed.
const OptionDecl kSalvageOption = {"salvage", 0, false};

int WriteOneDocument(const char *command, const char *noun, const ParsedArguments &parsed, const WriterMaker &make)
{
    if (parsed.operands.size() != 1)
        ThrowUsage(command, parsed.operands.empty() ? "missing FILE" : "one FILE only");
    RefuseOutputOverInput(command, parsed.Value("output"), parsed.operands);

    CatchInterrupts();
    const InputFile input(parsed.operands.front());
    const ReaderSetup reader(parsed.Value("reader"));
    OutputFile output(parsed.Value("output"));

    const std::unique_ptr<host::DocumentWriter> writer = make(output.Sink());
    host::ConvertOptions options = reader.Options();
    options.salvage = parsed.Has("salvage");
    const host::ConversionResult result =
        host::ConvertFile(reader.Library(), input.Path(), *writer, options, input.Name());
    // The reader of the pipe went away: the writer stopped there, and what
    // the command began (a spooled input) goes as the exception passes.
    if (output.ReaderGone())
        throw ClosedPipe{};
    if (result.outcome == host::ConversionOutcome::Cancelled) {
        output.Discard();
        throw Interrupted{};
    }
    if (result.ok())
        return output.CommitOrReport(noun) ? ExitOk : ExitIoError;
    int status = ExitStatusFor(result.failure.reason);
    std::string aftermath;
    if (result.partial && result.failure.reason != host::FailureReason::IoError) {
        // Output that was cut short stays where it went, and the line says so.
        if (output.CommitOrReport(noun))
            aftermath = std::string(noun) + " written to " + output.Name() +
                        (result.salvaged ? " is partial: what came before the damage" : " is incomplete");
        else
            status = WorseStatus(status, ExitIoError);
    } else {
        // An I/O error takes back the hidden file; what went through stays.
        const bool wentOut = result.partial || !output.Sink().Error().empty();
        if (result.failure.reason == host::FailureReason::IoError && (!output.WritesThrough() || wentOut))
            aftermath = output.Remains(noun);
        output.Discard();
    }
    Complain(FailureLine(input.Name(), result.failure, aftermath));
    return status;
}

} // namespace oa2::cli
