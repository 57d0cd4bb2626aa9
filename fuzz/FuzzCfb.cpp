// SPDX-License-Identifier: Apache-2.0
// fuzz_cfb: the compound-file library alone, on the input as a compound
// file. The storage is opened on the bytes; then each of a few names is
// opened, read through StreamProbe and closed: fixed names, the names the
// stream list declares when the file has one, and names cut from the input.
// Then the storage is closed and no host block may be left. Each input runs
// twice, the second time with one host allocation refused.
#include <oa2/cfb.h>

#include "fuzz/Finding.h"
#include "fuzz/FuzzHost.h"
#include "fuzz/InputHash.h"
#include "fuzz/StreamProbe.h"
#include "host/MemoryStream.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int32_t GetOLEInterface(OLEInterface *table);

namespace {

using namespace oa2::fuzz;

// Names every input tries: the document's own, a stream in a storage, the
// list in other case, the root, paths that name no stream, a name in code
// page 932 (a full-width space and "DOC"), the empty name.
const char *const kFixedNames[] = {
    "OasysStreamFileList",
    "DOC1.FMT",
    "DOC1.GRP",
    "DOC1.DOC",
    "Sub/DOC1.DOC",
    "OASYSSTREAMFILELIST",
    "Root Entry",
    "Sub",
    "/",
    "Sub//DOC1.DOC",
    "\x81\x40\x82\x63\x82\x6E\x82\x62",
    "",
};
constexpr char kListName[] = "OasysStreamFileList";
constexpr char kStreamNameKey[] = "StreamName=";
constexpr std::size_t kListedNames = 8;
constexpr std::size_t kLongestCutName = 40;

// The names after "StreamName=" in the list's lines, as the reader takes
// them: up to the line's end or a zero byte.
void AddListedNames(const std::vector<uint8_t> &list, std::vector<std::string> &names)
{
    const std::size_t keyBytes = sizeof kStreamNameKey - 1;
    std::size_t added = 0;
    for (std::size_t at = 0; at + keyBytes <= list.size() && added < kListedNames; ++at) {
        if (std::memcmp(list.data() + at, kStreamNameKey, keyBytes) != 0)
            continue;
        std::size_t end = at + keyBytes;
        while (end < list.size() && list[end] != 0 && list[end] != 0x0D && list[end] != 0x0A && list[end] != 0x1A)
            ++end;
        names.emplace_back(list.begin() + long(at + keyBytes), list.begin() + long(end));
        ++added;
        at = end;
    }
}

// Up to kLongestCutName bytes from start, to the first zero byte.
std::string CutName(const uint8_t *data, std::size_t size, std::size_t start)
{
    std::string name;
    for (std::size_t i = start; i < size && name.size() < kLongestCutName && data[i] != 0; ++i)
        name.push_back(char(data[i]));
    return name;
}

uint64_t RunOnce(const uint8_t *data, std::size_t size, uint64_t refuseRequest)
{
    FuzzHost host;
    if (refuseRequest)
        host.Allocations().FailRequest(refuseRequest);
    oa2::host::MemoryStream base(data, size);
    DrawnNumbers numbers(InputHash(data, size));

    OLEInterface ole;
    std::memset(&ole, 0xA5, sizeof ole);
    OA2_FUZZ_CHECK(GetOLEInterface(&ole) == 1, "GetOLEInterface failed");
    OA2_FUZZ_CHECK(ole.OpenStorage && ole.OpenStream && ole.CloseStorage && ole.CloseStream && ole.GetStream &&
                       ole.GetBaseStream,
                   "GetOLEInterface left one of the six slots the reader calls empty");

    void *root = ole.OpenStorage(base.Stream(), host.Allocator());
    if (root) {
        OA2_FUZZ_CHECK(ole.GetBaseStream(root) == base.Stream(), "GetBaseStream is not the stream opened on");
        std::vector<std::string> names(std::begin(kFixedNames), std::end(kFixedNames));
        if (size > 0) {
            names.push_back(CutName(data, size, size > kLongestCutName ? size - kLongestCutName : 0));
            names.push_back(CutName(data, size, numbers.Below(size)));
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            // A copy: the list may add names, which moves the others.
            const std::string kept = names[i];
            const char *name = kept.c_str();
            const int32_t opened = ole.OpenStream(root, name);
            InputStream *stream = ole.GetStream(root);
            if (opened != 1) {
                OA2_FUZZ_CHECK(opened == 0, "OpenStream(\"%s\") returned %d", name, opened);
                OA2_FUZZ_CHECK(!stream, "OpenStream(\"%s\") failed, yet GetStream gives a stream", name);
                continue;
            }
            OA2_FUZZ_CHECK(stream, "OpenStream(\"%s\") succeeded, yet GetStream gives no stream", name);
            StreamProbe probe(stream, numbers);
            probe.Check(name);
            if (std::strcmp(name, kListName) == 0)
                AddListedNames(probe.Bytes(), names);
            OA2_FUZZ_CHECK(ole.CloseStream(root, name) == 1, "CloseStream(\"%s\") of the open stream failed", name);
            OA2_FUZZ_CHECK(!ole.GetStream(root), "GetStream gives a stream after CloseStream(\"%s\")", name);
            OA2_FUZZ_CHECK(ole.CloseStream(root, name) == 0, "CloseStream(\"%s\") succeeded twice", name);
            OA2_FUZZ_CHECK(ole.GetBaseStream(root) == base.Stream(), "GetBaseStream changed");
        }
        // A storage closed with a stream still open gives that back too.
        if (ole.OpenStream(root, kListName) == 1)
            OA2_FUZZ_CHECK(ole.GetStream(root), "OpenStream succeeded, yet GetStream gives no stream");
        OA2_FUZZ_CHECK(ole.CloseStorage(root) == 1, "CloseStorage failed");
    }
    host.CheckClean(refuseRequest ? "after CloseStorage, one request refused" : "after CloseStorage");
    return host.Allocations().Requests();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint64_t requests = RunOnce(data, size, 0);
    if (requests > 0)
        RunOnce(data, size, 1 + InputHash(data, size) % requests);
    return 0;
}
