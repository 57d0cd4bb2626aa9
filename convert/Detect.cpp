// SPDX-License-Identifier: Apache-2.0
// The stream-list probe.
#include "convert/Detect.h"

#include "host/Host.h"
#include "host/LibraryLoader.h"

namespace oa2::host {

namespace {

void Rewind(InputStream *stream)
{
    if (stream && stream->seek)
        stream->seek(stream, 0, OA2_SEEK_START);
}

} // namespace

StreamListProbe::StreamListProbe(const LibraryLoader &loader)
{
    std::string detail;
    void *handle = loader.Open(LibraryLoader::kCompoundKey, detail);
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
    if (!table_.OpenStorage || !table_.OpenStream || !table_.CloseStream || !table_.CloseStorage) {
        problem_ = "the compound-file library " + detail + " leaves operations out of its table";
        LibraryLoader::Close(handle);
        return;
    }
    findBreak_ = reinterpret_cast<FindStreamBreakFn>(LibraryLoader::Entry(handle, OA2_CFB_FIND_BREAK_NAME));
    handle_ = handle;
}

StreamListProbe::~StreamListProbe()
{
    if (handle_)
        LibraryLoader::Close(handle_);
}

StreamListState StreamListProbe::Check(InputStream *stream) const
{
    if (!handle_)
        return StreamListState::Unchecked;
    Rewind(stream);
    Host host; // the storage's memory, released with it
    void *root = table_.OpenStorage(stream, host.Allocator());
    if (!root) {
        Rewind(stream);
        return StreamListState::BadStorage;
    }
    const bool present = table_.OpenStream(root, kStreamListName) != 0;
    if (present)
        table_.CloseStream(root, kStreamListName);
    table_.CloseStorage(root);
    Rewind(stream);
    return present ? StreamListState::Present : StreamListState::Missing;
}

} // namespace oa2::host
