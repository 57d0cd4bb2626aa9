// `oa2 dump`: runs a document through the plug-in in streaming mode and
// prints each fill's tokens as they arrive, so memory stays flat however
// large the document.
#include "cli/DumpCommand.h"

#include "host/DocumentRunner.h"
#include "host/FileStream.h"
#include "host/MemoryStream.h"
#include "host/ReaderLibrary.h"
#include "host/TokenDecoder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

namespace oa2::cli {

const char *const kDumpHelp =
    "Usage: oa2 dump [OPTIONS] FILE\n"
    "Runs FILE through the reader plug-in and prints every output token on a\n"
    "line of its own, led by its offset in the output, with the fill-call\n"
    "boundaries and the summary texts. FILE '-' reads standard input.\n"
    "\n"
    "Options:\n"
    "  --reader PATH   the plug-in to load (default: $OA2_READER_LIBRARY, else\n"
    "                  ../lib/liboa2reader.so from this program's folder)\n"
    "  --format TEXT   the format text for the reader, instead of the one picked\n"
    "                  from the file's first bytes (\"OLE\" in it: compound file)\n"
    "  --no-summary    do not ask for the summary texts\n"
    "  -h, --help      show this help\n"
    "\n"
    "Exit status: 0 when the document was read completely and cleanly, 1 on a\n"
    "failure (the file, the plug-in, a fill call, a malformed token, a leak),\n"
    "2 on a usage error.\n";

namespace {

struct DumpOptions {
    std::string file;
    std::string readerPath; // empty: the default
    std::optional<std::string> formatText;
    bool askSummary = true;
};

DumpOptions ParseArguments(const std::vector<std::string> &args, bool &help)
{
    DumpOptions options;
    bool haveFile = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &word = args[i];
        auto value = [&](const std::string &name) -> std::string {
            const std::string prefix = name + "=";
            if (word.compare(0, prefix.size(), prefix) == 0)
                return word.substr(prefix.size());
            if (i + 1 >= args.size())
                throw UsageError{"dump: option " + name + " needs a value", "oa2 dump --help"};
            return args[++i];
        };
        auto is = [&](const std::string &name) { return word == name || word.rfind(name + "=", 0) == 0; };
        if (!optionsEnded && word.size() > 1 && word[0] == '-') {
            if (word == "--") {
                optionsEnded = true;
            } else if (word == "-h" || word == "--help") {
                help = true;
                return options;
            } else if (is("--reader")) {
                options.readerPath = value("--reader");
            } else if (is("--format")) {
                options.formatText = value("--format");
            } else if (word == "--no-summary") {
                options.askSummary = false;
            } else {
                throw UsageError{"dump: unknown option '" + word + "'", "oa2 dump --help"};
            }
            continue;
        }
        if (haveFile)
            throw UsageError{"dump: one FILE only, got '" + options.file + "' and '" + word + "'", "oa2 dump --help"};
        options.file = word;
        haveFile = true;
    }
    if (!haveFile)
        throw UsageError{"dump: no FILE given", "oa2 dump --help"};
    return options;
}

std::vector<uint8_t> ReadStandardInput()
{
    std::vector<uint8_t> bytes;
    uint8_t chunk[64 * 1024];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    if (std::ferror(stdin))
        throw std::runtime_error(std::string("standard input: cannot read: ") + std::strerror(errno));
    return bytes;
}

std::string Hex6(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", value);
    return text;
}

void PrintSummary(const host::SummaryTexts &summary)
{
    std::cout << "summary: result " << summary.result << ", release result " << summary.releaseResult << "\n"
              << "  header text      " << host::QuoteText(summary.headerText) << "\n"
              << "  summary text 80  " << host::QuoteText(summary.summaryText80) << "\n"
              << "  summary text 30  " << host::QuoteText(summary.summaryText30) << "\n";
}

void PrintShadings(const std::vector<ShadingRecord> &shadings)
{
    for (std::size_t i = 0; i < shadings.size(); ++i) {
        const ShadingRecord &s = shadings[i];
        std::cout << "shading " << i + 1 << ": pattern " << s.pattern << ", level " << s.level << ", foreground "
                  << Hex6(s.foreground) << ", background " << Hex6(s.background) << "\n";
    }
}

} // namespace

