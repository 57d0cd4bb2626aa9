// SPDX-License-Identifier: Apache-2.0
// Loading the plug-in for a command.
#include "cli/ReaderSetup.h"

#include "cli/Command.h"
#include "cli/Interrupt.h"

namespace oa2::cli {

ReaderSetup::ReaderSetup(const std::string &path)
{
    std::string error;
    library_ = host::ReaderLibrary::Open(path, error);
    if (!library_)
        throw IoFailure{"reader plug-in", error};
    probe_ = std::make_unique<host::StreamListProbe>(library_->Loader());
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
