// SPDX-License-Identifier: Apache-2.0
// A stand-in reader plug-in for the host tests. It exports the seven entry
// points and writes canned tokens: the setup sequence, then per fill a
// ParagraphStart and the next `chunk` bytes of the input stream as text.
// Words in the format text switch on the faults the host must catch, e.g.
// "fake chunk=8 fail=2" or "fake overrun".
#include <oa2/cfb.h>
#include <oa2/reader.h>

#include "TokenBytes.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>

using oa2::testing::Bytes;

namespace {

struct Script {
    uint32_t chunk = 64;   // stream bytes per fill
    uint32_t failAt = 0;   // the fill call that fails, 0 for none
    int32_t badCount = -1; // byte count reported by the first fill instead of the real one
    int32_t badStatus = 0; // status reported by the first fill instead of the real one
    bool overrun = false;  // the first fill writes one byte past the buffer
    // The first fill leaves scratch bytes at 4000..4010, past its count; the
    // second reports 4010 bytes and completes, having written fewer.
    bool stale = false;
    bool forever = false;    // every fill reports 1 with no bytes
    bool leak = false;       // a block that is never freed
    bool doubleFree = false; // the leaked block is freed twice at the end
    bool shade = false;      // one Shading token through the object callback
    bool cfb = false;        // loads the compound-file library in the first fill
    bool badToken = false;   // the first fill ends with an unknown opcode
    bool summaryFails = false;
    bool unterminated = false; // the slot-1 summary text fills its block
};

Script Parse(const char *text)
{
    Script script;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        const std::size_t equals = word.find('=');
        const std::string key = word.substr(0, equals);
        const long value = equals == std::string::npos ? 0 : std::strtol(word.c_str() + equals + 1, nullptr, 10);
        if (key == "chunk")
            script.chunk = uint32_t(value);
        else if (key == "fail")
            script.failAt = uint32_t(value);
        else if (key == "count")
            script.badCount = int32_t(value);
        else if (key == "status")
            script.badStatus = int32_t(value);
        else if (key == "overrun")
            script.overrun = true;
        else if (key == "stale")
            script.stale = true;
        else if (key == "forever")
            script.forever = true;
        else if (key == "leak")
            script.leak = true;
        else if (key == "doublefree")
            script.leak = script.doubleFree = true;
        else if (key == "shade")
            script.shade = true;
        else if (key == "cfb")
            script.cfb = true;
        else if (key == "badtoken")
            script.badToken = true;
        else if (key == "summaryfail")
            script.summaryFails = true;
        else if (key == "unterminated")
            script.unterminated = true;
    }
    return script;
}

} // namespace

struct ReaderContext {
    void *callbackContext;
    ObjectCallback callback;
    HostServices *host;
    InputStream *stream;
    Script script;
    uint32_t fills;
    uint32_t position;
    void *leaked;
};

namespace {

void *Allocate(HostServices *host, uint32_t size)
{
    return host->allocator.allocate(&host->allocator, size);
}

void Free(HostServices *host, void *block)
{
    host->allocator.free(&host->allocator, block);
}

Bytes SetupTokens()
{
    using namespace oa2::testing;
    return Join({CharacterSet(), SetupFlag(0), FontSize(10), PageLayout()});
}

// The library check: load, find the entry, let it fill the table.
std::u16string TryCompoundLibrary(HostServices *host)
{
    void *handle = nullptr;
    if (!host->loadLibrary(host, "diveveri.dll", &handle))
        return u"cfb:absent";
    // Called through its own type: a call through another one is undefined.
    auto entry = reinterpret_cast<GetOLEInterfaceFn>(host->getEntry(host, handle, "GetOLEInterface"));
    if (!entry) {
        host->freeLibrary(host, handle);
        return u"cfb:noentry";
    }
    OLEInterface table{};
    entry(&table);
    return table.OpenStorage ? u"cfb:loaded" : u"cfb:empty";
}

} // namespace

