// SPDX-License-Identifier: Apache-2.0
// fuzz_compound_cfb: the input as a compound file, read by the reader's
// compound path through the project's compound-file library, which is
// linked into this target and handed out by the host in-process. Each input
// runs twice, the second time with one host allocation refused; then the
// host's structure check opens it through the same library. The reader then
// reads it again through the library's salvage table, with the same checks.
#include "fuzz/DamageRun.h"
#include "fuzz/DocumentRun.h"

extern "C" int32_t GetOLEInterface(OLEInterface *table);
extern "C" int32_t GetOLEInterfaceSalvage(OLEInterface *table);
extern "C" int32_t FindStreamBreak(InputStream *base, AllocatorRecord *allocator, const char *name, uint32_t *sector,
                                   uint32_t *offset);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    oa2::fuzz::RunSettings settings;
    settings.data = data;
    settings.size = size;
    settings.compound = true;
    settings.library = GetOLEInterface;
    oa2::fuzz::FuzzDocument(settings);
    oa2::fuzz::CheckCompoundDamage(data, size, GetOLEInterface, FindStreamBreak);
    settings.library = GetOLEInterfaceSalvage;
    oa2::fuzz::FuzzDocument(settings);
    return 0;
}
