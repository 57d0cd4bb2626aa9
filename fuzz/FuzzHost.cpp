// The in-process library slots of the fuzz host and its end-of-run check.
#include "fuzz/FuzzHost.h"

#include "fuzz/Finding.h"

#include <cstring>

namespace oa2::fuzz {

namespace {
// The host-owned slot of HostServices that points back at the FuzzHost;
// slot 0 is the host library's own.
constexpr int kSelfSlot = 1;
constexpr const char kCompoundKey[] = OA2_CFB_LIBRARY_NAME;
constexpr const char kCompoundEntry[] = OA2_CFB_ENTRY_NAME;
} // namespace

FuzzHost::FuzzHost(GetOLEInterfaceFn compoundLibrary) : library_(compoundLibrary)
{
    HostServices *services = host_.Services();
    services->hostSlots0[kSelfSlot] = this;
    services->loadLibrary = LoadLibrary;
    services->getEntry = GetEntry;
    services->freeLibrary = FreeLibrary;
}

FuzzHost *FuzzHost::From(HostServices *services)
{
    OA2_FUZZ_CHECK(services, "a library callback without the host's record");
    return static_cast<FuzzHost *>(services->hostSlots0[kSelfSlot]);
}

int32_t FuzzHost::LoadLibrary(HostServices *services, const char *fileName, void **handle)
{
    FuzzHost *self = From(services);
    OA2_FUZZ_CHECK(fileName && handle, "loadLibrary without a name or a handle slot");
    if (!self->library_ || std::strcmp(fileName, kCompoundKey) != 0)
        return 0;
    *handle = &self->handle_;
    ++self->openCount_;
    return 1;
}

void *FuzzHost::GetEntry(HostServices *services, void *handle, const char *entryName)
{
    FuzzHost *self = From(services);
    OA2_FUZZ_CHECK(handle == &self->handle_ && self->openCount_ > 0,
                   "getEntry with %p, which is not a library this host has open", handle);
    if (!entryName || std::strcmp(entryName, kCompoundEntry) != 0)
        return nullptr;
    return reinterpret_cast<void *>(self->library_);
}

void FuzzHost::FreeLibrary(HostServices *services, void *handle)
{
    FuzzHost *self = From(services);
    OA2_FUZZ_CHECK(handle == &self->handle_ && self->openCount_ > 0,
                   "freeLibrary with %p, which is not a library this host has open", handle);
    --self->openCount_;
}

void FuzzHost::CheckClean(const char *when) const
{
    OA2_FUZZ_CHECK(host_.LiveBlocks() == 0, "%zu host blocks (%zu bytes) still live %s", host_.LiveBlocks(),
                   host_.LiveBytes(), when);
    OA2_FUZZ_CHECK(host_.Faults().empty(), "host fault %s: %s", when, host_.Faults().front().c_str());
}

} // namespace oa2::fuzz