extern "C" {

OA2_EXPORT void oa2GetReaderInterface(ReaderInterface *table)
{
    table->allocateContext = oa2AllocateContext;
    table->freeContext = oa2FreeContext;
    table->initDoc = oa2InitDoc;
    table->fillBuffer = oa2FillBuffer;
    table->uniCharSet = oa2UNICharSet;
    table->getSummaryInfo = oa2GetSummaryInfo;
}

OA2_EXPORT ReaderContext *oa2AllocateContext(void *callbackContext, ObjectCallback callback, int32_t *success,
                                             HostServices *host, void *)
{
    void *block = Allocate(host, sizeof(ReaderContext));
    if (!block) {
        *success = 0;
        return nullptr;
    }
    auto *context = new (block) ReaderContext{callbackContext, callback, host, nullptr, Script{}, 0, 0, nullptr};
    *success = 1;
    return context;
}

OA2_EXPORT int32_t oa2FreeContext(ReaderContext *context)
{
    HostServices *host = context->host;
    if (context->script.doubleFree) {
        Free(host, context->leaked);
        Free(host, context->leaked);
    }
    context->~ReaderContext();
    Free(host, context);
    return 0;
}

OA2_EXPORT int32_t oa2InitDoc(ReaderContext *context, const FormatInfo *format, void *, InputStream *stream)
{
    context->stream = stream;
    context->script = Parse(format->text);
    if (context->script.leak)
        context->leaked = Allocate(context->host, 24);
    return 0;
}

OA2_EXPORT int32_t oa2FillBuffer(ReaderContext *context, uint8_t *buffer, int32_t *byteCount, int32_t *status, void *)
{
    using namespace oa2::testing;
    const Script &script = context->script;
    const uint32_t call = ++context->fills;
    if (call == script.failAt) {
        context->host->error.errorCode = 4;
        return 4;
    }
    if (script.forever) {
        *byteCount = 0;
        *status = 1;
        return 0;
    }
    Bytes out = call == 1 ? SetupTokens() : Bytes{};
    out = Join({out, ParagraphStart()});
    if (call == 1 && script.cfb)
        out = Join({out, TextRun(TryCompoundLibrary(context->host))});
    if (call == 1 && script.shade) {
        const ShadingRecord record{3, 50, 0x0000FF, 0xFFFFFF};
        out = Join({out, Shading(context->callback(context->callbackContext, OA2_OBJECT_SHADING, &record))});
    }

    // The next chunk of the stream, one unit per byte, in runs of at most
    // 128 units.
    std::u16string text;
    InputStream *stream = context->stream;
    bool ended = false;
    for (uint32_t i = 0; i < script.chunk; ++i) {
        uint8_t byte = 0;
        if (stream->seek(stream, context->position, OA2_SEEK_START) != 1 || stream->read(stream, &byte, 1) != 1) {
            ended = true;
            break;
        }
        ++context->position;
        text += char16_t(byte);
    }
    for (std::size_t at = 0; at < text.size(); at += 128)
        out = Join({out, TextRun(text.substr(at, 128))});
    if (call == 1 && script.badToken)
        out = Join({out, Header(99, 5)});

    std::memcpy(buffer, out.data(), out.size());
    if (call == 1 && script.overrun)
        buffer[OA2_MIN_FILL_BUFFER] = 0;
    *byteCount = call == 1 && script.badCount >= 0 ? script.badCount : int32_t(out.size());
    *status = call == 1 && script.badStatus != 0 ? script.badStatus : (ended ? 100 : 1);
    if (script.stale && call == 1)
        std::memset(buffer + 4000, 0x77, 10);
    if (script.stale && call == 2) {
        *byteCount = 4010;
        *status = 100;
    }
    return 0;
}

OA2_EXPORT int32_t oa2UNICharSet(void *, int32_t *out)
{
    *out = 0;
    return 51;
}

OA2_EXPORT int32_t oa2GetSummaryInfo(ReaderContext *context, SummaryRecord *summary, int32_t release)
{
    HostServices *host = context->host;
    if (release) {
        for (uint16_t **slot :
             {&summary->summaryText30, &summary->headerText, &summary->summaryText80, &summary->spareText}) {
            if (*slot)
                Free(host, *slot);
            *slot = nullptr;
        }
        return 0;
    }
    if (context->script.summaryFails)
        return 2;
    auto text = [&](uint32_t size, const char16_t *value) {
        auto *block = static_cast<uint16_t *>(Allocate(host, size));
        if (block) {
            std::memset(block, 0, size);
            for (std::size_t i = 0; value[i]; ++i)
                block[i] = value[i];
        }
        return block;
    };
    summary->spareText = nullptr;
    summary->headerText = text(110, u"Head");
    summary->summaryText30 = text(70, u"Thirty");
    summary->summaryText80 = text(170, u"Eighty \u3042");
    if (!summary->headerText || !summary->summaryText30 || !summary->summaryText80) {
        for (uint16_t **slot : {&summary->headerText, &summary->summaryText30, &summary->summaryText80}) {
            if (*slot)
                Free(host, *slot);
            *slot = nullptr;
        }
        return 2;
    }
    if (context->script.unterminated)
        for (int i = 0; i < 55; ++i)
            summary->headerText[i] = u'x';
    return 0;
}

} // extern "C"
