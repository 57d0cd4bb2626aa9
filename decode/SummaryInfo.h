// SPDX-License-Identifier: Apache-2.0
// The summary export: three text fields of the header as UTF-16LE strings
// from the host's allocator, and their release.
#pragma once

#include "reader/ReaderContext.h"

#include <cstdint>

namespace oa2 {

// release 0 reads (0, or 2 when the host ran out of memory); anything else
// releases the strings (always 0).
int32_t GetSummaryInfo(ReaderContext *context, SummaryRecord *summary, int32_t release);
void FreeSummary(ReaderContext *context, SummaryRecord *summary);

} // namespace oa2
