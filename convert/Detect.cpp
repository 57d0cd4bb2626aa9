// SPDX-License-Identifier: Apache-2.0
// The stream-list probe.
#include "convert/Detect.h"

#include "host/Host.h"
#include "host/LibraryLoader.h"

namespace oa2::host {

namespace {

// A null stream, or one without a seek function, is left where it stands, and the result of the
// seek is not looked at.
void Rewind(InputStream *stream)
{
    if (stream && stream->seek)
        stream->seek(stream, 0, OA2_SEEK_START);
}

} // namespace

// Sets handle_ last, once the table has passed its check. Every early return leaves it null, which
// Check, Table and the destructor take as no library, so a failing path must close the local
// handle itself.
StreamListProbe::StreamListProbe(const LibraryLoader &loader)
{
    std::string detail;
    void *handle = loader.Open(LibraryLoader::kCompoundKey, detail, &loadOutOfMemory_);
    if (!handle) {
        problem_ = "the compound-file library is not available: " + detail;
        return;
    }
    auto entry = reinterpret_cast<GetOLEInterfaceFn>(LibraryLoader::Entry(handle, OA2_CFB_ENTRY_NAME));
    if (!entry) {
        problem_ = "the compound-file library " + detail + " lacks " OA2_CFB_ENTRY_NAME;
        LibraryLoader::Close(handle);
        return;
    }
    entry(&table_);
    // Only the four operations that Check calls are required here.
    if (!table_.OpenStorage || !table_.OpenStream || !table_.CloseStream || !table_.CloseStorage) {
        problem_ = "the compound-file library " + detail + " leaves operations out of its table";
        LibraryLoader::Close(handle);
        return;
    }
    // Optional: a null result does not fail the load, and FindBreak() then hands out null.
    findBreak_ = reinterpret_cast<FindStreamBreakFn>(LibraryLoader::Entry(handle, OA2_CFB_FIND_BREAK_NAME));
    handle_ = handle;
}

StreamListProbe::~StreamListProbe()
{
    if (handle_)
        LibraryLoader::Close(handle_);
}

std::string StreamListProbe::OutOfMemoryDetail() const
{
    if (loadOutOfMemory_)
        return problem_;
    return "the host's allocator refused the compound-file library memory to look for the stream list";
}

StreamListState StreamListProbe::Check(InputStream *stream, const std::function<void(Host &host)> &prepareHost) const
{
    if (!handle_)
        return loadOutOfMemory_ ? StreamListState::OutOfMemory : StreamListState::Unchecked;
    Rewind(stream);
    // Declared before the storage is opened, so it outlives root on every return path.
    Host host; // the storage's memory, released with it
    if (prepareHost)
        prepareHost(host);
    void *root = table_.OpenStorage(stream, host.Allocator());
    // A storage or a stream that does not open while the library went
    // without memory says nothing of the file.
    if (!root) {
        Rewind(stream);
        return host.RanOutOfMemory() ? StreamListState::OutOfMemory : StreamListState::BadStorage;
    }
    const bool present = table_.OpenStream(root, kStreamListName) != 0;
    if (present)
        table_.CloseStream(root, kStreamListName);
    // Closed before the rewind, so that the library is done with the stream when it goes back to
    // 0.
    table_.CloseStorage(root);
    Rewind(stream);
    // Present wins even if a request was refused on the way, since the stream did open. Missing is
    // answered only when no memory was refused.
    if (present)
        return StreamListState::Present;
    return host.RanOutOfMemory() ? StreamListState::OutOfMemory : StreamListState::Missing;
}

} // namespace oa2::host
