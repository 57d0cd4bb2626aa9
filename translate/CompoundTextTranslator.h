// SPDX-License-Identifier: Apache-2.0
// The translator of compound documents: its text range is the DOC stream,
// which the stream selection has already put in the map.
#pragma once

#include "translate/TextTranslator.h"

namespace oa2 {

class CompoundTextTranslator : public TextTranslator {
public:
    explicit CompoundTextTranslator(ReaderContext *readerContext) : TextTranslator(readerContext) {}

    // True when the DOC group is present; the range is then the whole stream.
    bool LocateText()
    {
        const RecordGroup &doc = context->structureMap.doc;
        if (!doc.present)
            return false;
        SetRangeFrom(doc);
        return true;
    }
};

} // namespace oa2
