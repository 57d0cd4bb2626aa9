// SPDX-License-Identifier: Apache-2.0
// The lines the tool writes to standard error, one per problem, always
// "oa2: NAME: REASON: DETAIL" with the name made safe for a terminal and
// REASON one of the failure reasons. A detail about a file says what could
// not be done in one of three words, "cannot open", "cannot read" or
// "cannot write" (flushing, closing and putting in place included), then the
// system's message; it names the file only when that is not NAME:
// "cannot write out.txt: No space left on device" on the input's line.
#ifndef OA2_CLI_MESSAGES_H
#define OA2_CLI_MESSAGES_H

#include "convert/Failure.h"

#include <string>

namespace oa2::cli {

// Names and details made safe for a terminal (convert/Failure.h).
using host::Printable;

// "oa2: NAME: REASON: DETAIL", and when the document stopped part-way,
// what became of the output: "; the output is incomplete".
std::string FailureLine(const std::string &name, const host::Failure &failure, const std::string &aftermath = {});

// The system's message at the end of an error text of the host ("cannot
// rename .x.oa2-1a2b3c to x: Permission denied" gives "Permission
// denied"), so that a line can name the file the user gave instead.
std::string SystemReason(const std::string &error);

// Writes one line to standard error.
void Complain(const std::string &line);

} // namespace oa2::cli

#endif
