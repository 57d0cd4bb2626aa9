// SPDX-License-Identifier: Apache-2.0
// Everything the reader keeps for one document between calls. The host holds
// it as an opaque handle; it comes from the host allocator, zeroed.
#pragma once

#include <oa2/cfb.h>
#include <oa2/reader.h>

#include "decode/DocumentHeader.h"
#include "decode/StructureMap.h"

namespace oa2 {
class DocumentDriver;
}

struct ReaderContext {
    void *callbackContext;         // passed back to the object callback only
    ObjectCallback objectCallback; // may be null: shading then carries reference 0
    HostServices *host;
    InputStream *inputStream; // the current input stream every reader reads
    // Counts the changes of inputStream (SetInputStream), so that bytes read
    // ahead from one stream are never taken for another's, not even for a
    // stream opened where a closed one was.
    uint32_t inputStreamChanges;
    OLEInterface ole; // filled by the compound-file library
    void *libraryHandle;
    void *rootStorage;
    oa2::StructureMap structureMap;
    oa2::DocumentHeader header;
    oa2::DocumentDriver *driver; // null until oa2InitDoc made one
};

namespace oa2 {
// Makes stream the current input stream; every change of it goes through here.
inline void SetInputStream(ReaderContext *context, InputStream *stream)
{
    context->inputStream = stream;
    ++context->inputStreamChanges;
}
} // namespace oa2
