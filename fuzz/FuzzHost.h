// SPDX-License-Identifier: Apache-2.0
// The host of the in-process fuzz targets: the host library's counting
// allocator (blocks filled with 0xA5, live blocks counted, the n-th request
// refused on demand) with library loading served in-process. The one name
// the reader asks for, "diveveri.dll", resolves to a GetOLEInterface linked
// into the target, so nothing is opened with dlopen and coverage reaches the
// compound-file code.
#pragma once

#include <oa2/cfb.h>
#include <oa2/records.h>

#include "host/Host.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oa2::fuzz {

// The library slots of a Host, served in-process.
class FuzzLibraries {
public:
    // compoundLibrary may be null: every loadLibrary request then fails.
    explicit FuzzLibraries(GetOLEInterfaceFn compoundLibrary = nullptr) : library_(compoundLibrary) {}
    FuzzLibraries(const FuzzLibraries &) = delete;
    FuzzLibraries &operator=(const FuzzLibraries &) = delete;

    // Puts this object's callbacks in host's library slots; host must not
    // outlive it.
    void Install(host::Host &host);

private:
    static FuzzLibraries *From(HostServices *services);
    static int32_t LoadLibrary(HostServices *services, const char *fileName, void **handle);
    static void *GetEntry(HostServices *services, void *handle, const char *entryName);
    static void FreeLibrary(HostServices *services, void *handle);

    GetOLEInterfaceFn library_;
    uint32_t openCount_ = 0; // loads not yet freed
    char handle_ = 0;        // its address is the one handle handed out
};

class FuzzHost {
public:
    explicit FuzzHost(GetOLEInterfaceFn compoundLibrary = nullptr);
    FuzzHost(const FuzzHost &) = delete;
    FuzzHost &operator=(const FuzzHost &) = delete;

    HostServices *Services() { return host_.Services(); }
    AllocatorRecord *Allocator() { return host_.Allocator(); }
    host::Host &Allocations() { return host_; }

    // Aborts when a block is still live or the host saw misuse (a foreign
    // or double free, a write past a block's end). when names the moment.
    void CheckClean(const char *when) const;

private:
    FuzzLibraries libraries_;
    host::Host host_; // constructed without a loader; its library slots are replaced
};

// CheckClean's test on what a host reported at the end.
void CheckClean(std::size_t liveBlocks, std::size_t liveBytes, const std::vector<std::string> &faults,
                const char *when);

} // namespace oa2::fuzz
