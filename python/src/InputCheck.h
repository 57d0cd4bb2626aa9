// SPDX-License-Identifier: Apache-2.0
// The check before a named file is opened for reading: it must exist and be
// a regular file. The host says why a file cannot be opened only in words;
// the check also keeps the system's error number, so that Python can raise
// the matching OSError subclass. A FIFO is refused here, before opening it
// could block.
#ifndef OA2_PYTHON_INPUTCHECK_H
#define OA2_PYTHON_INPUTCHECK_H

#include "convert/Failure.h"

#include <optional>
#include <string>

namespace oa2::python {

struct RefusedInput {
    host::Failure failure; // an io-error, "cannot open: ..."
    int systemError = 0;   // errno, or 0 when none fits
};

std::optional<RefusedInput> RefuseUnreadable(const std::string &path);

} // namespace oa2::python

#endif
