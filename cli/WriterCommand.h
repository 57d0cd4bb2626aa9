// SPDX-License-Identifier: Apache-2.0
// What the commands that write one document in one format share (text,
// html, json, pandoc): the FILE operand, the -o file, the plug-in, and what
// becomes of the output when the document fails.
#ifndef OA2_CLI_WRITERCOMMAND_H
#define OA2_CLI_WRITERCOMMAND_H

#include "cli/Arguments.h"

#include "output/ByteSink.h"
#include "output/DocumentWriter.h"

#include <functional>
#include <memory>

namespace oa2::cli {

using WriterMaker = std::function<std::unique_ptr<host::DocumentWriter>(host::ByteSink &sink)>;

// The option every single-file command offers for a damaged document.
extern const OptionDecl kSalvageOption;

// Converts the one FILE of parsed (its "output", "reader" and "salvage"
// options taken) with the writer make gives; an output that is the input
// is refused first. Output of a document that failed part-way stays where
// it went, and the message calls it incomplete, naming it as noun ("the
// text"), or partial when it was salvaged; an I/O error drops the hidden
// file and says what became of the output; otherwise a failed document
// leaves none. Returns the exit status; throws as the commands do, and
// ClosedPipe when the output's reader has gone.
int WriteOneDocument(const char *command, const char *noun, const ParsedArguments &parsed, const WriterMaker &make);

} // namespace oa2::cli

#endif
