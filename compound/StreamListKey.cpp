// SPDX-License-Identifier: Apache-2.0
// The library's one process-wide constant.
#include "compound/StreamListKey.h"

namespace oa2 {

const ByteString kStreamNameKey("StreamName=");

} // namespace oa2
