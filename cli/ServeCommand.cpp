// SPDX-License-Identifier: Apache-2.0
// `oa2 serve`: the conversions over HTTP, answering the requests that
// Apache Tika server's clients send. Each document is read from memory on a
// worker thread of a bounded pool, with a reader context of its own, and
// nothing is written to disk.
#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/Messages.h"
#include "cli/OutputFile.h"
#include "cli/ReaderSetup.h"
#include "cli/WorkerPool.h"

#include "convert/DocumentConverter.h"
#include "host/MemoryStream.h"
#include "output/DocumentInfo.h"
#include "output/FlatMetadata.h"
#include "output/JsonStream.h"
#include "output/OutputFormat.h"
#include "output/Sha256.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include <malloc.h>
#include <pthread.h>
#include <sys/socket.h>

namespace oa2::cli {

namespace {

const char *const kServeHelp =
    "Usage: oa2 serve [OPTION]...\n"
    "Answer HTTP requests for conversions in the shape of Apache Tika server's\n"
    "endpoints: PUT a document to /tika (text, or HTML with Accept: text/html),\n"
    "/meta (its metadata as JSON), /rmeta and /rmeta/text (both at once),\n"
    "/detect/stream (its media type), /oa2/json or /oa2/pandoc; GET /version.\n"
    "Documents are read in memory and never written to disk. The server has no\n"
    "authentication and fetches nothing itself.\n"
    "\n"
    "      --listen=ADDR:PORT  the address to listen on (default 127.0.0.1:9998;\n"
    "                          IPv6 as [::1]:PORT; port 0 picks a free one); one\n"
    "                          beyond the loopback is warned about\n"
    "      --threads=N         conversions at once (default: the processors)\n"
    "      --max-bytes=SIZE    the largest document accepted, in bytes or with K,\n"
    "                          M or G (powers of 1024; default 256M)\n"
    "      --timeout=SECONDS   the longest a request may take to arrive (default 60)\n"
    "      --reader=PATH       the reader plug-in to load\n"
    "  -h, --help              display this help and exit\n"
    "\n"
    "Up to 16 more documents wait for a thread; one more gets 503 at once. The\n"
    "memory for documents is at most (threads + 16) x max-bytes. A line per\n"
    "request goes to standard error. SIGTERM or SIGINT finishes the requests\n"
    "in flight and exits with 0.\n"
    "\n"
    "Exit status: 0 after a signal, 2 on a usage error, 3 if the address\n"
    "cannot be listened on or the reader plug-in cannot be loaded.\n";

// Documents that may wait for a thread besides those being converted.
constexpr std::size_t kQueueLength = 16;
// How long a kept-alive connection may stay idle between requests.
constexpr time_t kIdleSeconds = 2;
// A request that moved more bytes than this gives its memory back.
constexpr uint64_t kTrimBytes = uint64_t(1) << 20;
// How much of a body that is not kept (past --max-bytes, or of a refused
// request) is read and dropped, at most, and for how long.
constexpr uint64_t kDrainBytes = uint64_t(16) << 20;
constexpr std::chrono::seconds kDrainTime{2};
// The answer when every place is taken.
const char *const kAllBusy = "oa2 serve: every worker is busy and the queue is full; try again\n";
// How soon to try again after a 503.
const char *const kRetryAfter = "1";
// Set to 1 by the server's own tests (tests/serve), never otherwise: the
// server then tells on standard error what a test waits for instead of a
// time, "oa2 serve: test: N of M places taken" each time that changes and
// "oa2 serve: test: stopped listening" once a signal has closed the
// listening socket; and every wait on a client (a read or a write, an
// idle connection, the rest of a refused body) lasts as long as --timeout,
// so that a client a test holds still is let go when the test says, not
// by a shorter clock of the server's.
const char *const kTestingVariable = "OA2_SERVE_TESTING";

struct ServeSettings {
    std::string host = "127.0.0.1";
    int port = 9998;
    std::size_t threads = 1;
    std::size_t maxBytes = std::size_t(256) << 20;
    long timeoutSeconds = 60;
    long readSeconds = 10; // the longest wait for one read or write
    time_t idleSeconds = kIdleSeconds;
    std::chrono::seconds drainTime = kDrainTime;
    bool testing = false; // kTestingVariable is set
};

[[noreturn]] void BadValue(const std::string &what, const std::string &value, const std::string &expected)
{
    ThrowUsage("serve", "invalid " + what + " '" + value + "' (" + expected + ")");
}

unsigned long long Number(const std::string &text, const std::string &what, const std::string &expected)
{
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] < '0' || text[0] > '9' || errno != 0 || *end != '\0')
        BadValue(what, text, expected);
    return value;
}

