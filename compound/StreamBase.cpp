// SPDX-License-Identifier: Apache-2.0
// Binding the compound-file library, entering and leaving named streams, and
// measuring the current input stream.
#include "compound/StreamBase.h"

#include "reader/HostServices.h"

namespace oa2 {

namespace {
// Every operation of the table that this object calls.
bool HasEveryOperation(const OLEInterface &ole)
{
    return ole.OpenStorage && ole.OpenStream && ole.CloseStorage && ole.CloseStream && ole.GetStream &&
           ole.GetBaseStream;
}
} // namespace

StreamBase::StreamBase(ReaderContext *readerContext) : context(readerContext), storageOpen(false)
{
}

bool StreamBase::OpenCompound()
{
    if (storageOpen)
        return false;
    HostServices *host = context->host;
    if (!host->loadLibrary || !host->loadLibrary(host, OA2_CFB_LIBRARY_NAME, &context->libraryHandle))
        return false;
    auto getInterface = reinterpret_cast<GetOLEInterfaceFn>(
        host->getEntry ? host->getEntry(host, context->libraryHandle, OA2_CFB_ENTRY_NAME) : nullptr);
    if (getInterface)
        getInterface(&context->ole);
    if (!getInterface || !HasEveryOperation(context->ole)) {
        // Nothing of the library is in use yet, so it goes at once and no
        // operation of it is left in the table.
        context->ole = OLEInterface{};
        if (host->freeLibrary)
            host->freeLibrary(host, context->libraryHandle);
        context->libraryHandle = nullptr;
        return false;
    }
    context->rootStorage = context->ole.OpenStorage(context->inputStream, &host->allocator);
    if (context->rootStorage)
        storageOpen = true;
    // A storage that did not open fails the first stream entry instead.
    return true;
}

bool StreamBase::EnterStream(const char *name, uint32_t offset)
{
    if (!context->rootStorage || !LeaveStream())
        return false;
    if (!context->ole.OpenStream(context->rootStorage, name))
        return false;
    SetInputStream(context, context->ole.GetStream(context->rootStorage));
    if (!context->inputStream || !SeekStream(context->inputStream, offset, OA2_SEEK_START)) {
        // Close the stream at once, so that nothing reads it unrecorded.
        SetInputStream(context, context->ole.GetBaseStream(context->rootStorage));
        context->ole.CloseStream(context->rootStorage, name);
        return false;
    }
    enteredName.Assign(name);
    return true;
}

bool StreamBase::LeaveStream()
{
    if (enteredName.IsEmpty())
        return true;
    SetInputStream(context, context->ole.GetBaseStream(context->rootStorage));
    if (!context->ole.CloseStream(context->rootStorage, reinterpret_cast<const char *>(enteredName.Data())))
        return false;
    enteredName.Clear();
    return true;
}

// Never unloaded here: the context's table points into the library, and the host unloads it when it ends.
void StreamBase::CloseCompound()
{
    if (!storageOpen)
        return;
    LeaveStream();
    context->ole.CloseStorage(context->rootStorage);
    context->rootStorage = nullptr;
    storageOpen = false;
}

void StreamBase::CloseAll()
{
    LeaveStream();
    CloseCompound();
    enteredName.Clear();
}

uint32_t StreamBase::StreamSize()
{
    InputStream *stream = context->inputStream;
    if (!stream || !stream->tell)
        return 0;
    const uint32_t position = stream->tell(stream);
    if (!SeekStream(stream, 0, OA2_SEEK_END))
        return 0;
    const uint32_t size = stream->tell(stream);
    return SeekStream(stream, position, OA2_SEEK_START) ? size : 0;
}

} // namespace oa2
