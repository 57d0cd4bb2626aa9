// SPDX-License-Identifier: Apache-2.0
// Reads one document through the installed plug-in and says what its model
// holds: the title, the paragraphs, the first one's text and the shadings,
// then the file's SHA-256, which needs the libraries' own dependencies.
//
//     consumer FILE
#include <oa2/convert/DocumentConverter.h>
#include <oa2/host/ReaderLibrary.h>
#include <oa2/output/DocumentModel.h>
#include <oa2/output/ModelWriter.h>
#include <oa2/output/Sha256.h>

#include <cstdio>
#include <string>

namespace {

// Keeps the model instead of writing it anywhere.
class ModelKeeper final : public oa2::host::ModelWriter {
public:
    explicit ModelKeeper(oa2::host::ByteSink &sink) : ModelWriter(sink) {}
    oa2::host::DocumentModel model;

protected:
    std::string Render(const oa2::host::DocumentModel &built) override
    {
        model = built;
        return {};
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer FILE\n");
        return 2;
    }
    std::string error;
    const auto library = oa2::host::ReaderLibrary::Open(OA2_PLUGIN, error);
    if (!library) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    oa2::host::StringSink sink;
    ModelKeeper keeper(sink);
    const oa2::host::ConversionResult result = oa2::host::ConvertFile(*library, argv[1], keeper);
    if (!result.ok()) {
        std::fprintf(stderr, "%s\n", result.failure.detail.c_str());
        return 1;
    }
    const oa2::host::DocumentModel &model = keeper.model;
    std::printf("title: %s\n", model.summary[0].value_or("").c_str());
    std::printf("paragraphs: %zu\n", model.paragraphs.size());
    std::printf("first: %s\n", model.paragraphs.empty() ? "" : model.paragraphs[0].runs.at(0).text.c_str());
    std::printf("shadings: %zu\n", model.shadings.size());
    oa2::host::Sha256::Digest digest;
    if (!oa2::host::HashFile(argv[1], digest, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("sha256: %s\n", oa2::host::Sha256::Hex(digest).c_str());
    return 0;
}
