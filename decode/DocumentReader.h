// SPDX-License-Identifier: Apache-2.0
// The document reader of a plain file: makes sure the structure map is
// filled, then copies the 1,280 header bytes and the summary block into the
// context's header area.
#pragma once

#include "translate/TextLineReader.h"

#include <cstdint>

namespace oa2 {

class DocumentReader : public TextLineReader {
public:
    explicit DocumentReader(ReaderContext *readerContext) : TextLineReader(readerContext), headerOffset(0) {}

    // True when the header, and its summary block if any, were read and
    // passed their checks.
    bool ReadHeader();

private:
    uint32_t headerOffset; // the read position while the header is read
};

} // namespace oa2
