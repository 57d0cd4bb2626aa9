// SPDX-License-Identifier: Apache-2.0
// Checks a compound file for the OASYS stream list through the project's
// compound-file library; the layout itself is judged in host/Layout.h.
#ifndef OA2_CONVERT_DETECT_H
#define OA2_CONVERT_DETECT_H

#include <oa2/cfb.h>
#include <oa2/records.h>

#include "host/Layout.h"

#include <functional>
#include <string>

namespace oa2::host {

class Host;
class LibraryLoader;

// What a look into a compound file found.
enum class StreamListState {
    Present,    // the "OasysStreamFileList" stream opens
    Missing,    // the storage opens but holds no such stream
    BadStorage, // the compound-file library cannot open the storage
    Unchecked,  // the compound-file library is not available
    // The host's allocator refused the compound-file library memory for
    // the look, or the library could not be loaded for want of memory:
    // nothing is known of the file.
    OutOfMemory
};

// Opens compound files with the compound-file library that lies beside the
// reader plug-in, to see whether they hold the stream list. One probe may
// serve several threads: each check uses a storage and an allocator of its
// own.
class StreamListProbe {
public:
    static constexpr const char *kStreamListName = "OasysStreamFileList";

    // Loads the library through loader; when that fails, every check
    // answers Unchecked (OutOfMemory when the loader was refused memory)
    // and Problem() says why.
    explicit StreamListProbe(const LibraryLoader &loader);
    ~StreamListProbe();
    StreamListProbe(const StreamListProbe &) = delete;
    StreamListProbe &operator=(const StreamListProbe &) = delete;

    bool Available() const { return handle_ != nullptr; }
    // The library's table and its chain check, for the structure check;
    // null when the library is not there (the check then lacks it).
    const OLEInterface *Table() const { return handle_ ? &table_ : nullptr; }
    FindStreamBreakFn FindBreak() const { return findBreak_; }
    const std::string &Problem() const { return problem_; }
    // The library could not be loaded because the loader was refused memory.
    bool LoadRanOutOfMemory() const { return loadOutOfMemory_; }
    // Why a check answered OutOfMemory, in words for a failure's detail.
    std::string OutOfMemoryDetail() const;

    // Looks into the compound file behind stream; leaves the stream at 0.
    // prepareHost, when set, is called with the Host whose allocator the
    // library gets for the look, before it is used (a test arms a refusal).
    StreamListState Check(InputStream *stream, const std::function<void(Host &host)> &prepareHost = {}) const;

private:
    void *handle_ = nullptr;
    bool loadOutOfMemory_ = false;
    OLEInterface table_{};
    FindStreamBreakFn findBreak_ = nullptr;
    std::string problem_;
};

} // namespace oa2::host

#endif
