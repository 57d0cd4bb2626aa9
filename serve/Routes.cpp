// SPDX-License-Identifier: Apache-2.0
// The route table and the answers: each document is read from memory, with
// a reader context of its own, on the worker that runs its route.
#include "serve/Routes.h"

#include "serve/MetaCsv.h"
#include "serve/Negotiation.h"
#include "serve/Xhtml.h"

#include "convert/DocumentConverter.h"
#include "host/MemoryStream.h"
#include "output/DocumentInfo.h"
#include "output/FlatMetadata.h"
#include "output/JsonStream.h"
#include "output/OutputFormat.h"
#include "output/Sha256.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace oa2::serve {

namespace {

// The value of parameter key in a header's "; key=value" list, quoted or
// not, or nothing.
std::optional<std::string> HeaderParameter(std::string_view header, std::string_view key)
{
    std::size_t at = header.find(';');
    while (at != std::string_view::npos) {
        std::size_t start = at + 1;
        while (start < header.size() && header[start] == ' ')
            ++start;
        const std::size_t equals = header.find('=', start);
        if (equals == std::string_view::npos)
            return std::nullopt;
        std::string_view name = header.substr(start, equals - start);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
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
            text =
                std::string(header.substr(value, end == std::string_view::npos ? std::string_view::npos : end - value));
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
        }
        if (Lower(name) == key)
            return text;
        at = end;
    }
    return std::nullopt;
}

// What a document's content is written as besides the output formats:
// Tika's XHTML (serve/Xhtml.h).
constexpr std::string_view kXhtml = "xhtml";

// An answer's bytes as a conversion writes them, in a string given room
// at first for what the document is expected to give (half as much again
// as its size), so that a large answer is not copied as it grows; the room
// not written is only reserved, not in memory.
class AnswerSink final : public host::ByteSink {
public:
    explicit AnswerSink(std::size_t documentSize) { text_.reserve(documentSize + documentSize / 2 + 4096); }
    bool Write(const char *data, std::size_t size) override
    {
        text_.append(data, size);
        return true;
    }
    bool Flush() override { return true; }
    const std::string &Error() const override { return error_; }
    char *Reserve(std::size_t size) override
    {
        const std::size_t used = text_.size();
        text_.resize(used + size);
        return text_.data() + used;
    }
    bool Commit(const char *end) override
    {
        text_.resize(std::size_t(end - text_.data()));
        return true;
    }
    using ByteSink::Write;

    std::string Take() { return std::move(text_); }

private:
    std::string text_;
    std::string error_;
};

// The line the tool writes for the same document, "oa2: NAME: REASON:
// DETAIL".
std::string FailureLine(const std::string &name, const host::Failure &failure)
{
    return "oa2: " + host::Printable(name) + ": " + host::Printable(host::DescribeFailure(failure)) + "\n";
}

// What a conversion gave: the result and the output.
struct Outcome {
    host::ConversionResult result;
    std::string output;
};

host::ConvertOptions ConvertOptionsOf(const Reader &reader, const DocumentOptions &options)
{
    host::ConvertOptions convert;
    convert.probe = &reader.probe;
    convert.salvage = options.salvage;
    // The line is the one the tool writes for the same output.
    convert.salvageHint = host::kSalvageOption;
    return convert;
}

host::DocumentSource SourceOf(const Request &request, const DocumentOptions &options)
{
    host::DocumentSource source;
    source.name = options.name;
    source.size = request.body.size();
    return source;
}

// The document of the request described into info.
host::ConversionResult Describe(const Reader &reader, const Request &request, const DocumentOptions &options,
                                host::DocumentInfo &info)
{
    host::MemoryStream stream(reinterpret_cast<const uint8_t *>(request.body.data()), request.body.size());
    const host::ConversionResult result = host::DescribeStream(reader.library, stream.Stream(),
                                                               SourceOf(request, options),
                                                               ConvertOptionsOf(reader, options), info);
    host::Sha256 hash;
    hash.Update(request.body.data(), request.body.size());
    info.sha256 = host::Sha256::Hex(hash.Final());
    return result;
}

