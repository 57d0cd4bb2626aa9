// SPDX-License-Identifier: Apache-2.0
// `oa2 serve`: the command line of the server in serve/, which it runs.
#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/OutputFile.h"
#include "cli/ReaderSetup.h"

#include "serve/Server.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace oa2::cli {

namespace {

// Turns the command line into the server's settings and runs the server until it returns. Values
// pass through a few checkers that either give a number within bounds or throw a usage error
// quoting the bad text; an option that is not given leaves the default in serve::Settings. Only
// when all values have been accepted is the reader plug-in loaded and lent to serve::Run. Failures
// of the server are then rethrown as the command line's own failure types.
const char *const kServeHelp =
    "Usage: oa2 serve [OPTION]...\n"
    "Answer HTTP requests for conversions in the shape of Apache Tika server's\n"
    "endpoints: PUT a document to /tika (text; HTML with Accept: text/html;\n"
    "XHTML with text/xml), /meta (its metadata as CSV, or JSON), /rmeta,\n"
    "/rmeta/text and /rmeta/xml (both at once), /detect/stream (its media\n"
    "type), /oa2/json or /oa2/pandoc; GET /version. Bodies may come gzipped.\n"
    "Documents are read in memory and never written to disk. The server has no\n"
    "authentication and fetches nothing itself.\n"
    "\n"
    "      --listen=ADDR:PORT     the address to listen on (default 127.0.0.1:9998;\n"
    "                             IPv6 as [::1]:PORT; port 0 picks a free one); one\n"
    "                             beyond the loopback is warned about\n"
    "      --threads=N            conversions at once (default: the processors the\n"
    "                             server may run on)\n"
    "      --max-bytes=SIZE       the largest document accepted, in bytes or with K,\n"
    "                             M or G (powers of 1024; default 256M)\n"
    "      --max-memory=SIZE      the documents held at once, each its body and\n"
    "                             twice that for its answer (default 4 x\n"
    "                             max-bytes); past it, 503\n"
    "      --timeout=SECONDS      the longest a body may take to arrive, and an\n"
    "                             answer to be sent (default 60)\n"
    "      --request-head-timeout=SECONDS\n"
    "                             the longest a request's head may take (default 10)\n"
    "      --idle-timeout=SECONDS how long a kept-alive connection may wait for its\n"
    "                             next request (default 2)\n"
    "      --min-rate=SIZE        the slowest a body may come, in bytes a second,\n"
    "                             once --min-rate-after has passed (default 1K;\n"
    "                             0: any rate)\n"
    "      --min-rate-after=SECONDS\n"
    "                             how long into a body before that (default 10)\n"
    "      --max-connections=N    connections open at once (default 4096)\n"
    "      --max-per-client=N     connections open at once from one address\n"
    "                             (default 256); a connection past either cap is\n"
    "                             closed at once\n"
    "      --reader=PATH          the reader plug-in to load\n"
    "  -h, --help                 display this help and exit\n"
    "\n"
    "Requests wait for a worker while the documents held stay within\n"
    "--max-memory; one that does not fit gets 503 with Retry-After at once. A\n"
    "line per request goes to standard error. SIGTERM or SIGINT finishes the\n"
    "requests in flight and exits with 0.\n"
    "\n"
    "Exit status: 0 after a signal, 2 on a usage error, 3 if the address\n"
    "cannot be listened on or the reader plug-in cannot be loaded.\n";

// Does not return, so the checkers below can go on after a call to it as if the value were good.
[[noreturn]] void BadValue(const std::string &what, const std::string &value, const std::string &expected)
{
    ThrowUsage("serve", "invalid " + what + " '" + value + "' (" + expected + ")");
}

// Reads a plain decimal number that must fill the whole text; the callers check the range.
unsigned long long Number(const std::string &text, const std::string &what, const std::string &expected)
{
    char *end = nullptr;
    // strtoull reports overflow through errno but does not clear it on success, so an old error
    // would otherwise make a good number look bad.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // strtoull would take leading blanks and a sign, and turn "-1" into the largest value, so the
    // first character has to be a digit. The test of end refuses trailing text such as "12x".
    if (text.empty() || text[0] < '0' || text[0] > '9' || errno != 0 || *end != '\0')
        BadValue(what, text, expected);
    return value;
}

// A number within [low, high], or a usage error naming what it is.
unsigned long long Bounded(const std::string &text, const std::string &what, unsigned long long low,
                           unsigned long long high, const std::string &unit = "")
{
    // The range is put into words first, so that text that is no number and a number out of range
    // give the same message, such as "1 to 1024".
    const std::string expected = std::to_string(low) + " to " + std::to_string(high) + unit;
    const unsigned long long value = Number(text, what, expected);
    if (value < low || value > high)
        BadValue(what, text, expected);
    return value;
}

// A size in bytes, or with K, M or G (powers of 1024), within [low, high].
uint64_t ParseSize(const std::string &text, const std::string &what, uint64_t low, uint64_t high, const char *range)
{
    const char *const expected = "a number of bytes, or with K, M or G";
    std::string digits = text;
    // The unit is kept as a shift: K is 10 bits, M 20 and G 30, and 0 means that the text has no
    // unit and is parsed whole.
    unsigned shift = 0;
    if (!digits.empty()) {
        // The cast matters because toupper is undefined for a negative char, which a byte beyond
        // ASCII may be.
        const char unit = char(std::toupper(static_cast<unsigned char>(digits.back())));
        shift = unit == 'K' ? 10 : unit == 'M' ? 20 : unit == 'G' ? 30 : 0;
        if (shift)
            digits.pop_back();
    }
    // A unit alone, such as "K", leaves no digits and is refused here.
    const unsigned long long value = Number(digits, what, expected);
    // The limit is shifted down rather than the value up, so that a huge number cannot overflow
    // before it is compared. With a high of 4294967295, "4G" compares 4 with 3 and is refused,
    // while "3G" passes and gives 3221225472. The second shift is reached only once the value is
    // known to fit.
    if (value > (high >> shift) || (value << shift) < low)
        BadValue(what, text, range);
    return uint64_t(value << shift);
}

// Fills in host and port from one text. The brackets round an IPv6 address are dropped from the
// host that is stored.
void ParseListen(const std::string &text, serve::Settings &settings)
{
    const char *const expected = "ADDR:PORT, or [IPv6]:PORT";
    // The last colon parts address from port, since an IPv6 address holds colons itself:
    // "[::1]:9998" splits into "[::1]" and "9998". A text that begins with its only colon has no
    // address and is refused.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        BadValue("address", text, expected);
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        // Fewer than three characters would mean empty brackets or a lone one.
        if (host.size() < 3 || host.back() != ']')
            BadValue("address", text, expected);
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        // Without brackets, "::1:80" could be an address with a port or an address alone, so it is
        // refused rather than guessed at.
        BadValue("address", text, expected);
    }
    settings.host = host;
    settings.port = int(Bounded(text.substr(colon + 1), "port", 0, 65535));
}

} // namespace

