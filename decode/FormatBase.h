// SPDX-License-Identifier: Apache-2.0
// The base of the translators and the control-code interpreter: holds the
// context and its header, and writes the document setup tokens from the
// header (character set, setup flag, default font size, page layout).
#pragma once

#include "reader/ReaderContext.h"

#include <cstdint>

namespace oa2 {

class FormatBase {
public:
    explicit FormatBase(ReaderContext *readerContext)
        : context(readerContext), header(readerContext ? &readerContext->header : nullptr)
    {
    }

    // The four setup tokens, OA2_SETUP_BYTES in all.
    void EmitPageSetup(uint8_t *&cursor);
    void EmitDefaultFontSize(uint8_t *&cursor);
    // Paper width and height in page units, after the orientation rule.
    void GetPaperSize(uint32_t &width, uint32_t &height);
    void EmitPageLayout(uint8_t *&cursor);

protected:
    ReaderContext *context;
    DocumentHeader *header; // the context's header area
};

} // namespace oa2