// The document of the request converted to content: an output format's
// name, or kXhtml with metadata in its head (and the XML declaration
// before it, when declared).
Outcome Convert(const Reader &reader, const Request &request, const DocumentOptions &options, std::string_view content,
                const host::MetadataPairs &metadata = {}, bool declared = false)
{
    Outcome outcome;
    host::MemoryStream stream(reinterpret_cast<const uint8_t *>(request.body.data()), request.body.size());
    AnswerSink sink(request.body.size());
    const std::unique_ptr<host::DocumentWriter> writer = content == kXhtml
                                                             ? std::make_unique<XhtmlWriter>(sink, metadata, declared)
                                                             : host::FindOutputFormat(content)->make(sink);
    outcome.result = host::ConvertStream(reader.library, stream.Stream(), SourceOf(request, options), *writer,
                                         ConvertOptionsOf(reader, options));
    outcome.output = sink.Take();
    return outcome;
}

// The answer to a conversion that did not give the whole document, or
// nothing when it did, or when a salvage gave what it could: answer then
// names the damage.
std::optional<Answer> Refusal(const DocumentOptions &options, const host::ConversionResult &result, bool described,
                              Answer &answer)
{
    if (result.ok())
        return std::nullopt;
    const host::FailureReason reason = result.failure.reason;
    if (options.salvage && reason == host::FailureReason::Damaged && (result.salvaged || described)) {
        std::string damage = result.damage ? result.damage->words : host::DescribeFailure(result.failure);
        std::replace_if(
            damage.begin(), damage.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
        answer.Set("X-OA2-Damage", damage);
        return std::nullopt;
    }
    std::string line = FailureLine(options.name, result.failure);
    if (reason == host::FailureReason::OutOfMemory)
        return Plain(503, std::move(line)).Set("Retry-After", "1");
    return Plain(reason == host::FailureReason::IoError ? 500 : 422, std::move(line));
}

// The flat metadata of a described document (docs/python.md's "Metadata
// keys"): a document without a name has no file member.
host::MetadataPairs Metadata(const DocumentOptions &options, const host::DocumentInfo &info)
{
    const std::string name = options.named ? options.name : std::string();
    return host::FlatMetadata(info, name, name);
}

// A document converted by the output format of that name, answered with
// the format's media type; or to Tika's XHTML (content kXhtml), answered as
// the type the client asked for.
Answer Document(const Reader &reader, const Request &request, std::string_view content, std::string_view type = {})
{
    const DocumentOptions options = OptionsOf(request).value_or(DocumentOptions{});
    host::MetadataPairs metadata;
    if (content == kXhtml) {
        // The head says what the description found, whole or not; the
        // conversion then says whether the document is answered.
        host::DocumentInfo info;
        Describe(reader, request, options, info);
        metadata = Metadata(options, info);
    }
    Outcome outcome = Convert(reader, request, options, content, metadata, true);
    Answer answer;
    if (std::optional<Answer> refused = Refusal(options, outcome.result, false, answer))
        return std::move(*refused);
    answer.type = content == kXhtml ? std::string(type) + "; charset=UTF-8"
                                    : host::FindOutputFormat(content)->mediaType;
    answer.body = std::move(outcome.output);
    return answer;
}

// /meta as JSON or as CSV, and /rmeta (recursive) as JSON with the content
// named (empty: none) as X-TIKA:content.
Answer Meta(const Reader &reader, const Request &request, bool csv, bool recursive, std::string_view content)
{
    const DocumentOptions options = OptionsOf(request).value_or(DocumentOptions{});
    Answer answer;
    host::DocumentInfo info;
    const host::ConversionResult described = Describe(reader, request, options, info);
    const bool intact = described.failure.reason == host::FailureReason::Damaged;
    if (std::optional<Answer> refused = Refusal(options, described, intact, answer))
        return std::move(*refused);
    const host::MetadataPairs metadata = Metadata(options, info);
    if (csv) {
        answer.type = "text/csv; charset=UTF-8";
        answer.body = MetaCsv(metadata);
        return answer;
    }
    Outcome outcome;
    if (!content.empty()) {
        outcome = Convert(reader, request, options, content, metadata, false);
        if (std::optional<Answer> refused = Refusal(options, outcome.result, false, answer))
            return std::move(*refused);
    }
    host::StringSink sink;
    host::JsonStream json(sink);
    if (recursive)
        json.BeginArray();
    json.BeginObject(host::JsonStream::Shape::Lines);
    for (const auto &[key, value] : metadata)
        json.Key(key).String(value);
    if (!content.empty())
        json.Key("X-TIKA:content").String(outcome.output);
    json.EndObject();
    if (recursive)
        json.EndArray();
    json.Finish();
    sink.Write("\n", 1);
    answer.type = "application/json";
    answer.body = sink.Take();
    return answer;
}

// The media type the bytes show, as Tika server gives it:
// application/octet-stream when they are not OASYS.
Answer Detect(const Reader &reader, const Request &request)
{
    const DocumentOptions options = OptionsOf(request).value_or(DocumentOptions{});
    host::MemoryStream stream(reinterpret_cast<const uint8_t *>(request.body.data()), request.body.size());
    const host::Layout layout = host::LayoutOf(stream.Stream());
    const char *type = host::MimeTypeOf(layout, options.named ? options.name : std::string());
    const host::StreamListState list = layout == host::Layout::Compound ? reader.probe.Check(stream.Stream())
                                                                        : host::StreamListState::Unchecked;
    // A look that went without memory tells nothing of the bytes: try again.
    if (list == host::StreamListState::OutOfMemory)
        return Plain(503,
                     FailureLine(options.name, {host::FailureReason::OutOfMemory, reader.probe.OutOfMemoryDetail()}))
            .Set("Retry-After", "1");
    if (list == host::StreamListState::Missing)
        type = nullptr;
    return Plain(200, type ? type : "application/octet-stream");
}

Answer IndexPage(const Reader &, const Request &, const Route &, std::string_view);

Answer Version(const Reader &, const Request &, const Route &, std::string_view)
{
    return Plain(200, "oa2 " OA2_VERSION "\n");
}

// GET /tika greets as Tika server's does; PUT gives the text, the page or
// Tika's XHTML, as Accept prefers.
Answer Tika(const Reader &reader, const Request &request, const Route &, std::string_view format)
{
    if (request.method != "PUT")
        return Plain(200, "This is oa2 serve, answering Tika server's requests for OASYS documents. Please PUT\n");
    if (format == "text/plain")
        return Document(reader, request, "text");
    if (format == "text/html")
        return Document(reader, request, "html");
    return Document(reader, request, kXhtml, format);
}

constexpr unsigned kGetHead = kGet | kHead;

Answer AnswerDocument(const Reader &reader, const Request &request, const Route &route, std::string_view)
{
    return Document(reader, request, route.content);
}

Answer AnswerMeta(const Reader &reader, const Request &request, const Route &, std::string_view format)
{
    return Meta(reader, request, format == "text/csv", false, {});
}

Answer AnswerRmeta(const Reader &reader, const Request &request, const Route &route, std::string_view)
{
    return Meta(reader, request, false, true, route.content);
}

Answer AnswerDetect(const Reader &reader, const Request &request, const Route &, std::string_view)
{
    return Detect(reader, request);
}

const Route kRoutes[] = {
    {"/", kGetHead, {"text/html"}, {}, IndexPage, "this page"},
    {"/version", kGetHead, {"text/plain"}, {}, Version, "oa2 VERSION"},
    {"/tika",
     kGetHead | kPut,
     {"text/plain", "text/html", "application/xhtml+xml", "text/xml"},
     {},
     Tika,
     "the text (Accept: text/plain), the HTML page (text/html) or Tika's XHTML (application/xhtml+xml, "
     "text/xml); GET: a greeting"},
    {"/tika/text", kPut, {"text/plain"}, "text", AnswerDocument, "the text"},
    {"/tika/html", kPut, {"text/html"}, "html", AnswerDocument, "the HTML page"},
    {"/meta",
     kPut,
     {"text/csv", "application/json"},
     {},
     AnswerMeta,
     "the metadata, as CSV (Accept: text/csv or none) or a JSON object of strings (application/json)"},
    {"/rmeta",
     kPut,
     {"application/json"},
     "html",
     AnswerRmeta,
     "a JSON array of one object: the metadata and X-TIKA:content, the HTML page"},
    {"/rmeta/html", kPut, {"application/json"}, "html", AnswerRmeta, "the same"},
    {"/rmeta/xml", kPut, {"application/json"}, kXhtml, AnswerRmeta, "the same with Tika's XHTML"},
    {"/rmeta/text", kPut, {"application/json"}, "text", AnswerRmeta, "the same with the text"},
    {"/rmeta/ignore", kPut, {"application/json"}, {}, AnswerRmeta, "the same without content"},
    {"/detect/stream", kPut, {"text/plain"}, {}, AnswerDetect, "the media type"},
    {"/oa2/json", kPut, {"application/json"}, "json", AnswerDocument, "the JSON document model"},
    {"/oa2/pandoc", kPut, {"application/json"}, "pandoc", AnswerDocument, "pandoc's JSON"},
};

std::string Escaped(std::string_view text)
{
    std::string out;
    for (const char c : text)
        out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    return out;
}

Answer IndexPage(const Reader &, const Request &, const Route &, std::string_view)
{
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>oa2 serve</title></head><body>\n"
        "<h1>oa2 serve</h1>\n<p>Conversions of OASYS documents, answering Apache Tika server's requests.</p>\n<ul>\n";
    for (const Route &route : kRoutes)
        page +=
            "<li>" + Allowed(route.methods) + " " + std::string(route.path) + ": " + Escaped(route.summary) + "</li>\n";
    page +=
        "</ul>\n<p>A Content-Disposition file name becomes resourceName; ?salvage=1 gives what a damaged "
        "document holds before its damage, with X-OA2-Damage.</p>\n</body></html>\n";
    Answer answer = Plain(200, std::move(page));
    answer.type = "text/html; charset=UTF-8";
    return answer;
}

} // namespace

