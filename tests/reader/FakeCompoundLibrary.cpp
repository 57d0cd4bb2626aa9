// SPDX-License-Identifier: Apache-2.0
// A stand-in for the compound-file library, for tests of the reader's
// compound path: it serves named streams from a trivial container and logs
// every call, so a test can check the order in which the reader binds,
// opens, enters and leaves.
//
// Container: "FAKECFB1", then per stream: u16 name length, the name, u32
// data length, the data (little-endian).
#include <oa2/cfb.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Serves named streams from memory through the function table that GetOLEInterface fills in.
// OpenStorage parses the whole container into a Storage, and that object's address is the root the
// other calls take. OpenStream points the storage's one open record at a stream, GetStream hands
// that record out, CloseStream marks it closed and CloseStorage deletes everything. Calls made
// through the table are logged; reading, seeking and telling inside a stream are not. The log is
// shared by all storages until it is reset.
constexpr char kMagic[] = "FAKECFB1";

struct Stream {
    std::string name;
    std::vector<uint8_t> data;
};

struct Storage;

struct OpenStreamRecord {
    InputStream record; // first, so the record's address is the object's
    Storage *storage;
    // Points into the storage's vector, which does not change once OpenStorage has returned, so
    // the address holds until CloseStorage.
    const Stream *stream;
    uint32_t position;
};

struct Storage {
    InputStream *base;
    std::vector<Stream> streams;
    // One record per storage: opening another stream overwrites it, and a pointer from an earlier
    // GetStream then reads the new stream.
    OpenStreamRecord open;
    bool isOpen = false;
};

std::string calls;

void Log(const std::string &call)
{
    if (!calls.empty())
        calls += "; ";
    calls += call;
}

// Gives what is left when less remains than was asked for: at position 8 of a 10-byte stream, a
// request for 5 returns 2 and the next returns 0.
int32_t Read(InputStream *record, void *buffer, int32_t count)
{
    auto *open = reinterpret_cast<OpenStreamRecord *>(record);
    const uint32_t size = static_cast<uint32_t>(open->stream->data.size());
    if (count <= 0 || open->position >= size)
        return 0;
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(count), size - open->position);
    std::memcpy(buffer, open->stream->data.data() + open->position, n);
    open->position += n;
    return static_cast<int32_t>(n);
}

int32_t Seek(InputStream *record, uint32_t offset, int32_t origin)
{
    auto *open = reinterpret_cast<OpenStreamRecord *>(record);
    const uint64_t size = open->stream->data.size();
    // Origin 0 counts from the start and 2 from the end; any other becomes a target no stream can
    // reach. The sum is made in 64 bits so it cannot wrap. In a 10-byte stream offset 10 is
    // accepted, while 11 returns 0 and leaves the position alone.
    const uint64_t target = origin == 0 ? offset : origin == 2 ? size + offset : UINT64_MAX;
    if (target > size)
        return 0;
    open->position = static_cast<uint32_t>(target);
    return 1;
}

uint32_t Tell(InputStream *record)
{
    return reinterpret_cast<OpenStreamRecord *>(record)->position;
}

// Finds the size by seeking to the end and asking for the position, then goes back to the start. A
// read that comes up short counts as failure.
bool ReadBase(InputStream *base, std::vector<uint8_t> &bytes)
{
    if (base->seek(base, 0, 2) != 1)
        return false;
    const uint32_t size = base->tell(base);
    bytes.resize(size);
    return base->seek(base, 0, 0) == 1 && base->read(base, bytes.data(), static_cast<int32_t>(size)) == int32_t(size);
}

void *OpenStorage(InputStream *base, AllocatorRecord *)
{
    Log("OpenStorage");
    std::vector<uint8_t> bytes;
    if (!ReadBase(base, bytes) || bytes.size() < 8 || std::memcmp(bytes.data(), kMagic, 8) != 0)
        return nullptr;
    auto *storage = new Storage{base, {}, {}, false};
    size_t at = 8;
    // Moves past n bytes only if they are all there. Callers then look back from the new position:
    // with the magic ending at 8, taking 2 gives 10, and the name length is in bytes 8 and 9.
    auto take = [&](size_t n) { return at + n <= bytes.size() ? (at += n, true) : false; };
    while (at < bytes.size()) {
        Stream stream;
        // An entry cut short at any of its four parts ends the parsing, but the streams before it
        // are kept and the storage is still returned.
        if (!take(2))
            break;
        const size_t nameLength = size_t(bytes[at - 2]) | size_t(bytes[at - 1]) << 8;
        if (!take(nameLength))
            break;
        stream.name.assign(bytes.begin() + long(at - nameLength), bytes.begin() + long(at));
        if (!take(4))
            break;
        const size_t dataLength = size_t(bytes[at - 4]) | size_t(bytes[at - 3]) << 8 | size_t(bytes[at - 2]) << 16 |
                                  size_t(bytes[at - 1]) << 24;
        if (!take(dataLength))
            break;
        stream.data.assign(bytes.begin() + long(at - dataLength), bytes.begin() + long(at));
        storage->streams.push_back(std::move(stream));
    }
    return storage;
}

int32_t OpenStream(void *root, const char *name)
{
    Log(std::string("OpenStream ") + name);
    auto *storage = static_cast<Storage *>(root);
    for (const Stream &stream : storage->streams) {
        if (stream.name == name) {
            // Each opening starts again at position 0, so a stream visited twice is read from its
            // beginning both times.
            storage->open = OpenStreamRecord{{}, storage, &stream, 0};
            storage->open.record.read = Read;
            storage->open.record.seek = Seek;
            storage->open.record.tell = Tell;
            storage->isOpen = true;
            return 1;
        }
    }
    return 0;
}

InputStream *GetStream(void *root)
{
    Log("GetStream");
    auto *storage = static_cast<Storage *>(root);
    return storage->isOpen ? &storage->open.record : nullptr;
}

InputStream *GetBaseStream(void *root)
{
    Log("GetBaseStream");
    return static_cast<Storage *>(root)->base;
}

int32_t CloseStream(void *root, const char *name)
{
    Log(std::string("CloseStream ") + name);
    auto *storage = static_cast<Storage *>(root);
    // Only the stream that is open now can be closed, and by its exact name; otherwise the result
    // is 0 and it stays open.
    if (!storage->isOpen || storage->open.stream->name != name)
        return 0;
    storage->isOpen = false;
    return 1;
}

int32_t CloseStorage(void *root)
{
    Log("CloseStorage");
    // Takes the streams and the open record with it, so pointers from GetStream end here. The base
    // stream belongs to the caller and is left as it is.
    delete static_cast<Storage *>(root);
    return 1;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t GetOLEInterface(OLEInterface *table)
{
    Log("GetOLEInterface");
    // Cleared first, so an entry not set below is null rather than whatever the caller's memory
    // held.
    std::memset(table, 0, sizeof *table);
    table->OpenStorage = OpenStorage;
    table->OpenStream = OpenStream;
    table->CloseStorage = CloseStorage;
    table->CloseStream = CloseStream;
    table->GetStream = GetStream;
    table->GetBaseStream = GetBaseStream;
    return 1;
}

// The calls made since the last reset, "; "-separated.
__attribute__((visibility("default"))) const char *FakeCompoundCalls()
{
    // The pointer is good only until the log next changes, so a caller copies the text at once.
    return calls.c_str();
}
__attribute__((visibility("default"))) void FakeCompoundReset()
{
    calls.clear();
}

} // extern "C"
