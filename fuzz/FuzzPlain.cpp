// SPDX-License-Identifier: Apache-2.0
// fuzz_plain: the input as a plain document, through the whole fill
// sequence and the summary (DocumentRun.h says what is checked), then once
// more with one host allocation refused; then the host's structure check and
// the salvage view it plans (DamageRun.h).
#include "fuzz/DamageRun.h"
#include "fuzz/DocumentRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    oa2::fuzz::RunSettings settings;
    settings.data = data;
    settings.size = size;
    oa2::fuzz::FuzzDocument(settings);
    oa2::fuzz::CheckPlainDamage(data, size);
    return 0;
}
