// SPDX-License-Identifier: Apache-2.0
// The host's own records of what the reader asks of it, kept in the process
// heap, refused while a callback runs: the callback answers as a refusal,
// nothing escapes into the reader, nothing is left behind, and the host
// remembers that it went without memory.
#include "tests/faults/InterposedHeap.h"

#include "host/Host.h"
#include "host/ShadingCollector.h"

#include <gtest/gtest.h>
#include <oa2/cfb.h>

#include <functional>

namespace oa2::faulttest {
namespace {

struct Callbacks {
    host::Host host;
    host::ShadingCollector shadings;
};

TEST(HostRecordsTest, ARecordTheHostCannotKeepIsARefusalItRemembers)
{
    const ShadingRecord record{3, 50, 0x0000FF, 0xFFFFFF};
    struct Row {
        const char *name;
        uint64_t refused; // the heap request of the call that fails
        // Makes the call; true when it was answered as a refusal.
        std::function<bool(Callbacks &)> call;
        std::function<bool(const Callbacks &)> remembered;
    } rows[] = {
        {"the record of a block (after the block itself)", 2,
         [](Callbacks &c) { return c.host.Allocator()->allocate(c.host.Allocator(), 16) == nullptr; },
         [](const Callbacks &c) { return c.host.FailedRequests() == 1 && c.host.LiveBlocks() == 0; }},
        {"a shading record", 1,
         [&record](Callbacks &c) {
             return host::ShadingCollector::Callback()(c.shadings.CallbackContext(), OA2_OBJECT_SHADING, &record) == 0;
         },
         [](const Callbacks &c) { return c.shadings.LostRecords() == 1 && c.shadings.RejectedCalls() == 0; }},
        {"a library request", 1,
         [](Callbacks &c) {
             void *handle = nullptr;
             return c.host.Services()->loadLibrary(c.host.Services(), OA2_CFB_LIBRARY_NAME, &handle) == 0;
         },
         [](const Callbacks &c) { return c.host.LostRecords() && c.host.LibraryRequests().empty(); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Callbacks callbacks;
        ForgetHeapBlocks();
        FailHeapRequest(row.refused, false);
        ArmHeap(true);
        const bool refused = row.call(callbacks);
        ArmHeap(false);
        FailHeapRequest(0, false);
        EXPECT_TRUE(refused);
        EXPECT_TRUE(row.remembered(callbacks));
        EXPECT_EQ(HeapBlocksLeft(), 0u);
    }
}

} // namespace
} // namespace oa2::faulttest
