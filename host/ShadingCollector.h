// SPDX-License-Identifier: Apache-2.0
// The object callback a host hands to oa2AllocateContext: numbers every
// ShadingRecord the reader reports and answers with a reference to it. It
// keeps them all, or, for a host that hands each record on with the fill
// that names it, only those of the fill under way.
#ifndef OA2_HOST_SHADINGCOLLECTOR_H
#define OA2_HOST_SHADINGCOLLECTOR_H

#include <oa2/records.h>

#include <cstdint>
#include <vector>

namespace oa2::host {

class ShadingCollector {
public:
    ShadingCollector() = default;
    ShadingCollector(const ShadingCollector &) = delete;
    ShadingCollector &operator=(const ShadingCollector &) = delete;

    // The pair to pass to oa2AllocateContext.
    static ObjectCallback Callback() { return &Collect; }
    void *CallbackContext() { return this; }

    // Records kept, in the order reported; record k has reference k + 1,
    // since 0 in a Shading token means "shading off". Empty when only the
    // pending ones are kept.
    const std::vector<ShadingRecord> &Records() const { return records_; }

    // Also keeps the records reported since the last ClearPending, for a
    // host that hands each on with its fill; without keepAll it keeps no
    // others, so that memory does not grow with the document.
    void HandOver(bool keepAll)
    {
        handOver_ = true;
        keepAll_ = keepAll;
    }
    // The records reported since the last ClearPending, in order; the first
    // has reference FirstPendingReference().
    const std::vector<ShadingRecord> &Pending() const { return pending_; }
    uint32_t FirstPendingReference() const { return numbered_ - uint32_t(pending_.size()) + 1; }
    void ClearPending() { pending_.clear(); }

    // Calls with a kind other than OA2_OBJECT_SHADING or a null record;
    // they are answered with 0 and not kept.
    uint32_t RejectedCalls() const { return rejected_; }

    // Records that could not be kept for want of memory; answered with 0
    // ("off") like a rejected call, so the reader's output lacks them.
    uint32_t LostRecords() const { return lost_; }

    // The record behind a reference, or null for 0 or an unknown one.
    const ShadingRecord *Find(uint32_t reference) const;

private:
    static uint32_t Collect(void *callbackContext, int32_t kind, const ShadingRecord *record);

    std::vector<ShadingRecord> records_;
    std::vector<ShadingRecord> pending_;
    bool handOver_ = false;
    bool keepAll_ = true;
    uint32_t numbered_ = 0; // references given
    uint32_t rejected_ = 0;
    uint32_t lost_ = 0;
};

} // namespace oa2::host

#endif
