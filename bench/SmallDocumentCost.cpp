// SPDX-License-Identifier: Apache-2.0
// The fixed cost of one small document inside one process: converts the
// same file to text again and again through the converter that `oa2
// convert` uses (open, read, run the plug-in, write to a file descriptor),
// without the output file's creation and rename, and prints the median
// microseconds per document over several batches.
//
//   small_document_cost FILE [BATCHES] [DOCUMENTS_PER_BATCH]
#include "convert/Detect.h"
#include "convert/DocumentConverter.h"
#include "host/ReaderLibrary.h"
#include "output/ByteSink.h"
#include "output/OutputFormat.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace oa2::host;

// Converts path count times; false when one conversion fails.
bool ConvertMany(const ReaderLibrary &library, const ConvertOptions &options, const std::string &path, int sinkFd,
                 long count)
{
    const OutputFormat *text = FindOutputFormat("text");
    for (long i = 0; i < count; ++i) {
        FdSink sink(sinkFd, "/dev/null");
        std::unique_ptr<DocumentWriter> writer = text->make(sink);
        const ConversionResult result = ConvertFile(library, path, *writer, options);
        writer.reset();
        if (!result.ok() || !sink.Flush()) {
            std::fprintf(stderr, "small_document_cost: %s: %s\n", path.c_str(), result.failure.detail.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: small_document_cost FILE [BATCHES] [DOCUMENTS_PER_BATCH]\n");
        return 2;
    }
    const std::string path = argv[1];
    const long batches = argc > 2 ? std::max(1L, std::strtol(argv[2], nullptr, 10)) : 15;
    const long perBatch = argc > 3 ? std::max(1L, std::strtol(argv[3], nullptr, 10)) : 2000;

    std::string error;
    const std::unique_ptr<ReaderLibrary> library = ReaderLibrary::Open({}, error);
    if (!library) {
        std::fprintf(stderr, "small_document_cost: %s\n", error.c_str());
        return 1;
    }
    const StreamListProbe probe(library->Loader());
    ConvertOptions options;
    options.probe = &probe;
    const int sinkFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sinkFd < 0) {
        std::perror("small_document_cost: /dev/null");
        return 1;
    }

    // A first batch warms the caches and the allocator; it is not counted.
    if (!ConvertMany(*library, options, path, sinkFd, perBatch))
        return 1;
    std::vector<double> microseconds;
    for (long b = 0; b < batches; ++b) {
        const auto start = std::chrono::steady_clock::now();
        if (!ConvertMany(*library, options, path, sinkFd, perBatch))
            return 1;
        const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
        microseconds.push_back(spent.count() / double(perBatch));
    }
    std::sort(microseconds.begin(), microseconds.end());
    std::printf("%.2f\n", microseconds[microseconds.size() / 2]);
    ::close(sinkFd);
    return 0;
}
