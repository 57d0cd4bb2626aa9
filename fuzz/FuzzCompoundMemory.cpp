// SPDX-License-Identifier: Apache-2.0
// fuzz_compound_memory: the input cut into a stream list and the FMT, GRP
// and DOC streams (InputSplit.h), served by the in-memory compound library
// (MemoryCompound.h), so that the reader's compound path runs on any bytes.
// Each input runs twice, the second time with one host allocation refused.
#include "fuzz/DocumentRun.h"
#include "fuzz/InputSplit.h"
#include "fuzz/MemoryCompound.h"

namespace {
oa2::fuzz::InputParts parts; // of the input being run
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace oa2::fuzz;
    parts = SplitInput(data, size);
    RunSettings settings;
    settings.data = data;
    settings.size = size;
    settings.compound = true;
    settings.library = MemoryCompound::GetInterface;
    settings.onStream = [](InputStream *stream) { MemoryCompound::Serve(parts, stream); };
    FuzzDocument(settings);
    return 0;
}
