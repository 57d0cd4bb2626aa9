// SPDX-License-Identifier: Apache-2.0
// Reading the header of a compound document from its FMT stream, where the
// FMT group lies at offset 0, so no structure pass runs.
#include "compound/CompoundDocumentReader.h"

namespace oa2 {

bool CompoundDocumentReader::ReadCompoundHeader()
{
    if (!EnterStream(StreamNameOf(context->structureMap.fmt), 0))
        return false;
    const bool header = ReadHeader();
    // The stream is left whatever the header gave.
    const bool left = LeaveStream();
    return header && left;
}

} // namespace oa2
