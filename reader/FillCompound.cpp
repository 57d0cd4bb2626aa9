// The reading path of documents kept inside a compound file. Until the
// compound-file reader is in place it fails the first fill honestly, rather
// than pretend to read.
#include "reader/DocumentDriver.h"

namespace oa2 {

void ReleaseCompoundObjects(DocumentDriver &) {}

uint8_t *FillCompound(DocumentDriver &driver, uint8_t *cursor, int32_t &status)
{
    ReleaseCompoundObjects(driver);
    status = StepFailed;
    return cursor;
}

} // namespace oa2
