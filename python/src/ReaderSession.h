// SPDX-License-Identifier: Apache-2.0
// The reader plug-in and the compound-file probe, loaded once per process
// and path and kept for the life of the process, so that every document a
// Python thread or a Dask task reads shares one loaded plug-in.
#ifndef OA2_PYTHON_READERSESSION_H
#define OA2_PYTHON_READERSESSION_H

#include "convert/Detect.h"
#include "convert/DocumentConverter.h"
#include "host/ReaderLibrary.h"

#include <atomic>
#include <memory>
#include <string>

namespace oa2::python {

class ReaderSession {
public:
    // The session for the plug-in at path, loading it on first use. Null
    // with the host's message in error when it cannot be loaded, and
    // outOfMemory set when that was for want of memory (the plug-in's or
    // the compound-file library's); a later call tries again.
    static std::shared_ptr<const ReaderSession> Open(const std::string &path, std::string &error, bool &outOfMemory);

    ReaderSession(const ReaderSession &) = delete;
    ReaderSession &operator=(const ReaderSession &) = delete;

    const host::ReaderLibrary &Library() const { return *library_; }
    const host::StreamListProbe &Probe() const { return *probe_; }
    const std::string &Path() const { return library_->Path(); }

    // Options for one conversion: this session's probe and the caller's
    // cancel flag, which may be null.
    host::ConvertOptions Options(const std::atomic<bool> *cancel = nullptr) const;

private:
    explicit ReaderSession(std::unique_ptr<host::ReaderLibrary> library);

    std::unique_ptr<host::ReaderLibrary> library_;
    std::unique_ptr<host::StreamListProbe> probe_;
};

} // namespace oa2::python

#endif
