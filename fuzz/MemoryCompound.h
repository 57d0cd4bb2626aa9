// SPDX-License-Identifier: Apache-2.0
// A compound-file library in memory for the reader's compound path: the
// streams of a split input (InputSplit.h) served under fixed names, so that
// a fuzz input reaches the stream list, the choice of streams and the
// compound text reader without having to be a valid compound file.
//
//   "OasysStreamFileList"          the list part
//   a name that ends in ".FMT"     the FMT part (".GRP", ".DOC" likewise)
//
// Names compare exactly; a part the split left out is no stream. The
// storage and each open stream are host blocks of their own, given back at
// CloseStorage and CloseStream, so a reader that uses either after closing
// it reads freed memory (AddressSanitizer stops it), and one that never
// closes them leaves live blocks. Streams behave as the host's memory
// streams do; opening a stream closes the one open before, as the project's
// compound-file library does.
#pragma once

#include <oa2/cfb.h>

#include "fuzz/InputSplit.h"

namespace oa2::fuzz {

class MemoryCompound {
public:
    // The parts, and the base stream the reader must open the storage on,
    // for the runs until the next call; both must outlive those runs.
    static void Serve(const InputParts &parts, InputStream *base);

    // The library's GetOLEInterface.
    static int32_t GetInterface(OLEInterface *table);
};

} // namespace oa2::fuzz
