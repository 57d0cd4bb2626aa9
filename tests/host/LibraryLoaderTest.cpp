// SPDX-License-Identifier: Apache-2.0
// Library loading through the host: the fixed name map, the HostServices
// callbacks, and opening the reader plug-in with its seven entry points.
#include "host/LibraryLoader.h"
#include "host/Host.h"
#include "host/ReaderLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using oa2::host::Host;
using oa2::host::LibraryLoader;
using oa2::host::ReaderLibrary;

namespace {

// The fake plug-ins are built into one folder, the compound-file stand-in
// under the name the host maps "diveveri.dll" to.
std::string FakeFolder()
{
    // Cuts at the last slash and leaves it out, so "/a/b/x.so" gives "/a/b"; callers add their own
    // slash. A path without a slash would come back whole, as npos then serves as the length.
    const std::string path = OA2_FAKE_CFB;
    return path.substr(0, path.rfind('/'));
}

// Sets or removes an environment variable for one scope, then restores it.
class ScopedVariable {
public:
    // Remembers the variable's state but does not change it; a test that needs a known state must
    // call Set.
    explicit ScopedVariable(const char *name) : name_(name)
    {
        const char *value = std::getenv(name);
        // Kept apart from the text, because a variable set to an empty string and one not set at
        // all must be restored differently.
        saved_ = value != nullptr;
        if (saved_)
            value_ = value;
    }
    ~ScopedVariable()
    {
        if (saved_)
            ::setenv(name_, value_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Null removes the variable, while "" sets it to an empty value; the folder tests tell these
    // two cases apart.
    void Set(const char *value)
    {
        if (value)
            ::setenv(name_, value, 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object.
    const char *name_;
    bool saved_;
    std::string value_;
};

} // namespace

// The match is exact: another case, a trailing space, a missing extension and even the mapped
// file's own name or full path are all refused.
TEST(LibraryLoaderTest, OnlyTheKnownKeyMapsToAFile)
{
    const LibraryLoader loader("/some/folder");
    EXPECT_EQ(loader.Resolve("diveveri.dll"), "/some/folder/liboa2cfb.so");
    const char *refused[] = {
        "DIVEVERI.DLL", "diveveri.dll ", "diveveri", "liboa2cfb.so", "/some/folder/liboa2cfb.so", "../lib/diveveri.dll",
        "/etc/passwd",  "libc.so.6",     "",
    };
    for (const char *name : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(loader.Resolve(name));
    }
    // A null name is refused like an unknown one.
    EXPECT_FALSE(loader.Resolve(nullptr));
}

// Checks the order of precedence: the folder given to the loader, then the environment variable,
// then the plug-in's folder. An empty string counts as not given at either of the first two.
TEST(LibraryLoaderTest, TheCompoundFolderCanBeConfigured)
{
    ScopedVariable variable(LibraryLoader::kCompoundFolderVariable);
    struct Row {
        const char *name;
        const char *configured;  // given to the loader
        const char *environment; // null: unset
        const char *expected;
    };
    const Row rows[] = {
        {"the plug-in's folder by default", "", nullptr, "/plugin/liboa2cfb.so"},
        {"an empty variable is ignored", "", "", "/plugin/liboa2cfb.so"},
        {"the environment names a folder", "", "/from/environment", "/from/environment/liboa2cfb.so"},
        {"the host's folder", "/from/host", nullptr, "/from/host/liboa2cfb.so"},
        {"the host's folder before the environment's", "/from/host", "/from/environment", "/from/host/liboa2cfb.so"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Set before either loader exists, so the result does not depend on whether the variable
        // is read at construction or in Resolve.
        variable.Set(row.environment);
        const LibraryLoader constructed("/plugin", row.configured);
        // The folder can come through the constructor or through SetCompoundFolder, and both ways
        // must resolve alike.
        LibraryLoader set("/plugin");
        set.SetCompoundFolder(row.configured);
        // The cast gives both list elements the same type, without which the braced list could not
        // be deduced.
        for (const LibraryLoader *loader : {&constructed, static_cast<const LibraryLoader *>(&set)}) {
            EXPECT_EQ(loader->Resolve("diveveri.dll"), row.expected);
            EXPECT_FALSE(loader->Resolve("other.dll"));
            EXPECT_FALSE(loader->Resolve(row.expected)); // still never a path
            // Folder keeps naming the plug-in's folder, wherever the compound library is taken
            // from.
            EXPECT_EQ(loader->Folder(), "/plugin");
        }
    }
}

// The plug-in's folder has no library to offer, so a successful load shows that the configured
// folder was used.
TEST(LibraryLoaderTest, HostLoadsTheCompoundLibraryFromTheConfiguredFolder)
{
    ScopedVariable variable(LibraryLoader::kCompoundFolderVariable);
    const std::string pluginFolder = ::testing::TempDir() + "oa2_empty_folder"; // holds no library
    const std::string fakeFolder = FakeFolder();
    const std::string expected = fakeFolder + "/liboa2cfb.so";
    struct Row {
        const char *name;
        std::string configured;
        const char *environment;
    };
    const Row rows[] = {
        {"configured in the host", fakeFolder, nullptr},
        {"configured in the environment", "", fakeFolder.c_str()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        variable.Set(row.environment);
        // Declared before the host, which holds a pointer to it, and so destroyed after it.
        const LibraryLoader loader(pluginFolder, row.configured);
        Host host(&loader);
        HostServices *services = host.Services();
        void *handle = nullptr;
        ASSERT_EQ(services->loadLibrary(services, "diveveri.dll", &handle), 1);
        EXPECT_NE(services->getEntry(services, handle, "GetOLEInterface"), nullptr);
        services->freeLibrary(services, handle);
        ASSERT_EQ(host.LibraryRequests().size(), 1u);
        // For a successful load, the request's detail is the full path of the file.
        EXPECT_EQ(host.LibraryRequests()[0].detail, expected);
        EXPECT_TRUE(host.Faults().empty());
    }
}

TEST(LibraryLoaderTest, HostLoadsTheCompoundLibraryBesideThePlugin)
{
    ScopedVariable variable(LibraryLoader::kCompoundFolderVariable);
    // Clears any value from the surrounding environment, which would otherwise take precedence
    // over the plug-in's folder.
    variable.Set(nullptr);
    const LibraryLoader loader(FakeFolder());
    Host host(&loader);
    HostServices *services = host.Services();
    void *handle = nullptr;
    ASSERT_EQ(services->loadLibrary(services, "diveveri.dll", &handle), 1);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(host.OpenLibraries(), 1u);
    EXPECT_NE(services->getEntry(services, handle, "GetOLEInterface"), nullptr);
    // An entry that does not exist gives null but is no fault, as the empty fault list below
    // confirms.
    EXPECT_EQ(services->getEntry(services, handle, "NoSuchEntry"), nullptr);
    services->freeLibrary(services, handle);
    EXPECT_EQ(host.OpenLibraries(), 0u);
    EXPECT_TRUE(host.Faults().empty());
    ASSERT_EQ(host.LibraryRequests().size(), 1u);
    EXPECT_TRUE(host.LibraryRequests()[0].loaded);
}

// Every refusal returns 0, opens nothing, leaves the caller's handle untouched and records one
// request with its reason.
TEST(LibraryLoaderTest, RefusalsFailCleanly)
{
    ScopedVariable variable(LibraryLoader::kCompoundFolderVariable);
    variable.Set(nullptr);
    struct Row {
        const char *name;
        std::string folder;
        const char *fileName;
        const char *detail;
    };
    // The second row names a library that does exist, yet it is refused by name. The third has a
    // known name, so it fails only at loading, and its detail gives the mapped file.
    const Row rows[] = {
        {"unknown name", FakeFolder(), "other.dll", "unknown library name"},
        {"a path from a document", FakeFolder(), OA2_FAKE_CFB, "unknown library name"},
        {"library not built", ::testing::TempDir() + "oa2_empty_folder", "diveveri.dll", "liboa2cfb.so"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const LibraryLoader loader(row.folder);
        Host host(&loader);
        HostServices *services = host.Services();
        // Starts as an address that is not null, so that even a callback that merely cleared the
        // handle would be noticed.
        void *handle = &host; // must be left alone
        EXPECT_EQ(services->loadLibrary(services, row.fileName, &handle), 0);
        EXPECT_EQ(handle, &host);
        EXPECT_EQ(host.OpenLibraries(), 0u);
        ASSERT_EQ(host.LibraryRequests().size(), 1u);
        EXPECT_NE(host.LibraryRequests()[0].detail.find(row.detail), std::string::npos)
            << host.LibraryRequests()[0].detail;
    }

    // Without a loader, even the one known name cannot be loaded.
    Host withoutLoader;
    void *handle = nullptr;
    EXPECT_EQ(withoutLoader.Services()->loadLibrary(withoutLoader.Services(), "diveveri.dll", &handle), 0);
}

// The address of a local variable was never given out as a handle; looking up an entry in it and
// freeing it must each record a fault.
TEST(LibraryLoaderTest, HandlesNotFromTheHostAreFaults)
{
    Host host;
    HostServices *services = host.Services();
    int notAHandle = 0;
    EXPECT_EQ(services->getEntry(services, &notAHandle, "GetOLEInterface"), nullptr);
    services->freeLibrary(services, &notAHandle);
    EXPECT_EQ(host.Faults().size(), 2u);
}

// Opening succeeds only with an entry table that is filled completely, and the loader's folder
// follows from the plug-in's own path.
TEST(ReaderLibraryTest, OpensAPluginAndFindsItsFolder)
{
    std::string error;
    auto library = ReaderLibrary::Open(OA2_FAKE_READER, error);
    ASSERT_TRUE(library) << error;
    EXPECT_EQ(library->Path(), OA2_FAKE_READER);
    EXPECT_EQ(library->Loader().Folder(), FakeFolder());
    const auto &entries = library->Entries();
    EXPECT_TRUE(entries.getReaderInterface && entries.allocateContext && entries.freeContext && entries.initDoc &&
                entries.fillBuffer && entries.uniCharSet && entries.getSummaryInfo);
}

TEST(ReaderLibraryTest, FailuresNameTheFileAndTheReason)
{
    struct Row {
        const char *name;
        std::string path;
        const char *reason;
    };
    // The first row fails at loading. The second loads as a library but exports none of the seven
    // entry points, so the message must list them all, in this order.
    const Row rows[] = {
        {"missing file", ::testing::TempDir() + "oa2_missing/liboa2reader.so", "cannot be loaded"},
        {"not a plug-in", OA2_FAKE_CFB,
         "lacks the entry points oa2GetReaderInterface, oa2AllocateContext, oa2FreeContext, oa2InitDoc, "
         "oa2FillBuffer, oa2UNICharSet, oa2GetSummaryInfo"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        EXPECT_FALSE(ReaderLibrary::Open(row.path, error));
        EXPECT_NE(error.find(row.path), std::string::npos) << error;
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
    }
}

// The variable's value is returned unchanged; without it, the path is worked out from the running
// program's place.
TEST(ReaderLibraryTest, DefaultPathHonoursTheOverride)
{
    const char *saved = std::getenv(ReaderLibrary::kPathVariable);
    // Copied before setenv can invalidate the pointer; afterwards, saved itself is only tested for
    // null.
    const std::string restore = saved ? saved : "";
    ::setenv(ReaderLibrary::kPathVariable, "/opt/x/libreader.so", 1);
    EXPECT_EQ(ReaderLibrary::DefaultPath(), "/opt/x/libreader.so");
    ::unsetenv(ReaderLibrary::kPathVariable);
    // Beside the running program: <build>/bin/ -> <build>/lib/.
    const std::string fallback = ReaderLibrary::DefaultPath();
    // Looks for a part of the path only, as the build folder varies; the ".." is expected to
    // remain in it unresolved.
    EXPECT_NE(fallback.find("/../lib/liboa2reader.so"), std::string::npos) << fallback;
    // If the variable was not set at the start, nothing is left to do, since it has already been
    // removed above.
    if (saved)
        ::setenv(ReaderLibrary::kPathVariable, restore.c_str(), 1);
}
