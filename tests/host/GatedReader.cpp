// SPDX-License-Identifier: Apache-2.0
// The real reader plug-in behind a gate, for tests that must hold a run at
// a point of their own instead of racing it. Every entry point is the real
// plug-in's (OA2_READER_PLUGIN); each document's oa2InitDoc passes the
// gate first, on the thread that converts the document:
// - in the test's own process, the function the test sets with
//   oa2SetReaderGate, called with the document's number (from 1, counted
//   since the gate was set); it may block until the test lets it go;
// - in a program the test runs, OA2_GATE_INTERRUPT_AT=N raises SIGINT on
//   that thread at document N, so that the program's handler has run
//   before the document is read on, as if Ctrl-C came just then.
// It lies in a folder without the compound-file library: plain documents
// only.
#include <oa2/reader.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>

namespace {

template <typename Fn>
void Find(void *handle, const char *name, Fn &slot)
{
    slot = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!slot)
        std::abort();
}

// Each entry point looked up in the real plug-in itself, never through the
// table it fills, which could name this plug-in's own.
const ReaderInterface &Real()
{
    static const ReaderInterface entries = [] {
        void *handle = dlopen(OA2_READER_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            std::abort();
        ReaderInterface found{};
        Find(handle, "oa2AllocateContext", found.allocateContext);
        Find(handle, "oa2FreeContext", found.freeContext);
        Find(handle, "oa2InitDoc", found.initDoc);
        Find(handle, "oa2FillBuffer", found.fillBuffer);
        Find(handle, "oa2UNICharSet", found.uniCharSet);
        Find(handle, "oa2GetSummaryInfo", found.getSummaryInfo);
        return found;
    }();
    return entries;
}

using Gate = void (*)(void *context, unsigned document);
std::atomic<Gate> gate{nullptr};
std::atomic<void *> gateContext{nullptr};
std::atomic<unsigned> documents{0};

void PassGate()
{
    const unsigned document = ++documents;
    if (const Gate pass = gate.load())
        pass(gateContext.load(), document);
    static const unsigned long interruptAt = [] {
        const char *at = std::getenv("OA2_GATE_INTERRUPT_AT");
        return at ? std::strtoul(at, nullptr, 10) : 0ul;
    }();
    if (interruptAt != 0 && document == interruptAt)
        std::raise(SIGINT);
}

ReaderContext *AllocateContext(void *callbackContext, ObjectCallback objectCallback, int32_t *success,
                               HostServices *host, void *unused)
{
    return Real().allocateContext(callbackContext, objectCallback, success, host, unused);
}

int32_t FreeContext(ReaderContext *context)
{
    return Real().freeContext(context);
}

int32_t InitDoc(ReaderContext *context, const FormatInfo *format, void *unused, InputStream *stream)
{
    PassGate();
    return Real().initDoc(context, format, unused, stream);
}

int32_t FillBuffer(ReaderContext *context, uint8_t *buffer, int32_t *byteCount, int32_t *status, void *unused)
{
    return Real().fillBuffer(context, buffer, byteCount, status, unused);
}

int32_t UNICharSet(void *unused, int32_t *out)
{
    return Real().uniCharSet(unused, out);
}

int32_t GetSummaryInfo(ReaderContext *context, SummaryRecord *summary, int32_t release)
{
    return Real().getSummaryInfo(context, summary, release);
}

} // namespace

extern "C" {

// Sets the gate (null: none) and counts documents from 1 again.
OA2_EXPORT void oa2SetReaderGate(Gate pass, void *context)
{
    gate = nullptr;
    gateContext = context;
    documents = 0;
    gate = pass;
}

OA2_EXPORT void oa2GetReaderInterface(ReaderInterface *table)
{
    if (!table)
        return;
    table->allocateContext = AllocateContext;
    table->freeContext = FreeContext;
    table->initDoc = InitDoc;
    table->fillBuffer = FillBuffer;
    table->uniCharSet = UNICharSet;
    table->getSummaryInfo = GetSummaryInfo;
}

OA2_EXPORT ReaderContext *oa2AllocateContext(void *callbackContext, ObjectCallback objectCallback, int32_t *success,
                                             HostServices *host, void *unused)
{
    return AllocateContext(callbackContext, objectCallback, success, host, unused);
}

OA2_EXPORT int32_t oa2FreeContext(ReaderContext *context)
{
    return FreeContext(context);
}

OA2_EXPORT int32_t oa2InitDoc(ReaderContext *context, const FormatInfo *format, void *unused, InputStream *stream)
{
    return InitDoc(context, format, unused, stream);
}

OA2_EXPORT int32_t oa2FillBuffer(ReaderContext *context, uint8_t *buffer, int32_t *byteCount, int32_t *status,
                                 void *unused)
{
    return FillBuffer(context, buffer, byteCount, status, unused);
}

OA2_EXPORT int32_t oa2UNICharSet(void *unused, int32_t *out)
{
    return UNICharSet(unused, out);
}

OA2_EXPORT int32_t oa2GetSummaryInfo(ReaderContext *context, SummaryRecord *summary, int32_t release)
{
    return GetSummaryInfo(context, summary, release);
}

} // extern "C"
