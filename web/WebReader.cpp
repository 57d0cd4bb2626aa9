// The functions the WebAssembly module offers web/api.js: one document,
// handed over as bytes, converted by the linked-in reader to one of the
// output formats, or described as `oa2 info --json` describes it. Each
// answers with an object: the output, or the failure's reason and words.
#include "convert/Detect.h"
#include "convert/DocumentConverter.h"
#include "host/MemoryStream.h"
#include "host/ReaderLibrary.h"
#include "output/DocumentInfo.h"
#include "output/InfoJson.h"
#include "output/OutputFormat.h"

#include <emscripten/bind.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace oa2::web {

namespace {

using emscripten::val;

// The plug-in and the compound-file probe, opened once for the module.
struct Reader {
    std::unique_ptr<host::ReaderLibrary> library;
    std::unique_ptr<host::StreamListProbe> probe;
};

const Reader &TheReader()
{
    static const Reader reader = [] {
        Reader opened;
        std::string error;
        opened.library = host::ReaderLibrary::Open(host::ReaderLibrary::kFileName, error);
        if (!opened.library)
            throw std::runtime_error(error);
        opened.probe = std::make_unique<host::StreamListProbe>(opened.library->Loader());
        return opened;
    }();
    return reader;
}

host::ConversionResult Run(const std::string &bytes, const std::string &name, host::DocumentWriter &writer,
                           bool salvage)
{
    const Reader &reader = TheReader();
    host::MemoryStream stream(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    host::DocumentSource source;
    source.name = name;
    source.size = bytes.size();
    host::ConvertOptions options;
    options.probe = reader.probe.get();
    options.salvage = salvage;
    return host::ConvertStream(*reader.library, stream.Stream(), source, writer, options);
}

val Failed(const host::Failure &failure)
{
    val answer = val::object();
    answer.set("reason", std::string(host::FailureName(failure.reason)));
    answer.set("words", host::DescribeFailure(failure));
    answer.set("text", std::string(host::FailureText(failure.reason)));
    return answer;
}

val Written(const std::string &output)
{
    val answer = val::object();
    answer.set("output", output);
    return answer;
}

// The document in format ("text", "html", "json", "pandoc"); a document
// that fails gives its failure, not the part written before it.
val Convert(const std::string &bytes, const std::string &format, const std::string &name)
{
    const host::OutputFormat *found = host::FindOutputFormat(format);
    if (!found)
        throw std::invalid_argument("no output format " + format);
    host::StringSink sink;
    const std::unique_ptr<host::DocumentWriter> writer = found->make(sink);
    const host::ConversionResult result = Run(bytes, name, *writer, false);
    if (!result.ok())
        return Failed(result.failure);
    return Written(sink.Text());
}

// `oa2 info --json` of the document without its SHA-256, which the caller
// fills in. A damaged document is read through its salvage view and
// described as far as it is intact, with its failure beside.
val Info(const std::string &bytes, const std::string &name)
{
    host::DocumentInfo info;
    host::InfoCollector collector(info);
    const host::ConversionResult result = Run(bytes, name, collector, true);
    info.damage = result.damage;
    if (!result.ok() && result.failure.reason != host::FailureReason::Damaged)
        return Failed(result.failure);
    // A document that failed before the reader began is still described by
    // its bytes: their count and the layout they show.
    if (info.layout == host::Layout::None) {
        info.fileSize = bytes.size();
        info.layout = host::LayoutOf(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
    val answer = result.ok() ? val::object() : Failed(result.failure);
    answer.set("output", host::InfoJson(name, info));
    return answer;
}

} // namespace

EMSCRIPTEN_BINDINGS(oa2)
{
    emscripten::function("convert", &Convert);
    emscripten::function("info", &Info);
}

} // namespace oa2::web
