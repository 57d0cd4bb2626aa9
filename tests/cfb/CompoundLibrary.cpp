// SPDX-License-Identifier: Apache-2.0
// Loading liboa2cfb.so the way the host does, and the Session around one
// open root storage.
#include "CompoundLibrary.h"

#include <algorithm>
#include <dlfcn.h>

namespace oa2::test {

namespace {
// The library stays loaded for the whole run.
void *Library()
{
    // The static is set on the first call only, so a failed load stays null and is not tried
    // again. RTLD_NOW makes an unresolved function fail here and not at a later call.
    static void *const library = dlopen(OA2_CFB_PATH, RTLD_NOW | RTLD_LOCAL);
    return library;
}

OLEInterface Table(const char *entryName)
{
    // Starts zeroed, so a missing library or entry point leaves null slots, which the two openers
    // of Session test for.
    OLEInterface filled{};
    auto entry = reinterpret_cast<GetOLEInterfaceFn>(Library() ? dlsym(Library(), entryName) : nullptr);
    if (entry)
        entry(&filled);
    return filled;
}
} // namespace

const OLEInterface &Ole()
{
    static const OLEInterface table = Table(OA2_CFB_ENTRY_NAME);
    return table;
}

const OLEInterface &SalvageOle()
{
    static const OLEInterface table = Table(OA2_CFB_SALVAGE_ENTRY_NAME);
    return table;
}

FindStreamBreakFn FindBreak()
{
    return reinterpret_cast<FindStreamBreakFn>(Library() ? dlsym(Library(), OA2_CFB_FIND_BREAK_NAME) : nullptr);
}

// The record carries this object's address for the static callbacks, so the meter must stay where
// it was built while the record is in use, and inner must outlive it.
MeteredAllocator::MeteredAllocator(AllocatorRecord *inner) : inner_(inner)
{
    record_.hostData = this;
    record_.allocate = Allocate;
    record_.free = Free;
}

void *MeteredAllocator::Allocate(AllocatorRecord *record, uint32_t size)
{
    auto *self = static_cast<MeteredAllocator *>(record->hostData);
    // Counted before the request is passed on, so a refused one still shows in Largest(); only
    // granted blocks count towards Peak().
    self->largest_ = std::max<uint64_t>(self->largest_, size);
    void *block = self->inner_->allocate(self->inner_, size);
    if (block) {
        self->live_.emplace_back(block, size);
        self->liveBytes_ += size;
        self->peak_ = std::max(self->peak_, self->liveBytes_);
    }
    return block;
}

void MeteredAllocator::Free(AllocatorRecord *record, void *block)
{
    auto *self = static_cast<MeteredAllocator *>(record->hostData);
    // Free gets only an address, so the size to subtract comes from live_. A block not listed
    // there changes no count but still goes to inner_.
    for (auto it = self->live_.begin(); it != self->live_.end(); ++it) {
        if (it->first == block) {
            self->liveBytes_ -= it->second;
            self->live_.erase(it);
            break;
        }
    }
    self->inner_->free(self->inner_, block);
}

// Members are initialised in the order the class declares them: file_ and host_ must stay ahead of
// base_ and meter_, which are built from them.
Session::Session(Bytes file, Opening opening)
    : file_(std::move(file)), meter_(host_.Allocator()), base_(file_.data(), file_.size()), root_(nullptr)
{
    if (opening == Opening::Now)
        OpenStorage();
}

bool Session::OpenSalvage()
{
    CloseStorage();
    if (SalvageOle().OpenStorage)
        root_ = SalvageOle().OpenStorage(base_.Stream(), meter_.Record());
    return root_ != nullptr;
}

bool Session::OpenStorage()
{
    CloseStorage();
    if (Ole().OpenStorage)
        root_ = Ole().OpenStorage(base_.Stream(), meter_.Record());
    return root_ != nullptr;
}

Session::~Session()
{
    // Members are destroyed after this body, so the allocator and the base stream still exist
    // while the storage closes.
    CloseStorage();
}

void Session::CloseStorage()
{
    // Also closes a root that came from OpenSalvage, whose table shares this operation.
    if (root_)
        Ole().CloseStorage(root_);
    root_ = nullptr;
}

bool Session::Open(const std::string &name)
{
    return root_ && Ole().OpenStream(root_, name.c_str()) != 0;
}

bool Session::CloseStream(const std::string &name)
{
    return root_ && Ole().CloseStream(root_, name.c_str()) != 0;
}

InputStream *Session::Stream()
{
    return root_ ? Ole().GetStream(root_) : nullptr;
}

Bytes Session::ReadAll()
{
    InputStream *stream = Stream();
    if (!stream || stream->seek(stream, 0, OA2_SEEK_END) != 1)
        return {};
    const uint32_t size = stream->tell(stream);
    return ReadAt(stream, 0, int32_t(size));
}

std::optional<Bytes> Session::Content(const std::string &name)
{
    // A stream that does not open gives nullopt, while an empty one gives an empty vector.
    if (!Open(name))
        return std::nullopt;
    Bytes bytes = ReadAll();
    CloseStream(name);
    return bytes;
}

Bytes ReadAt(InputStream *stream, uint32_t offset, int32_t count)
{
    Bytes bytes(std::size_t(count > 0 ? count : 0));
    if (stream->seek(stream, offset, OA2_SEEK_START) != 1)
        return {};
    const int32_t delivered = count > 0 ? stream->read(stream, bytes.data(), count) : 0;
    // Cut to what arrived: asking for 100 bytes where read delivers 40 returns 40, and a negative
    // result returns none.
    bytes.resize(std::size_t(delivered > 0 ? delivered : 0));
    return bytes;
}

} // namespace oa2::test