const Route *FindRoute(std::string_view path)
{
    for (const Route &route : kRoutes)
        if (route.path == path)
            return &route;
    return nullptr;
}

std::string Allowed(unsigned methods)
{
    std::string out;
    for (const auto &[bit, name] : {std::pair{kGet, "GET"}, std::pair{kHead, "HEAD"}, std::pair{kPut, "PUT"}})
        if (methods & bit)
            out += (out.empty() ? "" : ", ") + std::string(name);
    return out;
}

std::string_view FormatOf(const Route &route, std::string_view accept)
{
    if (route.formats[1].empty())
        return route.formats[0];
    std::vector<std::string_view> offers;
    for (const std::string_view format : route.formats)
        if (!format.empty())
            offers.push_back(format);
    const std::optional<std::size_t> chosen = Negotiate(accept, offers);
    return chosen ? offers[*chosen] : std::string_view();
}

std::optional<DocumentOptions> OptionsOf(const Request &request, std::string *why)
{
    DocumentOptions options;
    if (const std::optional<std::string> salvage = request.Parameter("salvage")) {
        if (*salvage != "1" && *salvage != "0" && *salvage != "true" && *salvage != "false") {
            if (why)
                *why = "oa2 serve: salvage takes 1 or 0, not '" + host::Printable(salvage->substr(0, 200)) + "'\n";
            return std::nullopt;
        }
        options.salvage = *salvage == "1" || *salvage == "true";
    }
    const std::string name = DispositionName(request.Header("content-disposition"));
    if (!name.empty()) {
        options.name = name;
        options.named = true;
    }
    return options;
}

std::string DispositionName(std::string_view header)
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

} // namespace oa2::serve