int RunServe(const std::vector<std::string> &args)
{
    const ParsedArguments parsed = ParseArguments("serve", args,
                                                  {{"listen", 0, true},
                                                   {"threads", 0, true},
                                                   {"max-bytes", 0, true},
                                                   {"max-memory", 0, true},
                                                   {"timeout", 0, true},
                                                   {"request-head-timeout", 0, true},
                                                   {"idle-timeout", 0, true},
                                                   {"min-rate", 0, true},
                                                   {"min-rate-after", 0, true},
                                                   {"max-connections", 0, true},
                                                   {"max-per-client", 0, true},
                                                   {"reader", 0, true}});
    if (parsed.help) {
        WriteStandardOutput(kServeHelp);
        return ExitOk;
    }
    if (!parsed.operands.empty())
        ThrowUsage("serve", "no FILE is taken; documents come in requests");
    serve::Settings settings;
    // Shared by the options that take a time: name finds the option, and what names it in the
    // message. Zero is refused, and the longest is 86400 seconds, one day.
    const auto seconds = [&parsed](const char *name, const char *what) {
        return long(Bounded(parsed.Value(name), what, 1, 86400, " seconds"));
    };
    if (parsed.Has("listen"))
        ParseListen(parsed.Value("listen"), settings);
    if (parsed.Has("threads"))
        settings.threads = std::size_t(Bounded(parsed.Value("threads"), "number of threads", 1, 1024));
    // The upper bound is the largest 32-bit number, so "4G" is one byte too many.
    if (parsed.Has("max-bytes"))
        settings.maxBytes =
            std::size_t(ParseSize(parsed.Value("max-bytes"), "size", 1, std::numeric_limits<uint32_t>::max(),
                                  "1 to 4294967295 bytes, the most a stream addresses"));
    // Has to come after --max-bytes, whose value is the lower bound here: with --max-bytes=64M, a
    // budget of 32M is refused. The order of the options on the command line does not matter, as
    // they are all parsed by now.
    if (parsed.Has("max-memory")) {
        settings.maxMemory = ParseSize(parsed.Value("max-memory"), "memory budget", settings.maxBytes,
                                       uint64_t(1) << 50, "at least max-bytes");
    }
    if (parsed.Has("timeout"))
        settings.timeoutSeconds = seconds("timeout", "timeout");
    if (parsed.Has("request-head-timeout"))
        settings.headSeconds = seconds("request-head-timeout", "head timeout");
    if (parsed.Has("idle-timeout"))
        settings.idleSeconds = seconds("idle-timeout", "idle timeout");
    // Unlike the other sizes this one may be 0, which turns the limit off.
    if (parsed.Has("min-rate"))
        settings.minRate = ParseSize(parsed.Value("min-rate"), "rate", 0, uint64_t(1) << 40, "bytes a second");
    if (parsed.Has("min-rate-after"))
        settings.rateGraceSeconds = seconds("min-rate-after", "rate's grace");
    if (parsed.Has("max-connections"))
        settings.maxConnections = std::size_t(Bounded(parsed.Value("max-connections"), "connections", 1, 1000000));
    if (parsed.Has("max-per-client"))
        settings.maxPerClient = std::size_t(Bounded(parsed.Value("max-per-client"), "connections", 1, 1000000));

    // Loaded only after the settings are checked, so a usage error is reported without waiting for
    // the plug-in. Being a local, it keeps the library and the probe alive until Run has returned.
    const ReaderSetup reader(parsed.Value("reader"));
    // The server has its own exception types. They become the ones that ReaderSetup throws too,
    // with a shortage of memory kept apart from other failures to start a thread.
    try {
        serve::Run(settings, serve::Reader{reader.Library(), reader.Probe()});
    } catch (const serve::ListenFailure &failure) {
        throw IoFailure{failure.address, failure.detail};
    } catch (const serve::ThreadFailure &failure) {
        if (failure.memory)
            throw MemoryFailure{"serve", failure.detail};
        throw IoFailure{"serve", failure.detail};
    }
    // A stop by signal is the normal end of a server, so the status is not 128 + the signal as
    // InterruptStatus would give.
    return ExitOk;
}

} // namespace oa2::cli
