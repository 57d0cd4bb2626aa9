// SPDX-License-Identifier: Apache-2.0
// The counting allocator and the library callbacks behind a Host's
// HostServices record.
#include "host/Host.h"

#include "host/LibraryLoader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace oa2::host {

namespace {

// A few bytes after every block, checked when it comes back, so that a
// reader writing past the end of what it asked for is caught at its free.
constexpr std::size_t kTailGuardBytes = 16;
constexpr uint8_t kTailGuardByte = 0x5A;

bool TailIntact(const void *block, std::size_t size)
{
    const auto *tail = static_cast<const uint8_t *>(block) + size;
    for (std::size_t i = 0; i < kTailGuardBytes; ++i)
        if (tail[i] != kTailGuardByte)
            return false;
    return true;
}

std::string Describe(const void *pointer)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

} // namespace

Host::Host(const LibraryLoader *loader) : services_(std::make_unique<HostServices>()), loader_(loader)
{
    // make_unique value-initialises: every slot starts as zero.
    services_->hostSlots0[0] = this;
    services_->loadLibrary = LoadLibraryThunk;
    services_->getEntry = GetEntryThunk;
    services_->freeLibrary = FreeLibraryThunk;
    services_->allocator.hostData = this;
    services_->allocator.allocate = AllocateThunk;
    services_->allocator.free = FreeThunk;
}

Host::~Host()
{
    for (void *handle : libraries_)
        LibraryLoader::Close(handle);
    for (const auto &block : blocks_)
        std::free(block.first);
}

void Host::FailRequest(uint64_t n, FailMode mode)
{
    failNth_ = n;
    failMode_ = mode;
    failArmedAt_ = requests_;
}

std::optional<std::size_t> Host::BlockSize(const void *block) const
{
    auto found = blocks_.find(const_cast<void *>(block));
    if (found == blocks_.end())
        return std::nullopt;
    return found->second;
}

Host *Host::FromServices(HostServices *services)
{
    return services ? static_cast<Host *>(services->hostSlots0[0]) : nullptr;
}

Host *Host::FromAllocator(AllocatorRecord *allocator)
{
    return allocator ? static_cast<Host *>(allocator->hostData) : nullptr;
}

void *Host::Allocate(uint32_t size) noexcept
{
    ++requests_;
    if (failNth_ != 0) {
        const uint64_t sinceArmed = requests_ - failArmedAt_;
        const bool fail = failMode_ == FailMode::Once ? sinceArmed == failNth_ : sinceArmed >= failNth_;
        if (fail) {
            ++failedRequests_;
            return nullptr;
        }
    }
    void *block = std::malloc(std::size_t(size) + kTailGuardBytes);
    if (!block) {
        ++failedRequests_;
        return nullptr;
    }
    std::memset(block, kFreshByte, size);
    std::memset(static_cast<uint8_t *>(block) + size, kTailGuardByte, kTailGuardBytes);
    try {
        blocks_.emplace(block, size);
    } catch (...) {
        // A block the host cannot account for is one it cannot check or
        // free: refuse it like the heap would.
        std::free(block);
        ++failedRequests_;
        return nullptr;
    }
    liveBytes_ += size;
    return block;
}

void Host::Free(void *block)
{
    if (!block)
        return;
    auto found = blocks_.find(block);
    if (found == blocks_.end()) {
        // Either freed already or never ours: touching it could crash.
        RecordFault("free of " + Describe(block) + ", which is not a live block of this host");
        return;
    }
    const std::size_t size = found->second;
    if (!TailIntact(block, size))
        RecordFault("block " + Describe(block) + " of " + std::to_string(size) + " bytes was written past its end");
    liveBytes_ -= size;
    blocks_.erase(found);
    std::free(block);
}

int32_t Host::LoadLibrary(const char *fileName, void **handle)
{
    LibraryRequest request{fileName ? fileName : "", false, {}};
    if (!fileName || !handle) {
        request.detail = "no name or no handle slot";
        libraryRequests_.push_back(std::move(request));
        return 0;
    }
    if (!loader_) {
        request.detail = "this host loads no libraries";
        libraryRequests_.push_back(std::move(request));
        return 0;
    }
    void *opened = loader_->Open(fileName, request.detail, &request.outOfMemory);
    if (!opened) {
        loaderOutOfMemory_ = loaderOutOfMemory_ || request.outOfMemory;
        libraryRequests_.push_back(std::move(request));
        return 0;
    }
    try {
        libraries_.insert(opened);
    } catch (...) {
        LibraryLoader::Close(opened);
        throw;
    }
    *handle = opened;
    request.loaded = true;
    libraryRequests_.push_back(std::move(request));
    return 1;
}

void *Host::GetEntry(void *handle, const char *entryName)
{
    if (libraries_.count(handle) == 0) {
        RecordFault("getEntry with " + Describe(handle) + ", which is not a library this host opened");
        return nullptr;
    }
    if (!entryName)
        return nullptr;
    return loader_ ? loader_->ReaderEntry(handle, entryName) : LibraryLoader::Entry(handle, entryName);
}

void Host::FreeLibrary(void *handle)
{
    if (libraries_.erase(handle) == 0) {
        RecordFault("freeLibrary with " + Describe(handle) + ", which is not a library this host opened");
        return;
    }
    LibraryLoader::Close(handle);
}

// The thunks are what the reader calls: nothing may escape them. A host
// that runs out of memory for its own bookkeeping answers as a refusal and
// remembers it, so that the document is not taken for a whole one.
void *Host::AllocateThunk(AllocatorRecord *allocator, uint32_t size)
{
    Host *host = FromAllocator(allocator);
    return host ? host->Allocate(size) : nullptr;
}

void Host::FreeThunk(AllocatorRecord *allocator, void *block)
{
    Host *host = FromAllocator(allocator);
    if (!host)
        return;
    try {
        host->Free(block);
    } catch (...) {
        // Only the fault's description could not be kept; the block is back.
        host->lostRecords_ = true;
    }
}

int32_t Host::LoadLibraryThunk(HostServices *services, const char *fileName, void **handle)
{
    Host *host = FromServices(services);
    if (!host)
        return 0;
    try {
        return host->LoadLibrary(fileName, handle);
    } catch (...) {
        host->lostRecords_ = true;
        return 0;
    }
}

void *Host::GetEntryThunk(HostServices *services, void *handle, const char *entryName)
{
    Host *host = FromServices(services);
    if (!host)
        return nullptr;
    try {
        return host->GetEntry(handle, entryName);
    } catch (...) {
        host->lostRecords_ = true;
        return nullptr;
    }
}

void Host::FreeLibraryThunk(HostServices *services, void *handle)
{
    Host *host = FromServices(services);
    if (!host)
        return;
    try {
        host->FreeLibrary(handle);
    } catch (...) {
        host->lostRecords_ = true;
    }
}

} // namespace oa2::host
