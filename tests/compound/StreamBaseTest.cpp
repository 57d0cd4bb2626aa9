// SPDX-License-Identifier: Apache-2.0
// The stream base against a scripted compound-file library: which library
// calls each operation makes, which stream is current afterwards, and that
// readers see each entered stream as a new one.
#include "compound/StreamBase.h"

#include "translate/TextLineReader.h"

#include "host/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace oa2 {
namespace {

// The scripted library: logs calls and serves one memory stream per name.
struct Script {
    std::string calls;
    host::MemoryStream base{std::vector<uint8_t>(100, 'b')};
    host::MemoryStream named{std::vector<uint8_t>(10, 'n')};
    InputStream unseekable{}; // every seek fails
    bool serveUnseekable = false;
    InputStream *served = nullptr; // served in place of named, when set
    bool openStorage = true;
    bool closeStream = true;
    size_t missingOperation = SIZE_MAX; // offset of an operation the table leaves out
    int loads = 0;

    void Log(const std::string &call) { calls += (calls.empty() ? "" : ", ") + call; }
};
Script *script = nullptr;

int32_t LoadLibrary(HostServices *, const char *name, void **handle)
{
    script->Log(std::string("load ") + name);
    ++script->loads;
    *handle = script;
    return 1;
}
int32_t GetOLEInterface(OLEInterface *table);
void *GetEntry(HostServices *, void *, const char *name)
{
    script->Log(std::string("entry ") + name);
    return reinterpret_cast<void *>(&GetOLEInterface);
}
void FreeLibrary(HostServices *, void *)
{
    script->Log("free");
}

void *OpenStorage(InputStream *, AllocatorRecord *)
{
    script->Log("OpenStorage");
    return script->openStorage ? script : nullptr;
}
int32_t OpenStream(void *, const char *name)
{
    script->Log(std::string("OpenStream ") + name);
    return std::strcmp(name, "missing") != 0;
}
int32_t CloseStorage(void *)
{
    script->Log("CloseStorage");
    return 1;
}
int32_t CloseStream(void *, const char *name)
{
    script->Log(std::string("CloseStream ") + name);
    return script->closeStream;
}
InputStream *GetStream(void *)
{
    script->Log("GetStream");
    if (script->served)
        return script->served;
    return script->serveUnseekable ? &script->unseekable : script->named.Stream();
}
InputStream *GetBaseStream(void *)
{
    script->Log("GetBaseStream");
    return script->base.Stream();
}
int32_t GetOLEInterface(OLEInterface *table)
{
    table->OpenStorage = OpenStorage;
    table->OpenStream = OpenStream;
    table->CloseStorage = CloseStorage;
    table->CloseStream = CloseStream;
    table->GetStream = GetStream;
    table->GetBaseStream = GetBaseStream;
    if (script->missingOperation != SIZE_MAX)
        std::memset(reinterpret_cast<char *>(table) + script->missingOperation, 0, sizeof(void *));
    return 1;
}

class StreamBaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        script = &scripted;
        std::memset(&host, 0, sizeof host);
        host.loadLibrary = LoadLibrary;
        host.getEntry = GetEntry;
        host.freeLibrary = FreeLibrary;
        std::memset(&context, 0, sizeof context);
        context.host = &host;
        context.inputStream = scripted.base.Stream();
        scripted.unseekable.seek = [](InputStream *, uint32_t, int32_t) -> int32_t { return 0; };
    }
    void TearDown() override { script = nullptr; }

    std::string TakeCalls()
    {
        std::string calls = scripted.calls;
        scripted.calls.clear();
        return calls;
    }

    Script scripted;
    HostServices host;
    ReaderContext context;
};

TEST_F(StreamBaseTest, EntersLeavesAndCloses)
{
    StreamBase streams(&context);
    EXPECT_EQ(streams.LeaveStream(), 1);
    EXPECT_EQ(TakeCalls(), "") << "nothing entered, nothing called";

    ASSERT_EQ(streams.OpenCompound(), 1);
    EXPECT_EQ(TakeCalls(), "load diveveri.dll, entry GetOLEInterface, OpenStorage");
    EXPECT_EQ(streams.OpenCompound(), 0) << "already open";
    EXPECT_EQ(TakeCalls(), "");

    ASSERT_EQ(streams.EnterStream("first", 4), 1);
    EXPECT_EQ(context.inputStream, scripted.named.Stream());
    EXPECT_EQ(scripted.named.Position(), 4u);
    EXPECT_EQ(streams.StreamSize(), 10u);
    EXPECT_EQ(scripted.named.Position(), 4u) << "the size keeps the position";
    ASSERT_EQ(streams.EnterStream("second", 0), 1);
    EXPECT_EQ(TakeCalls(),
              "OpenStream first, GetStream, GetBaseStream, CloseStream first, OpenStream second, GetStream");

    streams.CloseCompound();
    EXPECT_EQ(TakeCalls(), "GetBaseStream, CloseStream second, CloseStorage");
    EXPECT_EQ(context.inputStream, scripted.base.Stream());
    EXPECT_EQ(context.rootStorage, nullptr);
    streams.CloseAll();
    EXPECT_EQ(TakeCalls(), "");
}

