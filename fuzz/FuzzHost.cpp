// SPDX-License-Identifier: Apache-2.0
// The in-process library slots of the fuzz host and its end-of-run check.
#include "fuzz/FuzzHost.h"

#include "fuzz/Finding.h"

#include <cstring>

namespace oa2::fuzz {

namespace {
// The host-owned slot of HostServices that points back at the
// FuzzLibraries; slot 0 is the host library's own.
constexpr int kSelfSlot = 1;
constexpr const char kCompoundKey[] = OA2_CFB_LIBRARY_NAME;
constexpr const char kCompoundEntry[] = OA2_CFB_ENTRY_NAME;
} // namespace

// The callbacks are static and receive only the services record, so the slot holding this object's
// address is how they find their state again.
void FuzzLibraries::Install(host::Host &host)
{
    HostServices *services = host.Services();
    services->hostSlots0[kSelfSlot] = this;
    services->loadLibrary = LoadLibrary;
    services->getEntry = GetEntry;
    services->freeLibrary = FreeLibrary;
}

FuzzLibraries *FuzzLibraries::From(HostServices *services)
{
    OA2_FUZZ_CHECK(services, "a library callback without the host's record");
    return static_cast<FuzzLibraries *>(services->hostSlots0[kSelfSlot]);
}

// Each load hands out the same handle and raises the count: after two loads and one free the count
// is 1, and getEntry still accepts the handle. A refused load leaves the handle slot untouched.
int32_t FuzzLibraries::LoadLibrary(HostServices *services, const char *fileName, void **handle)
{
    FuzzLibraries *self = From(services);
    OA2_FUZZ_CHECK(fileName && handle, "loadLibrary without a name or a handle slot");
    if (!self->library_ || std::strcmp(fileName, kCompoundKey) != 0)
        return 0;
    *handle = &self->handle_;
    ++self->openCount_;
    return 1;
}

void *FuzzLibraries::GetEntry(HostServices *services, void *handle, const char *entryName)
{
    FuzzLibraries *self = From(services);
    OA2_FUZZ_CHECK(handle == &self->handle_ && self->openCount_ > 0,
                   "getEntry with %p, which is not a library this host has open", handle);
    if (!entryName || std::strcmp(entryName, kCompoundEntry) != 0)
        return nullptr;
    // The entry travels as a plain pointer, so the caller must cast it back to the function type
    // before calling.
    return reinterpret_cast<void *>(self->library_);
}

void FuzzLibraries::FreeLibrary(HostServices *services, void *handle)
{
    FuzzLibraries *self = From(services);
    OA2_FUZZ_CHECK(handle == &self->handle_ && self->openCount_ > 0,
                   "freeLibrary with %p, which is not a library this host has open", handle);
    --self->openCount_;
}

// libraries_ is declared before host_, so it is built first and destroyed last, which keeps the
// callbacks' object alive as long as the host that points at it.
FuzzHost::FuzzHost(GetOLEInterfaceFn compoundLibrary) : libraries_(compoundLibrary)
{
    libraries_.Install(host_);
}

void FuzzHost::CheckClean(const char *when) const
{
    // The qualifier is needed because the member's name hides the free function.
    fuzz::CheckClean(host_.LiveBlocks(), host_.LiveBytes(), host_.Faults(), when);
}

void CheckClean(std::size_t liveBlocks, std::size_t liveBytes, const std::vector<std::string> &faults, const char *when)
{
    OA2_FUZZ_CHECK(liveBlocks == 0, "%zu host blocks (%zu bytes) still live %s", liveBlocks, liveBytes, when);
    // The macro evaluates its message arguments only on failure, so front() is not reached on an
    // empty list.
    OA2_FUZZ_CHECK(faults.empty(), "host fault %s: %s", when, faults.front().c_str());
}

} // namespace oa2::fuzz
