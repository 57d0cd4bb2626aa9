// The lines the tool writes to standard error, one per problem, always
// "oa2: NAME: ..." with the name made safe for a terminal.
#ifndef OA2_CLI_MESSAGES_H
#define OA2_CLI_MESSAGES_H

#include "host/Failure.h"

#include <string>

namespace oa2::cli {

// text with control characters (C0, DEL) written as \xHH and a backslash
// as \\, so a file name cannot move the cursor or break the line.
std::string Printable(const std::string &text);

// "oa2: NAME: REASON: DETAIL", and when the document stopped part-way,
// what became of the output: "; the output is incomplete".
std::string FailureLine(const std::string &name, const host::Failure &failure, const std::string &aftermath = {});

// Writes one line to standard error.
void Complain(const std::string &line);

} // namespace oa2::cli

#endif
