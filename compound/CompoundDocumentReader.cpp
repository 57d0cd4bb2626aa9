// Reading the header of a compound document from its FMT stream, where the
// FMT group lies at offset 0, so no structure pass runs.
#include "compound/CompoundDocumentReader.h"

namespace oa2 {

int32_t CompoundDocumentReader::ReadCompoundHeader()
{
    if (EnterStream(StreamNameOf(context->structureMap.fmt), 0) != 1)
        return 0;
    const int32_t header = ReadHeader();
    // The stream is left whatever the header gave.
    const int32_t left = LeaveStream();
    return header == 1 && left == 1 ? 1 : 0;
}

} // namespace oa2
