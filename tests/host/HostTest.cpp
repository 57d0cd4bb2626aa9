// SPDX-License-Identifier: Apache-2.0
// The host's HostServices record and its counting, failing allocator.
#include "host/Host.h"
#include "host/ShadingCollector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using oa2::host::FailMode;
using oa2::host::Host;

namespace {

// Calls through the record's function pointer and hands the record back as its first argument, so
// the tests exercise the C callback itself.
void *Allocate(Host &host, uint32_t size)
{
    AllocatorRecord *allocator = host.Allocator();
    return allocator->allocate(allocator, size);
}

// Checks nothing about the block: null and bad pointers must reach the host's callback, since the
// tests below rely on how it answers them.
void Free(Host &host, void *block)
{
    AllocatorRecord *allocator = host.Allocator();
    allocator->free(allocator, block);
}

} // namespace

TEST(HostTest, RecordIsZeroedApartFromTheCallbacks)
{
    Host host;
    HostServices *services = host.Services();
    EXPECT_NE(services->loadLibrary, nullptr);
    EXPECT_NE(services->getEntry, nullptr);
    EXPECT_NE(services->freeLibrary, nullptr);
    // The allocator record carries a pointer back to its Host.
    EXPECT_EQ(services->allocator.hostData, &host);
    EXPECT_EQ(services->error.errorCode, 0);
    EXPECT_TRUE(std::all_of(std::begin(services->hostSlots6), std::end(services->hostSlots6),
                            [](void *slot) { return slot == nullptr; }));
    EXPECT_TRUE(std::all_of(std::begin(services->hostSlots43), std::end(services->hostSlots43),
                            [](void *slot) { return slot == nullptr; }));

    // The reader writes the error field directly.
    services->error.errorCode = 4;
    // A value written through the record must come back from ErrorCode, so the host has to read
    // the field itself and not a count of its own.
    EXPECT_EQ(host.ErrorCode(), 4);

    // A second host has a record of its own, and FromServices must lead from a record back to the
    // host that owns it.
    Host other;
    EXPECT_NE(other.Services(), services);
    EXPECT_EQ(Host::FromServices(other.Services()), &other);
}

// Follows the counters through three allocations and their frees: live blocks and bytes go up and
// down, while the request count only rises.
TEST(HostTest, BlocksArriveFilledAndAreCounted)
{
    Host host;
    auto *small = static_cast<uint8_t *>(Allocate(host, 10));
    // A request for no bytes still yields a block that is not null, counts as live and has to be
    // freed.
    void *empty = Allocate(host, 0);
    auto *large = static_cast<uint8_t *>(Allocate(host, 1000));
    ASSERT_NE(small, nullptr);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(std::all_of(small, small + 10, [](uint8_t b) { return b == Host::kFreshByte; }));
    EXPECT_TRUE(std::all_of(large, large + 1000, [](uint8_t b) { return b == Host::kFreshByte; }));
    EXPECT_EQ(host.LiveBlocks(), 3u);
    // 10 + 0 + 1000 bytes: the sizes asked for, without anything the host may add around a block.
    EXPECT_EQ(host.LiveBytes(), 1010u);
    EXPECT_EQ(host.Requests(), 3u);
    EXPECT_EQ(host.BlockSize(large), 1000u);
    // Only a block's exact start address is known; one byte further in gives no size.
    EXPECT_FALSE(host.BlockSize(large + 1));

    Free(host, large);
    Free(host, nullptr); // like free(NULL): nothing, and no fault
    EXPECT_EQ(host.LiveBlocks(), 2u);
    EXPECT_EQ(host.LiveBytes(), 10u);
    Free(host, small);
    Free(host, empty);
    EXPECT_EQ(host.LiveBlocks(), 0u);
    EXPECT_EQ(host.LiveBytes(), 0u);
    // Neither the three real frees nor the free of null changes the number of requests.
    EXPECT_EQ(host.Requests(), 3u);
    EXPECT_TRUE(host.Faults().empty());
}

