// SPDX-License-Identifier: Apache-2.0
// `oa2 detect`: the layout and MIME type of each file, from its bytes.
#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/InputFile.h"
#include "cli/Interrupt.h"
#include "cli/Messages.h"
#include "cli/OutputFile.h"
#include "cli/ReaderSetup.h"

#include "convert/Detect.h"
#include "host/FileStream.h"

#include <algorithm>
#include <memory>

namespace oa2::cli {

namespace {

// Printed by RunDetect for --help. The sample lines follow the wording Judge builds and the exit
// statuses follow the loop in RunDetect, so a change in either place needs the same change here.
const char *const kDetectHelp =
    "Usage: oa2 detect [OPTION]... FILE...\n"
    "Tell for each FILE, from its bytes and never its name, whether it is an\n"
    "OASYS document, and in which layout, with its MIME type:\n"
    "\n"
    "  FILE: plain application/vnd.fujitsu.oasys2\n"
    "  FILE: compound application/vnd.fujitsu.oasys2\n"
    "  FILE: compound application/vnd.fujitsu.oasys3\n"
    "  FILE: not OASYS\n"
    "\n"
    "The name only picks the type: a compound document named *.oa3 has the\n"
    "type of .oa3 files (a sub-class of application/x-ole-storage); standard\n"
    "input has no name. A compound file is OASYS when it holds the stream\n"
    "\"OasysStreamFileList\"; without the compound-file library to look\n"
    "inside, the signature decides. FILE - reads standard input.\n"
    "\n"
    "  -o, --output=FILE  write to FILE instead of standard output\n"
    "      --reader=PATH  the reader plug-in, beside which the compound-file\n"
    "                     library lies\n"
    "  -h, --help         display this help and exit\n"
    "\n"
    "Exit status: 0 if every FILE is OASYS, 1 if one is not, 2 on a usage error,\n"
    "3 if a file could not be read or memory ran out (3 wins over 1), 130 if\n"
    "interrupted.\n";

// Judge fills this in one of three ways: a refusal with its words, a positive line with oasys
// true, or outOfMemory with an empty line. oasys and outOfMemory are never true together.
struct Verdict {
    std::string line; // what follows "FILE: "
    bool oasys = false;
    // The look into a compound file went without memory: no verdict, but
    // an out-of-memory failure of the file.
    bool outOfMemory = false;
};

// name is the file's name, empty for standard input: it selects the .oa3
// type for a compound document.
Verdict Judge(InputStream *stream, const host::StreamListProbe &probe, const std::string &name)
{
    const host::Layout layout = host::LayoutOf(stream);
    if (layout == host::Layout::None)
        return {"not OASYS", false};
    // Only a compound file is looked into. A plain one gets Unchecked, which neither test below
    // catches, so its signature alone makes it OASYS; a compound file whose probe answers
    // Unchecked passes the same way.
    const host::StreamListState list = layout == host::Layout::Compound ? probe.Check(stream)
                                                                        : host::StreamListState::Unchecked;
    if (list == host::StreamListState::OutOfMemory)
        return {{}, false, true};
    // The compound container is intact enough to be searched but lacks the stream, so this is an
    // ordinary "not OASYS" with the reason in brackets, not a failure to read.
    if (list == host::StreamListState::Missing)
        return {std::string("not OASYS (") + host::FailureText(host::FailureReason::NoStreamList) + ")", false};
    return {std::string(host::LayoutName(layout)) + " " + host::MimeTypeOf(layout, name), true};
}

} // namespace

// Each operand is opened, judged and reported on its own: a file that fails gets a message and no
// line in the list, and the loop goes on to the next. status only gathers the worst result, so the
// order of the operands does not change it.
int RunDetect(const std::vector<std::string> &args)
{
    const ParsedArguments parsed = ParseArguments("detect", args, {{"output", 'o', true}, {"reader", 0, true}});
    if (parsed.help) {
        WriteStandardOutput(kDetectHelp);
        return ExitOk;
    }
    if (parsed.operands.empty())
        ThrowUsage("detect", "missing FILE");
    // Standard input is drained by the first "-", so "- a.oas -" is refused while "- a.oas" is
    // fine.
    if (std::count(parsed.operands.begin(), parsed.operands.end(), "-") > 1)
        ThrowUsage("detect", "standard input (-) can be read only once");

    // Must come before the OutputFile is made, so that a refused command line has not yet touched
    // a file that is also an input.
    RefuseOutputOverInput("detect", parsed.Value("output"), parsed.operands);

    CatchInterrupts();
    const ReaderSetup reader(parsed.Value("reader"));
    OutputFile output(parsed.Value("output"));
    int status = ExitOk;
    // Reports a failed file without ending the command. WorseStatus keeps the graver value: a file
    // that is not OASYS (1) followed by an unreadable one (3) ends in 3, and so does the reverse
    // order.
    auto ioError = [&status](const std::string &name, const std::string &detail) {
        Complain(FailureLine(name, {host::FailureReason::IoError, detail}));
        status = WorseStatus(status, ExitIoError);
    };
    for (const std::string &operand : parsed.operands) {
        if (WasInterrupted())
            throw Interrupted{};
        // Declared outside the try block so that it lives through the whole turn of the loop; a
        // spooled copy of standard input or a pipe is removed when the turn ends.
        std::unique_ptr<InputFile> input;
        try {
            input = std::make_unique<InputFile>(operand);
        } catch (const IoFailure &failure) {
            // Only IoFailure is caught here. An Interrupted thrown while the input is being
            // spooled passes through and ends the whole command.
            ioError(failure.name, failure.detail);
            continue;
        }
        std::string error;
        const std::unique_ptr<host::FileStream> file = host::FileStream::Open(input->Path(), error);
        if (!file) {
            ioError(input->Name(), "cannot open: " + error);
            continue;
        }
        // "-" is turned into an empty name, since the type must not be picked from an operand that
        // is not a file name.
        const Verdict verdict = Judge(file->Stream(), reader.Probe(), operand == "-" ? std::string() : operand);
        // Tested before the verdict is used: after a failed read, Judge may have decided on bytes
        // it never received, and "not OASYS" would then be a false answer.
        if (file->Counts().readErrors > 0) {
            ioError(input->Name(), "a read of the file failed");
            continue;
        }
        if (verdict.outOfMemory) {
            Complain(
                FailureLine(input->Name(), {host::FailureReason::OutOfMemory, reader.Probe().OutOfMemoryDetail()}));
            status = WorseStatus(status, ExitStatusFor(host::FailureReason::OutOfMemory));
            continue;
        }
        // The list shows the operand as typed, so standard input appears as "-: ...", while the
        // messages call it by Name(), "standard input".
        output.Sink().Write(Printable(operand) + ": " + verdict.line + "\n");
        // Nobody is left to read the list, so the remaining files are not opened.
        if (output.ReaderGone())
            throw ClosedPipe{};
        if (!verdict.oasys)
            status = WorseStatus(status, ExitFailure);
    }
    // The list is committed even when some files failed. A failure to write it is folded into
    // status, not put in its place.
    if (!output.CommitOrReport("the list"))
        return WorseStatus(status, ExitIoError);
    return status;
}

} // namespace oa2::cli
