// SPDX-License-Identifier: Apache-2.0
// What a host stream counts of its use, so that tests can see how a reader
// reads.
#ifndef OA2_HOST_STREAMCOUNTS_H
#define OA2_HOST_STREAMCOUNTS_H

#include <cstdint>

namespace oa2::host {

struct StreamCounts {
    uint64_t seeks = 0;       // seek calls, failed ones included
    uint64_t reads = 0;       // read calls
    uint64_t bytesRead = 0;   // bytes delivered by all reads
    uint64_t systemReads = 0; // pread calls (file streams only)
    uint64_t readErrors = 0;  // pread failures (file streams only)
};

} // namespace oa2::host

#endif