// Each row arms a failure after some requests and spells the outcome of the following ones as a
// string of o and x.
TEST(HostTest, ArmedFailuresHitTheRequestsNamed)
{
    struct Row {
        const char *name;
        int before;   // requests made before arming
        uint64_t nth; // 1-based, counted from the arming
        FailMode mode;
        const char *expected; // one letter per request after arming: o ok, x failed
    };
    // In "counted from the arming", five requests succeed first; with nth 2 the sixth still
    // succeeds, the seventh fails and Once lets the rest through. An nth of 0 fails nothing.
    const Row rows[] = {
        {"never", 0, 0, FailMode::Once, "oooo"},
        {"first", 0, 1, FailMode::Once, "xooo"},
        {"third", 0, 3, FailMode::Once, "ooxo"},
        {"counted from the arming", 5, 2, FailMode::Once, "oxoo"},
        {"from the second on", 0, 2, FailMode::FromNthOn, "oxxx"},
        {"every request", 3, 1, FailMode::FromNthOn, "xxxx"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Host host;
        std::vector<void *> blocks;
        for (int i = 0; i < row.before; ++i)
            blocks.push_back(Allocate(host, 8));
        host.FailRequest(row.nth, row.mode);
        std::string seen;
        // The length of the expected string sets how many requests are made, so a longer string
        // tests further.
        for (std::size_t i = 0; i < std::char_traits<char>::length(row.expected); ++i) {
            void *block = Allocate(host, 8);
            seen += block ? 'o' : 'x';
            if (block)
                blocks.push_back(block);
        }
        EXPECT_EQ(seen, row.expected);
        const auto failures = uint64_t(std::count(seen.begin(), seen.end(), 'x'));
        EXPECT_EQ(host.FailedRequests(), failures);
        // Failed requests count as requests too: with 5 before arming and 4 after, the total is 9,
        // of which 8 blocks are live when one fails.
        EXPECT_EQ(host.Requests(), uint64_t(row.before) + seen.size());
        EXPECT_EQ(host.LiveBlocks(), blocks.size());
        for (void *block : blocks)
            Free(host, block);
    }
}

// FromNthOn would go on failing for good, so the second allocation can succeed only if
// FailRequest(0) takes the armed failure away.
TEST(HostTest, DisarmingStopsFailures)
{
    Host host;
    host.FailRequest(1, FailMode::FromNthOn);
    EXPECT_EQ(Allocate(host, 4), nullptr);
    host.FailRequest(0);
    void *block = Allocate(host, 4);
    EXPECT_NE(block, nullptr);
    Free(host, block);
}

// Each kind of misuse must leave exactly one fault with a fitting message, and the process must
// survive it. A fresh host per row keeps the faults apart.
TEST(HostTest, MisusedFreesAreRecordedNotObeyed)
{
    struct Row {
        const char *name;
        int kind; // 0 double free, 1 foreign block, 2 interior pointer, 3 write past the end
        const char *fault;
    };
    const Row rows[] = {
        {"double free", 0, "not a live block"},
        {"foreign block", 1, "not a live block"},
        {"pointer into a block", 2, "not a live block"},
        {"write past the end", 3, "past its end"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Host host;
        auto *block = static_cast<uint8_t *>(Allocate(host, 16));
        ASSERT_NE(block, nullptr);
        int foreign = 0;
        switch (row.kind) {
        case 0:
            Free(host, block);
            Free(host, block);
            break;
        case 1: Free(host, &foreign); break;
        case 2: Free(host, block + 4); break;
        case 3:
            // Index 16 is the first byte beyond the 16 asked for. The write itself goes unnoticed;
            // the free that follows reports it.
            block[16] = 0;
            Free(host, block);
            break;
        }
        // Must be an ASSERT, because the next line reads the first fault.
        ASSERT_EQ(host.Faults().size(), 1u);
        EXPECT_NE(host.Faults()[0].find(row.fault), std::string::npos) << host.Faults()[0];
        // A refused free leaves the block live; the host's end frees it.
        EXPECT_EQ(host.LiveBlocks(), row.kind == 1 || row.kind == 2 ? 1u : 0u);
    }
}

TEST(ShadingCollectorTest, ReferencesCountFromOneAndOnlyShadingIsKept)
{
    using oa2::host::ShadingCollector;
    struct Row {
        const char *name;
        int32_t kind;
        bool withRecord;
        uint32_t reference; // 0 is "shading off", so never a kept record's
    };
    // The order matters, because one collector serves all rows: the two refused calls in between
    // use up no number, so the references run 1, 0, 0, 2.
    const Row rows[] = {
        {"first shading", OA2_OBJECT_SHADING, true, 1},
        {"another kind", 9, true, 0},
        {"no record", OA2_OBJECT_SHADING, false, 0},
        {"second shading", OA2_OBJECT_SHADING, true, 2},
    };
    ShadingCollector collector;
    const ObjectCallback callback = ShadingCollector::Callback();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The first field is the number of records kept so far, 0 for the first shading and 1 for
        // the second, which later tells which record Find returned.
        const ShadingRecord record{int32_t(collector.Records().size()), 100, 0x0000FF, 0xFFFFFF};
        EXPECT_EQ(callback(collector.CallbackContext(), row.kind, row.withRecord ? &record : nullptr), row.reference);
    }
    ASSERT_EQ(collector.Records().size(), 2u);
    EXPECT_EQ(collector.RejectedCalls(), 2u);
    // References are one above the record's position, so 2 finds the second record, while 0 and 3
    // lie just outside the range and find nothing.
    ASSERT_NE(collector.Find(2), nullptr);
    EXPECT_EQ(collector.Find(2)->pattern, 1);
    EXPECT_EQ(collector.Find(0), nullptr);
    EXPECT_EQ(collector.Find(3), nullptr);
}
