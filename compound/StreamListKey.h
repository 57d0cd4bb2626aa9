// SPDX-License-Identifier: Apache-2.0
// The key that declares a stream in a compound file's stream list.
#pragma once

#include "support/ByteString.h"

namespace oa2 {

// Built when the library is loaded, destroyed when it is unloaded; read-only
// afterwards (Find never writes to its pattern), so documents share it safely.
extern const ByteString kStreamNameKey;

} // namespace oa2
