// SPDX-License-Identifier: Apache-2.0
// Collecting shading records behind the C object callback.
#include "host/ShadingCollector.h"

#include <limits>

namespace oa2::host {

const ShadingRecord *ShadingCollector::Find(uint32_t reference) const
{
    if (reference == 0 || reference > records_.size())
        return nullptr;
    return &records_[reference - 1];
}

uint32_t ShadingCollector::Collect(void *callbackContext, int32_t kind, const ShadingRecord *record)
{
    auto *self = static_cast<ShadingCollector *>(callbackContext);
    if (!self)
        return 0;
    if (kind != OA2_OBJECT_SHADING || !record || self->numbered_ >= std::numeric_limits<uint32_t>::max()) {
        ++self->rejected_;
        return 0;
    }
    try {
        if (self->keepAll_)
            self->records_.push_back(*record);
        if (self->handOver_)
            self->pending_.push_back(*record);
    } catch (...) {
        // Nothing may escape into the reader; "off" is the safe answer, and
        // the loss is kept so that the document does not pass for whole.
        ++self->lost_;
        return 0;
    }
    return ++self->numbered_;
}

} // namespace oa2::host