int RunDump(const std::vector<std::string> &args)
{
    bool help = false;
    const DumpOptions options = ParseArguments(args, help);
    if (help) {
        std::cout << kDumpHelp;
        return ExitOk;
    }
    const std::string name = options.file == "-" ? "standard input" : options.file;
    auto complain = [&](const std::string &what) { std::cerr << "oa2: " << name << ": " << what << "\n"; };

    std::unique_ptr<host::FileStream> file;
    std::unique_ptr<host::MemoryStream> memory;
    InputStream *stream;
    if (options.file == "-") {
        memory = std::make_unique<host::MemoryStream>(ReadStandardInput());
        stream = memory->Stream();
    } else {
        std::string error;
        file = host::FileStream::Open(options.file, error);
        if (!file) {
            complain("cannot open: " + error);
            return ExitFailure;
        }
        stream = file->Stream();
    }

    std::string error;
    const std::unique_ptr<host::ReaderLibrary> library = host::ReaderLibrary::Open(options.readerPath, error);
    if (!library) {
        complain(error);
        return ExitFailure;
    }

    std::optional<host::DecodeError> malformed;
    host::RunOptions run;
    run.formatText = options.formatText ? *options.formatText : host::PickFormatText(stream);
    run.askSummary = options.askSummary;
    run.onFill = [&](const host::FillCall &call, const uint8_t *bytes, std::size_t size) {
        std::cout << host::FormatFillCall(call) << "\n";
        host::DecodeResult decoded = host::DecodeTokens(bytes, size, call.offset);
        for (const host::Token &token : decoded.tokens)
            std::cout << host::FormatToken(token) << "\n";
        malformed = std::move(decoded.error);
        return !malformed;
    };

    std::cout << "file: " << name << "\nformat text: \"" << *run.formatText << "\"\n";
    const host::RunResult result = host::RunDocument(*library, stream, run);

    if (!result.ok() && !result.fills.empty() && result.error == host::RunError::FillFailed)
        std::cout << host::FormatFillCall(result.fills.back()) << "\n";
    std::cout << "--- end: " << result.fillCalls << " fill call" << (result.fillCalls == 1 ? "" : "s") << ", "
              << result.outputBytes << " bytes, " << (result.complete ? "complete" : "incomplete") << "\n";
    if (result.summary)
        PrintSummary(*result.summary);
    PrintShadings(result.shadings);
    std::cout.flush();

    bool failed = false;
    if (malformed) {
        complain("malformed token at " + host::FormatDecodeError(*malformed));
        failed = true;
    }
    if (!result.ok()) {
        complain(result.message);
        failed = true;
    }
    for (const host::LibraryRequest &request : result.libraryRequests)
        if (!request.loaded)
            complain("library '" + request.name + "' not loaded: " + request.detail);
    if (result.summary)
        for (const std::string &problem : result.summary->problems)
            complain("summary: " + problem);
    for (const std::string &warning : result.warnings)
        complain("warning: " + warning);
    for (const std::string &fault : result.hostFaults) {
        complain("host fault: " + fault);
        failed = true;
    }
    if (result.liveBlocks != 0) {
        complain("the reader left " + std::to_string(result.liveBlocks) + " blocks (" +
                 std::to_string(result.liveBytes) + " bytes) unreleased");
        failed = true;
    }
    if (!std::cout) {
        std::cerr << "oa2: cannot write the output\n";
        failed = true;
    }
    return failed ? ExitFailure : ExitOk;
}

} // namespace oa2::cli
