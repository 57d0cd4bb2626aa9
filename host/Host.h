// SPDX-License-Identifier: Apache-2.0
// The host side of one reader context: a zeroed HostServices record with its
// counting allocator, the error field, and library loading through a fixed
// name map. One Host per document, so documents on separate threads share no
// mutable host state.
#ifndef OA2_HOST_HOST_H
#define OA2_HOST_HOST_H

#include <oa2/records.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace oa2::host {

class LibraryLoader;

// How an armed allocation failure fires.
enum class FailMode {
    Once,     // only the n-th request fails
    FromNthOn // the n-th request and every later one fail
};

// One loadLibrary request as the reader made it.
struct LibraryRequest {
    std::string name;         // the name the reader asked for
    bool loaded;              // the handle was written and 1 returned
    std::string detail;       // the file tried, or why the name was refused
    bool outOfMemory = false; // not loaded because the loader was refused memory
};

class Host {
public:
    // Every block handed out is filled with this byte, never zeros.
    static constexpr uint8_t kFreshByte = 0xA5;

    // loader may be null: then every loadLibrary request fails.
    explicit Host(const LibraryLoader *loader = nullptr);
    ~Host(); // closes libraries still open and frees blocks still live
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    HostServices *Services() { return services_.get(); }
    AllocatorRecord *Allocator() { return &services_->allocator; }

    int32_t ErrorCode() const { return services_->error.errorCode; }
    void SetErrorCode(int32_t code) { services_->error.errorCode = code; }

    // Allocator statistics. Requests counts every allocate call, failed
    // ones included; FailedRequests the ones answered with null: armed,
    // refused by the process heap, or without room for the host's record
    // of the block.
    std::size_t LiveBlocks() const { return blocks_.size(); }
    std::size_t LiveBytes() const { return liveBytes_; }
    uint64_t Requests() const { return requests_; }
    uint64_t FailedRequests() const { return failedRequests_; }

    // The host went without memory on the document's behalf: it refused the
    // reader a block, lost a record of its own (a library request, a fault)
    // for want of memory, or could not load a library the reader asked for
    // because the loader was refused memory. What the reader made of it
    // cannot be trusted to be the whole document.
    bool RanOutOfMemory() const { return failedRequests_ > 0 || lostRecords_ || loaderOutOfMemory_; }
    bool LostRecords() const { return lostRecords_; }
    bool LoaderRanOutOfMemory() const { return loaderOutOfMemory_; }

    // Arms a failure for the n-th allocate request from now (1-based);
    // n = 0 disarms.
    void FailRequest(uint64_t n, FailMode mode = FailMode::Once);

    // The size asked for a live block, or nothing when block is not one.
    std::optional<std::size_t> BlockSize(const void *block) const;

    // Misuse seen by the host: foreign or double frees, writes past a
    // block's end, unknown library handles. Empty for a well-behaved reader.
    const std::vector<std::string> &Faults() const { return faults_; }

    const std::vector<LibraryRequest> &LibraryRequests() const { return libraryRequests_; }
    std::size_t OpenLibraries() const { return libraries_.size(); }

    // The Host behind a record this class made.
    static Host *FromServices(HostServices *services);
    static Host *FromAllocator(AllocatorRecord *allocator);

private:
    void *Allocate(uint32_t size) noexcept;
    void Free(void *block);
    int32_t LoadLibrary(const char *fileName, void **handle);
    void *GetEntry(void *handle, const char *entryName);
    void FreeLibrary(void *handle);

    static void *AllocateThunk(AllocatorRecord *allocator, uint32_t size);
    static void FreeThunk(AllocatorRecord *allocator, void *block);
    static int32_t LoadLibraryThunk(HostServices *services, const char *fileName, void **handle);
    static void *GetEntryThunk(HostServices *services, void *handle, const char *entryName);
    static void FreeLibraryThunk(HostServices *services, void *handle);

    void RecordFault(std::string fault) { faults_.push_back(std::move(fault)); }

    std::unique_ptr<HostServices> services_; // zeroed; slot 0 points back here
    const LibraryLoader *loader_;

    std::unordered_map<void *, std::size_t> blocks_; // live block -> size asked
    std::size_t liveBytes_ = 0;                      // sum of the live blocks' sizes
    uint64_t requests_ = 0;
    uint64_t failedRequests_ = 0;
    bool lostRecords_ = false;       // a callback's own bookkeeping failed
    bool loaderOutOfMemory_ = false; // a library request failed for the loader's want of memory

    uint64_t failArmedAt_ = 0; // requests_ when FailRequest was called
    uint64_t failNth_ = 0;     // 0: no failure armed
    FailMode failMode_ = FailMode::Once;

    std::unordered_set<void *> libraries_; // handles given out and not yet freed
    std::vector<LibraryRequest> libraryRequests_;
    std::vector<std::string> faults_;
};

} // namespace oa2::host

#endif
