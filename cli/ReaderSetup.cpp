// SPDX-License-Identifier: Apache-2.0
// Loading the plug-in for a command.
#include "cli/ReaderSetup.h"

#include "cli/Command.h"
#include "cli/Interrupt.h"

namespace oa2::cli {

ReaderSetup::ReaderSetup(const std::string &path)
{
    std::string error;
    bool outOfMemory = false;
    library_ = host::ReaderLibrary::Open(path, error, &outOfMemory);
    if (!library_ && outOfMemory)
        throw MemoryFailure{"reader plug-in", error};
    if (!library_)
        throw IoFailure{"reader plug-in", error};
    probe_ = std::make_unique<host::StreamListProbe>(library_->Loader());
    // Without its library the probe would take every compound file for one
    // it cannot look into.
    if (probe_->LoadRanOutOfMemory())
        throw MemoryFailure{"compound-file library", probe_->Problem()};
}

host::ConvertOptions ReaderSetup::Options() const
{
    host::ConvertOptions options;
    options.cancel = &InterruptFlag();
    options.probe = probe_.get();
    options.salvageHint = host::kSalvageOption;
    return options;
}

} // namespace oa2::cli
