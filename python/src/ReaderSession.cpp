// SPDX-License-Identifier: Apache-2.0
// One loaded plug-in per path, shared by every thread of the process.
#include "python/src/ReaderSession.h"

#include <map>
#include <mutex>

namespace oa2::python {

namespace {

struct SessionTable {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const ReaderSession>> byPath;
};

// Never destroyed: a conversion on another thread may still run while the
// interpreter shuts down, and unloading the plug-in under it would crash.
SessionTable &Table()
{
    static SessionTable *table = new SessionTable;
    return *table;
}

} // namespace

ReaderSession::ReaderSession(std::unique_ptr<host::ReaderLibrary> library)
    : library_(std::move(library)), probe_(std::make_unique<host::StreamListProbe>(library_->Loader()))
{
}

std::shared_ptr<const ReaderSession> ReaderSession::Open(const std::string &path, std::string &error, bool &outOfMemory)
{
    SessionTable &table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    outOfMemory = false;
    if (auto found = table.byPath.find(path); found != table.byPath.end())
        return found->second;
    std::unique_ptr<host::ReaderLibrary> library = host::ReaderLibrary::Open(path, error, &outOfMemory);
    if (!library)
        return nullptr;
    std::shared_ptr<const ReaderSession> session(new ReaderSession(std::move(library)));
    // A probe without its library for want of memory is not kept for the
    // life of the process: it would take every compound file for one it
    // cannot look into.
    if (session->Probe().LoadRanOutOfMemory()) {
        error = session->Probe().Problem();
        outOfMemory = true;
        return nullptr;
    }
    table.byPath.emplace(path, session);
    return session;
}

host::ConvertOptions ReaderSession::Options(const std::atomic<bool> *cancel) const
{
    host::ConvertOptions options;
    options.cancel = cancel;
    options.probe = probe_.get();
    // The details are the tool's, as the failures files are.
    options.salvageHint = host::kSalvageOption;
    return options;
}

} // namespace oa2::python
