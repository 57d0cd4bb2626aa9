// SPDX-License-Identifier: Apache-2.0
// The shading records a writer that writes as the tokens arrive still
// needs: those handed over whose tokens have not all come, and the one the
// text is in now. Records come with ascending references and each Shading
// token names its own (output/DocumentWriter.h), so a record behind the
// latest named one is needed no more once the text has moved past it.
#ifndef OA2_OUTPUT_SHADINGTABLE_H
#define OA2_OUTPUT_SHADINGTABLE_H

#include <oa2/records.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace oa2::host {

class ShadingTable {
public:
    void Add(uint32_t reference, const ShadingRecord &record) { records_.emplace_back(reference, record); }

    // The record of a reference, or null for 0 or one not (or no longer) kept.
    const ShadingRecord *Find(uint32_t reference) const
    {
        for (auto entry = records_.rbegin(); entry != records_.rend(); ++entry)
            if (entry->first == reference)
                return &entry->second;
        return nullptr;
    }

    // Drops the records up to the latest reference named, except the two
    // still in use: that of the text not yet written and that of the state
    // now.
    void Forget(uint32_t latestNamed, uint32_t inUse, uint32_t current)
    {
        records_.erase(std::remove_if(records_.begin(), records_.end(),
                                      [&](const std::pair<uint32_t, ShadingRecord> &entry) {
                                          return entry.first <= latestNamed && entry.first != inUse &&
                                                 entry.first != current;
                                      }),
                       records_.end());
    }

private:
    std::vector<std::pair<uint32_t, ShadingRecord>> records_;
};

} // namespace oa2::host

#endif
