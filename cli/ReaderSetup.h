// SPDX-License-Identifier: Apache-2.0
// The reader plug-in and the compound-file probe that a command loads once,
// with the interrupt flag as the conversions' cancel flag.
#ifndef OA2_CLI_READERSETUP_H
#define OA2_CLI_READERSETUP_H

#include "convert/Detect.h"
#include "convert/DocumentConverter.h"
#include "host/ReaderLibrary.h"

#include <memory>
#include <string>

namespace oa2::cli {

class ReaderSetup {
public:
    // path empty: the default plug-in. Throws IoFailure when it cannot be
    // loaded, MemoryFailure when it or the compound-file library cannot be
    // for want of memory.
    explicit ReaderSetup(const std::string &path);

    const host::ReaderLibrary &Library() const { return *library_; }
    const host::StreamListProbe &Probe() const { return *probe_; }
    host::ConvertOptions Options() const;

private:
    std::unique_ptr<host::ReaderLibrary> library_;
    std::unique_ptr<host::StreamListProbe> probe_;
};

} // namespace oa2::cli

#endif
