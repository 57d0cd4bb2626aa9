// SPDX-License-Identifier: Apache-2.0
// Refusing a named input that is missing, a folder or not a regular file.
#include "python/src/InputCheck.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace oa2::python {

std::optional<RefusedInput> RefuseUnreadable(const std::string &path)
{
    struct stat status;
    RefusedInput refused;
    std::string why;
    if (::stat(path.c_str(), &status) != 0) {
        refused.systemError = errno;
        why = std::strerror(errno);
    } else if (S_ISDIR(status.st_mode)) {
        refused.systemError = EISDIR;
        why = "is a directory";
    } else if (!S_ISREG(status.st_mode)) {
        why = "not a regular file";
    } else {
        return std::nullopt;
    }
    refused.failure = host::Failure{host::FailureReason::IoError, "cannot open: " + why};
    return refused;
}

} // namespace oa2::python
