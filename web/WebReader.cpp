// SPDX-License-Identifier: Apache-2.0
// The functions the WebAssembly module offers web/api.js: one document,
// copied by the caller into a block of the module's memory, converted by
// the linked-in reader to one of the output formats, or described as
// `oa2 info --json` describes it. Each answers with an object: the output
// as a view of the module's memory, valid until the next call, or the
// failure's reason and words. Views and blocks spare a copy through
// JavaScript loops each way, which for a large document cost more than
// the conversion.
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

// A document in the module's memory, as the caller placed it.
struct Bytes {
    const uint8_t *data;
    std::size_t size;
};

Bytes At(uintptr_t address, std::size_t size)
{
    return {reinterpret_cast<const uint8_t *>(address), size};
}

host::DocumentSource Source(Bytes bytes, const std::string &name)
{
    host::DocumentSource source;
    source.name = name;
    source.size = bytes.size;
    return source;
}

host::ConvertOptions Options(const Reader &reader)
{
    host::ConvertOptions options;
    options.probe = reader.probe.get();
    return options;
}

val Failed(const host::Failure &failure)
{
    val answer = val::object();
    answer.set("reason", std::string(host::FailureName(failure.reason)));
    answer.set("words", host::Printable(host::DescribeFailure(failure)));
    answer.set("text", std::string(host::FailureText(failure.reason)));
    return answer;
}

// The last answer's output, kept for the caller to decode.
std::string &LastOutput()
{
    static std::string output;
    return output;
}

void SetOutput(val &answer, std::string output)
{
    std::string &kept = LastOutput();
    kept = std::move(output);
    answer.set("output",
               val(emscripten::typed_memory_view(kept.size(), reinterpret_cast<const uint8_t *>(kept.data()))));
}

// Lets the last output go once the caller has decoded it.
void Release()
{
    std::string().swap(LastOutput());
}

// The document in format ("text", "html", "json", "pandoc"); a document
// that fails gives its failure, not what was written before it.
val Convert(uintptr_t address, std::size_t size, const std::string &format, const std::string &name)
{
    const host::OutputFormat *found = host::FindOutputFormat(format);
    if (!found)
        throw std::invalid_argument("no output format " + format);
    host::StringSink sink;
    const std::unique_ptr<host::DocumentWriter> writer = found->make(sink);
    const Reader &reader = TheReader();
    const Bytes bytes = At(address, size);
    host::MemoryStream stream(bytes.data, bytes.size);
    const host::ConversionResult result =
        host::ConvertStream(*reader.library, stream.Stream(), Source(bytes, name), *writer, Options(reader));
    if (!result.ok())
        return Failed(result.failure);
    val answer = val::object();
    SetOutput(answer, sink.Text());
    return answer;
}

// `oa2 info --json` of the document without its SHA-256, which the caller
// fills in. A damaged document is read through its salvage view and
// described as far as it is intact, with its failure beside.
val Info(uintptr_t address, std::size_t size, const std::string &name)
{
    const Bytes bytes = At(address, size);
    const Reader &reader = TheReader();
    host::MemoryStream stream(bytes.data, bytes.size);
    host::DocumentInfo info;
    const host::ConversionResult result =
        host::DescribeStream(*reader.library, stream.Stream(), Source(bytes, name), Options(reader), info);
    if (!result.ok() && result.failure.reason != host::FailureReason::Damaged)
        return Failed(result.failure);
    val answer = result.ok() ? val::object() : Failed(result.failure);
    SetOutput(answer, host::InfoJson(name, info));
    return answer;
}

} // namespace

EMSCRIPTEN_BINDINGS(oa2)
{
    emscripten::function("convert", &Convert);
    emscripten::function("info", &Info);
    emscripten::function("release", &Release);
}

} // namespace oa2::web
