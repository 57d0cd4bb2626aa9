// SPDX-License-Identifier: Apache-2.0
// The compound-file library as the reader sees it: liboa2cfb.so opened with
// dlopen and its table filled by GetOLEInterface; and a Session, one file
// in memory opened through that table under a counting host.
#ifndef OA2_TESTS_CFB_COMPOUNDLIBRARY_H
#define OA2_TESTS_CFB_COMPOUNDLIBRARY_H

#include <oa2/cfb.h>

#include "host/Host.h"
#include "host/MemoryStream.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oa2::test {

using Bytes = std::vector<uint8_t>;

// The table of the library built in this tree; null slots when it cannot be
// loaded (the first test that uses it then fails).
const OLEInterface &Ole();
// The salvage table, and the chain check, of the same library.
const OLEInterface &SalvageOle();
FindStreamBreakFn FindBreak();

// An allocator in front of another that records the largest request and
// the most bytes live at once.
class MeteredAllocator {
public:
    explicit MeteredAllocator(AllocatorRecord *inner);
    AllocatorRecord *Record() { return &record_; }
    uint64_t Largest() const { return largest_; }
    uint64_t Peak() const { return peak_; }

private:
    static void *Allocate(AllocatorRecord *record, uint32_t size);
    static void Free(AllocatorRecord *record, void *block);

    AllocatorRecord record_;
    AllocatorRecord *inner_;
    std::vector<std::pair<void *, uint32_t>> live_;
    uint64_t liveBytes_ = 0;
    uint64_t peak_ = 0;
    uint64_t largest_ = 0;
};

// One compound file opened with OpenStorage. The host's blocks, the
// metered allocator in front of it and the base stream's counts are there
// to look at.
class Session {
public:
    enum class Opening { Now, Later };

    explicit Session(Bytes file, Opening opening = Opening::Now);
    ~Session(); // CloseStorage, when still open
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    host::Host &Host() { return host_; }
    const MeteredAllocator &Meter() const { return meter_; }
    host::MemoryStream &Base() { return base_; }
    const Bytes &File() const { return file_; }
    void *Root() const { return root_; }

    bool Open(const std::string &name); // OpenStream
    bool CloseStream(const std::string &name);
    InputStream *Stream(); // GetStream
    // OpenStorage; true when a root storage came back.
    bool OpenStorage();
    // OpenStorage through the salvage table; the table's other operations
    // are the same.
    bool OpenSalvage();
    void CloseStorage();

    // The whole of the open stream: its size by seek to the end and tell,
    // then one read from 0; what the read delivered.
    Bytes ReadAll();
    // Open, ReadAll, CloseStream; nothing when it does not open.
    std::optional<Bytes> Content(const std::string &name);

private:
    Bytes file_;
    host::Host host_;
    MeteredAllocator meter_; // in front of host_'s allocator
    host::MemoryStream base_;
    void *root_;
};

// Reads count bytes at offset from stream through seek and read.
Bytes ReadAt(InputStream *stream, uint32_t offset, int32_t count);

} // namespace oa2::test

#endif