std::size_t ParseSize(const std::string &text)
{
    const char *const expected = "a number of bytes, or with K, M or G";
    std::string digits = text;
    unsigned shift = 0;
    if (!digits.empty()) {
        const char unit = char(std::toupper(static_cast<unsigned char>(digits.back())));
        shift = unit == 'K' ? 10 : unit == 'M' ? 20 : unit == 'G' ? 30 : 0;
        if (shift)
            digits.pop_back();
    }
    const unsigned long long value = Number(digits, "size", expected);
    if (value == 0 || value > (std::numeric_limits<uint32_t>::max() >> shift))
        BadValue("size", text, "1 to 4294967295 bytes, the most a stream addresses");
    return std::size_t(value << shift);
}

void ParseListen(const std::string &text, ServeSettings &settings)
{
    const char *const expected = "ADDR:PORT, or [IPv6]:PORT";
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        BadValue("address", text, expected);
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']')
            BadValue("address", text, expected);
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        BadValue("address", text, expected);
    }
    const unsigned long long port = Number(text.substr(colon + 1), "port", "0 to 65535");
    if (port > 65535)
        BadValue("port", text.substr(colon + 1), "0 to 65535");
    settings.host = host;
    settings.port = int(port);
}

bool IsLoopback(const std::string &host)
{
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// What the request line and the log line name of a request, made safe.
std::string Shown(const std::string &text)
{
    return text.empty() ? "-" : Printable(text.substr(0, 200));
}

// The time and body bytes of the request its connection thread serves,
// for the log line.
struct RequestClock {
    std::chrono::steady_clock::time_point start{};
    uint64_t bytesIn = 0;
};
thread_local RequestClock requestClock;

std::mutex logMutex;

void Log(const std::string &line)
{
    const std::lock_guard<std::mutex> lock(logMutex);
    std::cerr << line << std::flush;
}

void LogPlacesTaken(std::size_t taken, std::size_t places)
{
    Log("oa2 serve: test: " + std::to_string(taken) + " of " + std::to_string(places) + " places taken\n");
}

void LogRequest(const httplib::Request &request, const httplib::Response &response)
{
    using namespace std::chrono;
    const bool timed = requestClock.start != steady_clock::time_point{};
    const long long ms = timed ? duration_cast<milliseconds>(steady_clock::now() - requestClock.start).count() : 0;
    const std::string line = "oa2 serve: " + Shown(request.remote_addr) + " " + Shown(request.method) + " " +
                             Shown(request.path) + " " + std::to_string(response.status) + " in " +
                             std::to_string(requestClock.bytesIn) + " out " + std::to_string(response.body.size()) +
                             " bytes " + std::to_string(ms) + " ms\n";
    const bool large = requestClock.bytesIn + response.body.size() > kTrimBytes;
    requestClock = RequestClock{};
    Log(line);
    // The C library keeps what a large document freed in the arena of its
    // thread, one of many; it goes back to the system here.
    if (large)
        malloc_trim(0);
}

// The body is moved in: a document's output is held once.
void Answer(httplib::Response &response, int status, std::string body, const char *type = "text/plain; charset=UTF-8")
{
    response.status = status;
    response.body = std::move(body);
    response.set_header("Content-Type", type);
}

// An answer after which the rest of the body, unread, must not be taken
// for the next request.
void AnswerAndClose(httplib::Response &response, int status, const std::string &body)
{
    Answer(response, status, body);
    response.set_header("Connection", "close");
}

void Busy(httplib::Response &response, const std::string &why)
{
    AnswerAndClose(response, 503, why);
    response.set_header("Retry-After", kRetryAfter);
}

// Refuses a request whose body is not wanted. What the client sends of it
// is read and dropped for a little while, so that a client that sends it
// all reads the answer on a sound connection instead of meeting a reset
// when the connection is closed on unread bytes. A request with neither
// Content-Length nor Transfer-Encoding has no body (RFC 9112, 6.3), which
// cpp-httplib would wait for until the client closed or the read timed
// out.
void Refuse(const httplib::Request &request, httplib::Response &response, const httplib::ContentReader *read,
            std::chrono::seconds drainTime, int status, const std::string &why)
{
    bool whole = read && !request.has_header("Content-Length") && !request.has_header("Transfer-Encoding");
    if (read && !whole &&
        std::strtoull(request.get_header_value("Content-Length").c_str(), nullptr, 10) <= kDrainBytes) {
        const auto until = std::chrono::steady_clock::now() + drainTime;
        uint64_t dropped = 0;
        whole = (*read)([&](const char *, std::size_t size) {
            requestClock.bytesIn += size;
            dropped += size;
            return dropped <= kDrainBytes && std::chrono::steady_clock::now() < until;
        });
    }
    if (whole)
        Answer(response, status, why);
    else
        AnswerAndClose(response, status, why);
    if (status == 503)
        response.set_header("Retry-After", kRetryAfter);
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A %XX-encoded text decoded; bytes that do not form an escape stay.
std::string PercentDecoded(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The value of parameter key in a header's "; key=value" list, quoted or
// not, or nothing.
std::optional<std::string> HeaderParameter(const std::string &header, const std::string &key)
{
    std::size_t at = header.find(';');
    while (at != std::string::npos) {
        std::size_t start = at + 1;
        while (start < header.size() && header[start] == ' ')
            ++start;
        const std::size_t equals = header.find('=', start);
        if (equals == std::string::npos)
            return std::nullopt;
        std::string name = header.substr(start, equals - start);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        std::size_t value = equals + 1;
        while (value < header.size() && header[value] == ' ')
            ++value;
        std::string text;
        std::size_t end = value;
        if (value < header.size() && header[value] == '"') {
            for (end = value + 1; end < header.size() && header[end] != '"'; ++end) {
                if (header[end] == '\\' && end + 1 < header.size())
                    ++end;
                text += header[end];
            }
            end = header.find(';', end);
        } else {
            end = header.find(';', value);
            text = header.substr(value, end == std::string::npos ? std::string::npos : end - value);
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
        }
        if (Lower(name) == key)
            return text;
        at = end;
    }
    return std::nullopt;
}

// The file name of a Content-Disposition header ("attachment;
// filename=x.oa2", filename="x.oa2" or filename*=UTF-8''%E6%96%87.oa2,
// which wins), without a folder; empty when there is none.
std::string DispositionName(const std::string &header)
{
    std::string name;
    if (const auto extended = HeaderParameter(header, "filename*")) {
        const std::size_t quote = extended->find("''");
        if (quote != std::string::npos && Lower(extended->substr(0, quote)) == "utf-8")
            name = PercentDecoded(extended->substr(quote + 2));
    }
    if (name.empty())
        name = HeaderParameter(header, "filename").value_or("");
    // A folder in the name is the client's, not the server's business.
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A document request: its name, its options, and its body once read.
struct Upload {
    std::string name = "-"; // as messages and writers call it
    bool named = false;     // a Content-Disposition gave the name
    bool salvage = false;
    // Grown by hand, never past --max-bytes: a string's own growth could
    // take twice the size.
    std::vector<char> body;
};

class Service {
public:
    Service(const ServeSettings &settings, const ReaderSetup &reader)
        : settings_(settings), reader_(reader),
          pool_(settings.threads, kQueueLength, settings.testing ? WorkerPool::Watcher(LogPlacesTaken) : nullptr)
    {
    }

    std::chrono::seconds DrainTime() const { return settings_.drainTime; }

    // The answer to "Expect: 100-continue": 100, or the status that the
    // body would get anyway, so that the client need not send it.
    int Expect(const httplib::Request &request, httplib::Response &response) const
    {
        if (request.method != "PUT")
            return 100;
        const std::string encoding = Lower(request.get_header_value("Content-Encoding"));
        int status = 100;
        if (!encoding.empty() && encoding != "identity")
            status = 415;
        else if (std::strtoull(request.get_header_value("Content-Length").c_str(), nullptr, 10) > settings_.maxBytes)
            status = 413;
        else if (pool_.Full())
            status = 503;
        if (status != 100)
            Refuse(request, response, nullptr, settings_.drainTime, status,
                   status == 415   ? "oa2 serve: Content-Encoding " + Shown(encoding) + " is not accepted\n"
                   : status == 413 ? TooLarge()
                                   : std::string(kAllBusy));
        return status;
    }

    std::string TooLarge() const
    {
        return "oa2 serve: the document is larger than " + std::to_string(settings_.maxBytes) + " bytes\n";
    }

    // The request's head is checked and its body read into upload, within
    // the limits; false when the answer is already in response. place is
    // taken for the body first.
    bool Receive(const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &read,
                 WorkerPool::Place &place, Upload &upload) const
    {
        const std::string encoding = Lower(request.get_header_value("Content-Encoding"));
        if (!encoding.empty() && encoding != "identity") {
            Refuse(request, response, &read, settings_.drainTime, 415,
                   "oa2 serve: Content-Encoding " + Shown(encoding) + " is not accepted; send the document as it is\n");
            return false;
        }
        if (request.has_param("salvage")) {
            const std::string value = request.get_param_value("salvage");
            if (value != "1" && value != "0" && value != "true" && value != "false") {
                Refuse(request, response, &read, settings_.drainTime, 400,
                       "oa2 serve: salvage takes 1 or 0, not '" + Shown(value) + "'\n");
                return false;
            }
            upload.salvage = value == "1" || value == "true";
        }
        const std::string name = DispositionName(request.get_header_value("Content-Disposition"));
        if (!name.empty()) {
            upload.name = name;
            upload.named = true;
        }
        const std::string tooLarge = TooLarge();
        std::size_t announced = 0;
        if (request.has_header("Content-Length")) {
            const std::string length = request.get_header_value("Content-Length");
            char *end = nullptr;
            const unsigned long long value = std::strtoull(length.c_str(), &end, 10);
            if (length.empty() || *end != '\0' || length[0] == '-') {
                AnswerAndClose(response, 400, "oa2 serve: a malformed Content-Length\n");
                return false;
            }
            if (value > settings_.maxBytes) {
                Refuse(request, response, &read, settings_.drainTime, 413, tooLarge);
                return false;
            }
            announced = std::size_t(value);
        }
        place = pool_.TryTake();
        if (!place) {
            Refuse(request, response, &read, settings_.drainTime, 503, kAllBusy);
            return false;
        }
        upload.body.reserve(announced);
        const auto deadline = requestClock.start + std::chrono::seconds(settings_.timeoutSeconds);
        bool over = false;
        bool late = false;
        auto arrived = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point drainUntil;
        uint64_t drained = 0;
        const bool whole = read([&](const char *data, std::size_t size) {
            arrived = std::chrono::steady_clock::now();
            requestClock.bytesIn += size;
            // Past the limit the rest is read and dropped for a little
            // while: a body that ends then leaves the connection clean, so
            // that the client reads the 413 instead of a reset.
            if (over || size > settings_.maxBytes - upload.body.size()) {
                if (!over) {
                    over = true;
                    upload.body = std::vector<char>();
                    drainUntil = std::min(deadline, arrived + settings_.drainTime);
                }
                drained += size;
                return drained <= kDrainBytes && arrived < drainUntil;
            }
            if (arrived > deadline) {
                late = true;
                return false;
            }
            const std::size_t needed = upload.body.size() + size;
            if (needed > upload.body.capacity())
                upload.body.reserve(std::min(settings_.maxBytes, std::max(needed, 2 * upload.body.capacity())));
            upload.body.insert(upload.body.end(), data, data + size);
            return true;
        });
        if (whole && !over && !late)
            return true;
        // A read that failed at once met a malformed body or a client
        // that went away; one after the read timeout, a client that
        // stopped sending.
        const bool stalled = std::chrono::steady_clock::now() - arrived >=
                             std::chrono::seconds(settings_.readSeconds) - std::chrono::milliseconds(100);
        if (over && whole)
            Answer(response, 413, tooLarge); // read to its end: the connection stays sound
        else if (over)
            AnswerAndClose(response, 413, tooLarge);
        else if (late || stalled)
            AnswerAndClose(response, 408, "oa2 serve: the document did not arrive in time\n");
        else
            AnswerAndClose(response, 400, "oa2 serve: the body could not be read as HTTP sends it\n");
        return false;
    }

    // Converts upload in format, or describes it into info when info is
    // given, on a worker.
    struct Outcome {
        host::ConversionResult result;
        std::string output;
    };
    Outcome Convert(WorkerPool::Place &place, const Upload &upload, const host::OutputFormat *format,
                    host::DocumentInfo *info) const
    {
        Outcome outcome;
        place.Run([&] {
            host::MemoryStream stream(reinterpret_cast<const uint8_t *>(upload.body.data()), upload.body.size());
            host::DocumentSource source;
            source.name = upload.name;
            source.size = upload.body.size();
            host::ConvertOptions options;
            options.probe = &reader_.Probe();
            options.salvage = upload.salvage;
            // The line is the one the tool writes for the same output.
            options.salvageHint = host::kSalvageOption;
            if (info) {
                outcome.result = host::DescribeStream(reader_.Library(), stream.Stream(), source, options, *info);
                host::Sha256 hash;
                hash.Update(upload.body.data(), upload.body.size());
                info->sha256 = host::Sha256::Hex(hash.Final());
                return;
            }
            host::StringSink sink;
            const std::unique_ptr<host::DocumentWriter> writer = format->make(sink);
            outcome.result = host::ConvertStream(reader_.Library(), stream.Stream(), source, *writer, options);
            outcome.output = sink.Take();
        });
        return outcome;
    }

    // The answer to a conversion that did not give the whole document:
    // false when it did, or when a salvage gave what it could, which
    // damage then names.
    static bool Refused(const Upload &upload, const host::ConversionResult &result, bool described,
                        httplib::Response &response)
    {
        if (result.ok())
            return false;
        const host::FailureReason reason = result.failure.reason;
        if (upload.salvage && reason == host::FailureReason::Damaged && (result.salvaged || described)) {
            std::string damage = result.damage ? result.damage->words : host::DescribeFailure(result.failure);
            std::replace_if(
                damage.begin(), damage.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
            response.set_header("X-OA2-Damage", damage);
            return false;
        }
        const std::string line = FailureLine(upload.name, result.failure) + "\n";
        if (reason == host::FailureReason::OutOfMemory)
            Busy(response, line);
        else
            Answer(response, reason == host::FailureReason::IoError ? 500 : 422, line);
        return true;
    }

    // The flat metadata of a described document (docs/python.md's "Metadata
    // keys"): a document without a name has no file member.
    static host::MetadataPairs Metadata(const Upload &upload, const host::DocumentInfo &info)
    {
        const std::string name = upload.named ? upload.name : std::string();
        return host::FlatMetadata(info, name, name);
    }

    static void WritePairs(host::JsonStream &json, const host::MetadataPairs &pairs)
    {
        for (const auto &[key, value] : pairs)
            json.Key(key).String(value);
    }

    // PUT of a document converted by the format of that name, answered
    // with the format's media type.
    void Document(const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &read,
                  const char *formatName) const
    {
        WorkerPool::Place place;
        Upload upload;
        if (!Receive(request, response, read, place, upload))
            return;
        const host::OutputFormat *format = host::FindOutputFormat(formatName);
        Outcome outcome = Convert(place, upload, format, nullptr);
        if (!Refused(upload, outcome.result, false, response))
            Answer(response, 200, std::move(outcome.output), format->mediaType);
    }

    // PUT /tika: the text, or the HTML page when the client accepts that
    // and not text first.
    void Tika(const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &read) const
    {
        const std::string accept = Lower(request.get_header_value("Accept"));
        const char *format = accept.empty() ? "text" : nullptr;
        std::size_t at = 0;
        while (!format && at <= accept.size()) {
            std::size_t end = accept.find(',', at);
            if (end == std::string::npos)
                end = accept.size();
            std::string range = accept.substr(at, end - at);
            range = range.substr(0, range.find(';'));
            range.erase(std::remove(range.begin(), range.end(), ' '), range.end());
            if (range == "text/plain" || range == "text/*" || range == "*/*")
                format = "text";
            else if (range == "text/html" || range == "application/xhtml+xml")
                format = "html";
            at = end + 1;
        }
        if (!format) {
            Refuse(request, response, &read, settings_.drainTime, 406,
                   "oa2 serve: /tika answers text/plain or text/html\n");
            return;
        }
        Document(request, response, read, format);
    }

    // PUT /meta, and /rmeta with the content of the format named (null:
    // none).
    void Meta(const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &read,
              bool recursive, const char *contentFormat) const
    {
        WorkerPool::Place place;
        Upload upload;
        if (!Receive(request, response, read, place, upload))
            return;
        host::DocumentInfo info;
        const Outcome described = Convert(place, upload, nullptr, &info);
        const bool intact = described.result.failure.reason == host::FailureReason::Damaged;
        if (Refused(upload, described.result, intact, response))
            return;
        Outcome content;
        if (contentFormat) {
            content = Convert(place, upload, host::FindOutputFormat(contentFormat), nullptr);
            if (Refused(upload, content.result, false, response))
                return;
        }
        host::StringSink sink;
        host::JsonStream json(sink);
        if (recursive)
            json.BeginArray();
        json.BeginObject(host::JsonStream::Shape::Lines);
        WritePairs(json, Metadata(upload, info));
        if (contentFormat)
            json.Key("X-TIKA:content").String(content.output);
        json.EndObject();
        if (recursive)
            json.EndArray();
        json.Finish();
        sink.Write("\n", 1);
        Answer(response, 200, sink.Take(), "application/json");
    }

    // PUT /detect/stream: the media type the bytes show, as Tika server
    // gives it: application/octet-stream when they are not OASYS.
    void Detect(const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &read) const
    {
        WorkerPool::Place place;
        Upload upload;
        if (!Receive(request, response, read, place, upload))
            return;
        host::MemoryStream stream(reinterpret_cast<const uint8_t *>(upload.body.data()), upload.body.size());
        const host::Layout layout = host::LayoutOf(stream.Stream());
        const char *type = host::MimeTypeOf(layout, upload.named ? upload.name : std::string());
        const host::StreamListState list = layout == host::Layout::Compound ? reader_.Probe().Check(stream.Stream())
                                                                            : host::StreamListState::Unchecked;
        // A look that went without memory tells nothing of the bytes: try again.
        if (list == host::StreamListState::OutOfMemory)
            return Busy(response, FailureLine(upload.name,
                                              {host::FailureReason::OutOfMemory, reader_.Probe().OutOfMemoryDetail()}) +
                                      "\n");
        if (list == host::StreamListState::Missing)
            type = nullptr;
        Answer(response, 200, type ? type : "application/octet-stream");
    }

private:
    const ServeSettings &settings_;
    const ReaderSetup &reader_;
    mutable WorkerPool pool_;

public:
    const WorkerPool &Pool() const { return pool_; }
};

const char *const kIndexPage =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>oa2 serve</title></head><body>\n"
    "<h1>oa2 serve</h1>\n<p>Conversions of OASYS documents, answering Apache Tika server's requests.</p>\n<ul>\n"
    "<li>PUT /tika: the text (Accept: text/plain) or an HTML page (Accept: text/html)</li>\n"
    "<li>PUT /tika/text, PUT /tika/html: the same, by path</li>\n"
    "<li>PUT /meta: the metadata as a JSON object of strings</li>\n"
    "<li>PUT /rmeta, /rmeta/html, /rmeta/text, /rmeta/ignore: a JSON array of one object, the metadata and "
    "X-TIKA:content</li>\n"
    "<li>PUT /detect/stream: the media type</li>\n"
    "<li>PUT /oa2/json: the JSON document model; PUT /oa2/pandoc: pandoc's JSON</li>\n"
    "<li>GET /version, GET /tika</li>\n</ul>\n"
    "<p>A Content-Disposition file name becomes resourceName; ?salvage=1 gives what a damaged document holds "
    "before its damage, with X-OA2-Damage.</p>\n</body></html>\n";

// Every path served and its methods, for 405's Allow.
struct Route {
    const char *path;
    const char *allow;
};
constexpr Route kRoutes[] = {
    {"/", "GET, HEAD"},     {"/version", "GET, HEAD"}, {"/tika", "GET, HEAD, PUT"}, {"/tika/text", "PUT"},
    {"/tika/html", "PUT"},  {"/meta", "PUT"},          {"/rmeta", "PUT"},           {"/rmeta/text", "PUT"},
    {"/rmeta/html", "PUT"}, {"/rmeta/ignore", "PUT"},  {"/detect/stream", "PUT"},   {"/oa2/json", "PUT"},
    {"/oa2/pandoc", "PUT"},
};

void Routes(httplib::Server &server, const Service &service)
{
    using Request = httplib::Request;
    using Response = httplib::Response;
    using Reader = httplib::ContentReader;
    server.Get("/", [](const Request &, Response &response) {
        Answer(response, 200, kIndexPage, "text/html; charset=UTF-8");
    });
    server.Get("/version", [](const Request &, Response &response) { Answer(response, 200, "oa2 " OA2_VERSION "\n"); });
    server.Get("/tika", [](const Request &, Response &response) {
        Answer(response, 200, "This is oa2 serve, answering Tika server's requests for OASYS documents. Please PUT\n");
    });
    server.Put("/tika", [&service](const Request &request, Response &response, const Reader &read) {
        service.Tika(request, response, read);
    });
    const std::pair<const char *, const char *> documents[] = {
        {"/tika/text", "text"}, {"/tika/html", "html"}, {"/oa2/json", "json"}, {"/oa2/pandoc", "pandoc"}};
    for (const auto &[path, format] : documents)
        server.Put(path, [&service, format = format](const Request &request, Response &response, const Reader &read) {
            service.Document(request, response, read, format);
        });
    server.Put("/meta", [&service](const Request &request, Response &response, const Reader &read) {
        service.Meta(request, response, read, false, nullptr);
    });
    const std::pair<const char *, const char *> recursive[] = {
        {"/rmeta", "html"}, {"/rmeta/html", "html"}, {"/rmeta/text", "text"}, {"/rmeta/ignore", nullptr}};
    for (const auto &[path, format] : recursive)
        server.Put(path, [&service, format = format](const Request &request, Response &response, const Reader &read) {
            service.Meta(request, response, read, true, format);
        });
    server.Put("/detect/stream", [&service](const Request &request, Response &response, const Reader &read) {
        service.Detect(request, response, read);
    });
    // A served path asked with another method.
    const std::chrono::seconds drainTime = service.DrainTime();
    for (const Route &route : kRoutes) {
        const std::string allow = route.allow;
        const auto refuseBody = [allow, drainTime](const Request &request, Response &response, const Reader &read) {
            Refuse(request, response, &read, drainTime, 405, "oa2 serve: this path answers " + allow + "\n");
            response.set_header("Allow", allow);
        };
        const auto refuse = [allow, drainTime](const Request &request, Response &response) {
            Refuse(request, response, nullptr, drainTime, 405, "oa2 serve: this path answers " + allow + "\n");
            response.set_header("Allow", allow);
        };
        if (allow.find("GET") == std::string::npos)
            server.Get(route.path, refuse);
        if (allow.find("PUT") == std::string::npos)
            server.Put(route.path, refuseBody);
        server.Post(route.path, refuseBody);
        server.Patch(route.path, refuseBody);
        server.Delete(route.path, refuseBody);
        server.Options(route.path, refuse);
    }
    server.set_error_handler([](const Request &, Response &response) {
        if (response.status == 404)
            Answer(response, 404, "oa2 serve: no such endpoint; GET / lists them\n");
    });
    server.set_exception_handler([](const Request &, Response &response, std::exception_ptr thrown) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::bad_alloc &) {
            Busy(response, "oa2 serve: out of memory; try again\n");
        } catch (...) {
            AnswerAndClose(response, 500, "oa2 serve: the request failed\n");
        }
    });
}

// The server, with a longer queue of connections waiting to be accepted
// than cpp-httplib's 5: a burst of clients past it would wait for their
// handshake to be retried, seconds later.
class ServerSocket : public httplib::Server {
public:
    static constexpr int kBacklog = 128;
    void WidenBacklog() { ::listen(svr_sock_, kBacklog); }
};

// Waits for SIGTERM or SIGINT, blocked in every thread, and stops the
// server; returns when told to.
void WatchSignals(httplib::Server &server, const std::atomic<bool> &done, bool testing)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    const timespec tick = {0, 100 * 1000 * 1000};
    while (!done.load()) {
        if (sigtimedwait(&signals, nullptr, &tick) > 0) {
            server.stop();
            if (testing)
                Log("oa2 serve: test: stopped listening\n");
            return;
        }
    }
}

} // namespace

int RunServe(const std::vector<std::string> &args)
{
    const ParsedArguments parsed = ParseArguments(
        "serve", args,
        {{"listen", 0, true}, {"threads", 0, true}, {"max-bytes", 0, true}, {"timeout", 0, true}, {"reader", 0, true}});
    if (parsed.help) {
        WriteStandardOutput(kServeHelp);
        return ExitOk;
    }
    if (!parsed.operands.empty())
        ThrowUsage("serve", "no FILE is taken; documents come in requests");
    ServeSettings settings;
    settings.threads = std::max(1u, std::thread::hardware_concurrency());
    if (parsed.Has("listen"))
        ParseListen(parsed.Value("listen"), settings);
    if (parsed.Has("threads")) {
        const unsigned long long threads = Number(parsed.Value("threads"), "number of threads", "1 to 1024");
        if (threads < 1 || threads > 1024)
            BadValue("number of threads", parsed.Value("threads"), "1 to 1024");
        settings.threads = std::size_t(threads);
    }
    if (parsed.Has("max-bytes"))
        settings.maxBytes = ParseSize(parsed.Value("max-bytes"));
    if (parsed.Has("timeout")) {
        const unsigned long long seconds = Number(parsed.Value("timeout"), "timeout", "1 to 86400 seconds");
        if (seconds < 1 || seconds > 86400)
            BadValue("timeout", parsed.Value("timeout"), "1 to 86400 seconds");
        settings.timeoutSeconds = long(seconds);
    }
    const char *const testing = std::getenv(kTestingVariable);
    settings.testing = testing && std::string(testing) == "1";
    if (settings.testing) {
        settings.readSeconds = settings.timeoutSeconds;
        settings.idleSeconds = time_t(settings.timeoutSeconds);
        settings.drainTime = std::chrono::seconds(settings.timeoutSeconds);
    } else {
        settings.readSeconds = std::min(settings.readSeconds, settings.timeoutSeconds);
    }

    // The signals go to the watcher alone, so they are blocked before any
    // thread starts; a peer that goes away must not end the process.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Documents' bodies and outputs get memory of their own from the
    // system, given back when they go, instead of the C library raising
    // the threshold after the first and keeping them in its arenas.
    mallopt(M_MMAP_THRESHOLD, int(kTrimBytes));

    const ReaderSetup reader(parsed.Value("reader"));
    const Service service(settings, reader);
    // A conversion thread the system refused: the server runs with those it
    // has, and without one it does not start.
    const WorkerPool &pool = service.Pool();
    if (pool.Threads() == 0) {
        const bool memory = pool.Refused() == std::errc::not_enough_memory;
        Complain(FailureLine("serve", {memory ? host::FailureReason::OutOfMemory : host::FailureReason::IoError,
                                       "cannot start a conversion thread: " + pool.Refused().message()}));
        return ExitIoError;
    }
    if (pool.Threads() < settings.threads)
        std::cerr << "oa2 serve: running with " << pool.Threads() << " of " << settings.threads
                  << " threads: " << pool.Refused().message() << "\n";
    ServerSocket server;
    // Enough connection threads that a request past the workers' places
    // is still read far enough to be refused.
    const std::size_t connections = 2 * (pool.Threads() + kQueueLength);
    server.new_task_queue = [connections] { return new httplib::ThreadPool(connections); };
    server.set_read_timeout(settings.readSeconds);
    server.set_write_timeout(settings.readSeconds);
    server.set_keep_alive_timeout(settings.idleSeconds);
    server.set_keep_alive_max_count(100);
    server.set_payload_max_length(settings.maxBytes);
    // SO_REUSEADDR alone: cpp-httplib's SO_REUSEPORT would let a second
    // server share the port unnoticed.
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_pre_routing_handler([](const httplib::Request &, httplib::Response &) {
        requestClock = RequestClock{std::chrono::steady_clock::now(), 0};
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_logger(LogRequest);
    server.set_expect_100_continue_handler([&service](const httplib::Request &request, httplib::Response &response) {
        return service.Expect(request, response);
    });
    Routes(server, service);

    const std::string shownHost = settings.host.find(':') != std::string::npos ? "[" + settings.host + "]"
                                                                               : settings.host;
    if (!IsLoopback(settings.host))
        std::cerr << "oa2 serve: warning: asked to listen on " << shownHost
                  << ", beyond this machine: the server has no authentication, anyone who can reach it can use it\n";
    const bool bound = settings.port == 0 ? (settings.port = server.bind_to_any_port(settings.host)) > 0
                                          : server.bind_to_port(settings.host, settings.port);
    if (!bound)
        throw IoFailure{shownHost + ":" + std::to_string(settings.port), "cannot listen"};
    server.WidenBacklog();
    std::cerr << "oa2 serve: listening on http://" << shownHost << ":" << settings.port << "/ with " << pool.Threads()
              << (pool.Threads() == 1 ? " thread" : " threads") << "\n"
              << std::flush;

    std::atomic<bool> done{false};
    std::thread watcher([&server, &done, &settings] { WatchSignals(server, done, settings.testing); });
    const bool listened = server.listen_after_bind();
    done.store(true);
    watcher.join();
    std::cerr << "oa2 serve: stopped\n" << std::flush;
    return listened ? ExitOk : ExitIoError;
}

} // namespace oa2::cli
