// Binding the compound-file library, entering and leaving named streams, and
// measuring the current input stream.
#include "compound/StreamBase.h"

namespace oa2 {

namespace {
const char kLibraryName[] = "diveveri.dll";
const char kEntryName[] = "GetOLEInterface";
} // namespace

StreamBase::StreamBase(ReaderContext *context) : context(context), storageOpen(false) {}

int32_t StreamBase::OpenCompound()
{
    if (storageOpen)
        return 0;
    HostServices *host = context->host;
    if (!host->loadLibrary || !host->loadLibrary(host, kLibraryName, &context->libraryHandle))
        return 0;
    auto getInterface = reinterpret_cast<GetOLEInterfaceFn>(
        host->getEntry ? host->getEntry(host, context->libraryHandle, kEntryName) : nullptr);
    if (!getInterface) {
        if (host->freeLibrary)
            host->freeLibrary(host, context->libraryHandle);
        context->libraryHandle = nullptr;
        return 0;
    }
    getInterface(&context->ole);
    context->rootStorage =
        context->ole.OpenStorage ? context->ole.OpenStorage(context->inputStream, &host->allocator) : nullptr;
    if (context->rootStorage)
        storageOpen = true;
    // A storage that did not open fails the first stream entry instead.
    return 1;
}

int32_t StreamBase::EnterStream(const char *name, uint32_t offset)
{
    if (!context->rootStorage)
        return 0;
    if (LeaveStream() != 1)
        return 0;
    if (!context->ole.OpenStream(context->rootStorage, name))
        return 0;
    context->inputStream = context->ole.GetStream(context->rootStorage);
    if (!context->inputStream || context->inputStream->seek(context->inputStream, offset, OA2_SEEK_START) != 1) {
        // Close the stream at once, so that nothing reads it unrecorded.
        context->inputStream = context->ole.GetBaseStream(context->rootStorage);
        context->ole.CloseStream(context->rootStorage, name);
        return 0;
    }
    enteredName.Assign(name);
    return 1;
}

int32_t StreamBase::LeaveStream()
{
    if (enteredName.IsEmpty())
        return 1;
    context->inputStream = context->ole.GetBaseStream(context->rootStorage);
    if (!context->ole.CloseStream(context->rootStorage, reinterpret_cast<const char *>(enteredName.Data())))
        return 0;
    enteredName.Clear();
    return 1;
}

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
    if (stream->seek(stream, 0, OA2_SEEK_END) != 1)
        return 0;
    const uint32_t size = stream->tell(stream);
    return stream->seek(stream, position, OA2_SEEK_START) == 1 ? size : 0;
}

} // namespace oa2