TEST_F(StreamBaseTest, FailuresLeaveTheBaseStreamCurrent)
{
    {
        StreamBase streams(&context);
        ASSERT_EQ(streams.OpenCompound(), 1);
        TakeCalls();
        EXPECT_EQ(streams.EnterStream("missing", 0), 0);
        // A seek that fails: the stream opened is closed at once and no
        // name is kept.
        scripted.serveUnseekable = true;
        EXPECT_EQ(streams.EnterStream("short", 4), 0);
        scripted.serveUnseekable = false;
        EXPECT_EQ(context.inputStream, scripted.base.Stream());
        EXPECT_EQ(TakeCalls(), "OpenStream missing, OpenStream short, GetStream, GetBaseStream, CloseStream short");
        EXPECT_EQ(streams.LeaveStream(), 1);
        EXPECT_EQ(TakeCalls(), "");

        // A stream that will not close still counts as entered; the base
        // stream is current again all the same, and CloseAll tries again.
        ASSERT_EQ(streams.EnterStream("sticky", 0), 1);
        scripted.closeStream = false;
        EXPECT_EQ(streams.LeaveStream(), 0);
        EXPECT_EQ(context.inputStream, scripted.base.Stream());
        scripted.closeStream = true;
        TakeCalls();
    }
    EXPECT_EQ(TakeCalls(), "GetBaseStream, CloseStream sticky, CloseStorage") << "destruction closes all";

    // A storage that does not open still binds; the first entry fails.
    scripted.openStorage = false;
    StreamBase streams(&context);
    EXPECT_EQ(streams.OpenCompound(), 1);
    EXPECT_EQ(streams.EnterStream("first", 0), 0);
}

TEST_F(StreamBaseTest, MissingEntryPointUnloadsTheLibrary)
{
    host.getEntry = [](HostServices *, void *, const char *) -> void * { return nullptr; };
    StreamBase streams(&context);
    EXPECT_EQ(streams.OpenCompound(), 0);
    EXPECT_EQ(TakeCalls(), "load diveveri.dll, free");
    host.loadLibrary = [](HostServices *, const char *, void **) -> int32_t { return 0; };
    EXPECT_EQ(streams.OpenCompound(), 0);
}

// A table without one of the operations used fails the binding before any
// call into the library, so that no document calls through a null pointer.
TEST_F(StreamBaseTest, MissingOperationUnloadsTheLibrary)
{
    const struct {
        const char *name;
        size_t offset;
    } operations[] = {
        {"OpenStorage", offsetof(OLEInterface, OpenStorage)},
        {"OpenStream", offsetof(OLEInterface, OpenStream)},
        {"CloseStorage", offsetof(OLEInterface, CloseStorage)},
        {"CloseStream", offsetof(OLEInterface, CloseStream)},
        {"GetStream", offsetof(OLEInterface, GetStream)},
        {"GetBaseStream", offsetof(OLEInterface, GetBaseStream)},
    };
    for (const auto &operation : operations) {
        SCOPED_TRACE(operation.name);
        scripted.missingOperation = operation.offset;
        {
            StreamBase streams(&context);
            EXPECT_FALSE(streams.OpenCompound());
            EXPECT_FALSE(streams.EnterStream("first", 0));
        }
        EXPECT_EQ(TakeCalls(), "load diveveri.dll, entry GetOLEInterface, free");
        EXPECT_EQ(context.libraryHandle, nullptr);
        EXPECT_EQ(context.rootStorage, nullptr);
    }
}

TEST_F(StreamBaseTest, SizeOfTheCurrentStream)
{
    StreamBase streams(&context);
    scripted.base.Seek(30, 0);
    EXPECT_EQ(streams.StreamSize(), 100u);
    EXPECT_EQ(scripted.base.Position(), 30u);
    context.inputStream = nullptr;
    EXPECT_EQ(streams.StreamSize(), 0u);
}

TEST_F(StreamBaseTest, EachEnteredStreamIsReadAfresh)
{
    // The library serves every named stream through the same record, as it
    // may: bytes a line reader read from one must not stand for the next.
    std::vector<uint8_t> bytes = {'a', 'b', 0x0D, 0x0A, 'c', 'd', 0x0D, 0x0A};
    host::MemoryStream named(bytes.data(), bytes.size());
    scripted.served = named.Stream();
    TextLineReader lines(&context);
    StreamBase streams(&context);
    ASSERT_EQ(streams.OpenCompound(), 1);
    ASSERT_EQ(streams.EnterStream("first", 0), 1);
    int32_t position = 0;
    ASSERT_TRUE(lines.ReadTextLine(8, position));
    ASSERT_EQ(streams.LeaveStream(), 1);
    const uint8_t second[] = {'w', 'x', 0x0D, 0x0A, 'y', 'z', 0x0D, 0x0A};
    std::memcpy(bytes.data(), second, sizeof second);
    ASSERT_EQ(streams.EnterStream("second", 0), 1);
    ASSERT_TRUE(lines.ReadTextLine(8, position));
    uint32_t length = 0;
    const uint8_t *line = lines.CurrentLine(length);
    EXPECT_EQ(std::vector<uint8_t>(line, line + length), (std::vector<uint8_t>{'y', 'z'}));
}

} // namespace
} // namespace oa2
