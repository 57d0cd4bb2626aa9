// SPDX-License-Identifier: Apache-2.0
// The oa2 tool's entry: picks the command and maps errors to exit statuses.
#include "cli/Command.h"
#include "cli/Interrupt.h"
#include "cli/Messages.h"
#include "cli/OutputFile.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

const char *const kHelp =
    "Usage: oa2 COMMAND [OPTION]... [ARGUMENT]...\n"
    "Read OASYS oa2 word-processor documents, in the plain and the compound\n"
    "layout, through the reader plug-in.\n"
    "\n"
    "Commands:\n"
    "  text FILE             the document's text as UTF-8 plain text\n"
    "  html FILE             one standalone HTML5 page in the document's paper size\n"
    "  json FILE             the document model as JSON (--tokens: the raw tokens)\n"
    "  pandoc FILE           pandoc's JSON, for pandoc -f json -o F.docx and others\n"
    "  info FILE             layout, page set-up, summary texts, counts, SHA-256\n"
    "  detect FILE...        the layout and MIME type of each file\n"
    "  convert -o OUTDIR PATH...\n"
    "                        convert files and folders of documents into OUTDIR\n"
    "  dump FILE             the reader's output tokens, one per line\n"
    "  serve                 answer conversions over HTTP as Tika server does\n"
    "\n"
    "  -h, --help            display this help and exit\n"
    "      --version         output version information and exit\n"
    "\n"
    "'oa2 COMMAND --help' describes a command. FILE - reads standard input.\n"
    "Exit status: 0 success, 1 a document was damaged or not OASYS, 2 usage,\n"
    "3 a file could not be read or written or memory ran out, 130 interrupted.\n";

// The one line for a tool that ran out of memory, put together from fixed
// strings and written with write(2), so that it needs no memory itself.
void SayOutOfMemory()
{
    const oa2::host::FailureReason reason = oa2::host::FailureReason::OutOfMemory;
    const char *const parts[] = {"oa2: ", oa2::host::FailureName(reason), ": ", oa2::host::FailureText(reason), "\n"};
    for (const char *part : parts)
        for (std::size_t left = std::strlen(part); left > 0;) {
            // write may take only part of the text: if 2 of the 5 bytes of "oa2: " go out, part
            // moves on by 2 and left drops to 3. On an error or no progress the rest is given up,
            // since there is nowhere else to report it.
            const ssize_t written = write(STDERR_FILENO, part, left);
            if (written <= 0)
                return;
            part += written;
            left -= std::size_t(written);
        }
}

// The command line's command, run; its errors as their messages and
// statuses. Running out of memory is left to main, since these messages
// need memory of their own.
int Run(int argc, char **argv)
{
    using namespace oa2::cli;
    try {
        std::ios::sync_with_stdio(false);
        IgnoreClosedPipes();
        const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
        if (words.empty())
            throw UsageError{"oa2: missing command"};
        const std::string &command = words.front();
        const std::vector<std::string> rest(words.begin() + 1, words.end());
        if (command == "-h" || command == "--help" || command == "help") {
            WriteStandardOutput(kHelp);
            return ExitOk;
        }
        if (command == "--version") {
            WriteStandardOutput("oa2 " OA2_VERSION "\n");
            return ExitOk;
        }
        if (command == "text")
            return RunText(rest);
        if (command == "html")
            return RunHtml(rest);
        if (command == "json")
            return RunJson(rest);
        if (command == "pandoc")
            return RunPandoc(rest);
        if (command == "info")
            return RunInfo(rest);
        if (command == "detect")
            return RunDetect(rest);
        if (command == "convert")
            return RunConvert(rest);
        if (command == "dump")
            return RunDump(rest);
        if (command == "serve")
            return RunServe(rest);
        throw UsageError{"oa2: unknown command '" + command + "'"};
    } catch (const UsageError &error) {
        std::cerr << error.message << "\nTry '" << error.hint << "' for more information.\n";
        return ExitUsage;
    } catch (const IoFailure &failure) {
        Complain(FailureLine(failure.name, {oa2::host::FailureReason::IoError, failure.detail}));
        return ExitIoError;
    } catch (const MemoryFailure &failure) {
        Complain(FailureLine(failure.name, {oa2::host::FailureReason::OutOfMemory, failure.detail}));
        return ExitStatusFor(oa2::host::FailureReason::OutOfMemory);
    } catch (const Interrupted &) {
        return InterruptStatus();
    } catch (const ClosedPipe &) {
        // Quiet, as any filter whose reader went away, once what the
        // command began is gone.
        EndAsByClosedPipe();
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::system_error &error) {
        // A thread or a lock the system would not give: for want of memory
        // or of room for another thread, or something else, in its words.
        const std::error_code code = error.code();
        const bool memory = code == std::errc::not_enough_memory || code == std::errc::resource_unavailable_try_again;
        const oa2::host::FailureReason reason = memory ? oa2::host::FailureReason::OutOfMemory
                                                       : oa2::host::FailureReason::IoError;
        Complain(std::string("oa2: ") + oa2::host::FailureName(reason) + ": " + Printable(error.what()));
        return ExitStatusFor(reason);
    } catch (const std::exception &error) {
        Complain(std::string("oa2: ") + error.what());
        return ExitIoError;
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Also covers memory running out inside one of Run's handlers while it puts a message
    // together, since handlers of the same try do not catch what another of them throws. By the
    // time the message is written, Run's own objects have been destroyed.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc &) {
        SayOutOfMemory();
        return oa2::cli::ExitStatusFor(oa2::host::FailureReason::OutOfMemory);
    }
}
