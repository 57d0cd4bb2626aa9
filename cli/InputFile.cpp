// Spooling standard input for the single-file commands.
#include "cli/InputFile.h"

#include "cli/Command.h"
#include "cli/Interrupt.h"

#include <unistd.h>

namespace oa2::cli {

InputFile::InputFile(const std::string &operand)
{
    if (operand != "-") {
        path_ = name_ = operand;
        return;
    }
    name_ = "standard input";
    std::string error;
    bool cancelled = false;
    spool_ = host::SpoolToTemporaryFile(STDIN_FILENO, &InterruptFlag(), error, cancelled);
    if (cancelled)
        throw Interrupted{};
    if (!spool_)
        throw IoFailure{name_, error};
    path_ = spool_->Path();
}

} // namespace oa2::cli
