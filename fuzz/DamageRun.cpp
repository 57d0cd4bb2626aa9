// SPDX-License-Identifier: Apache-2.0
// The structure check and the salvage view under the fuzzer.
#include "fuzz/DamageRun.h"

#include "fuzz/DocumentRun.h"
#include "fuzz/Finding.h"
#include "host/DamageCheck.h"
#include "host/MemoryStream.h"
#include "host/SalvageStream.h"

#include <cstring>
#include <vector>

namespace oa2::fuzz {

// A plan is followed through in stages: the view is read whole into memory, its kept bytes are
// compared with the input, and that copy is checked again and run as a document.
void CheckPlainDamage(const uint8_t *data, std::size_t size)
{
    host::MemoryStream original(data, size);
    const host::DamageReport report = host::CheckDamage(original.Stream(), host::Layout::Plain);
    OA2_FUZZ_CHECK(!report.damage || !report.damage->words.empty(), "damage without words");
    if (!report.salvage)
        return;
    const host::SalvagePlan &plan = *report.salvage;
    host::SalvageStream view(original.Stream(), plan);
    std::vector<uint8_t> bytes(view.Size());
    OA2_FUZZ_CHECK(view.Read(bytes.data(), int32_t(bytes.size())) == int32_t(bytes.size()),
                   "the salvage view of %u bytes reads short", view.Size());
    // This has to hold before the loop, which indexes data up to plan.keep.
    OA2_FUZZ_CHECK(plan.keep <= size, "the salvage view keeps %u bytes of %zu", plan.keep, size);
    for (uint32_t at = 0; at < plan.keep; ++at) {
        // The subtraction is unsigned, so one comparison covers both ends: with a patch at 10,
        // bytes 10 and 11 give 0 and 1, while byte 9 wraps to a huge value.
        const bool patched = plan.patchOffset && at - *plan.patchOffset < 2;
        const uint8_t expected = patched ? plan.patch[at - *plan.patchOffset] : data[at];
        OA2_FUZZ_CHECK(bytes[at] == expected, "the salvage view's byte %u is not the input's", at);
    }
    // A plan can come without damage.
    if (!report.damage)
        OA2_FUZZ_CHECK(bytes.size() == size, "a whole document's salvage view is not the document");
    host::MemoryStream repaired(bytes.data(), bytes.size());
    const host::DamageReport again = host::CheckDamage(repaired.Stream(), host::Layout::Plain);
    OA2_FUZZ_CHECK(!again.damage, "the salvage view is damaged: %s", again.damage->words.c_str());
    // The defaults leave this a plain document with no library and no refused allocation, run
    // once.
    RunSettings settings;
    settings.data = bytes.data();
    settings.size = bytes.size();
    RunDocument(settings);
}

// Only the report is judged here; no salvage view is read. A null library, or one that returns 0,
// ends the check without a finding.
void CheckCompoundDamage(const uint8_t *data, std::size_t size, GetOLEInterfaceFn library, FindStreamBreakFn findBreak)
{
    OLEInterface table{};
    if (!library || !library(&table))
        return;
    host::MemoryStream stream(data, size);
    const host::DamageReport report = host::CheckDamage(stream.Stream(), host::Layout::Compound, &table, findBreak);
    OA2_FUZZ_CHECK(!report.damage || !report.damage->words.empty(), "damage without words");
}

} // namespace oa2::fuzz
