// SPDX-License-Identifier: Apache-2.0
// The host's structure check on a fuzz input, and for a plain input the
// salvage view it plans, read by the reader with every contract check on.
// Findings: a view the check itself calls damaged (the repair must be whole),
// a view whose kept bytes are not the input's, a whole document whose view
// is not the input, and whatever the document run finds in the view.
#pragma once

#include <oa2/cfb.h>

#include <cstddef>
#include <cstdint>

namespace oa2::fuzz {

void CheckPlainDamage(const uint8_t *data, std::size_t size);
void CheckCompoundDamage(const uint8_t *data, std::size_t size, GetOLEInterfaceFn library,
                         FindStreamBreakFn findBreak = nullptr);

} // namespace oa2::fuzz
