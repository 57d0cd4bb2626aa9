// SPDX-License-Identifier: Apache-2.0
// The document a single-file command reads: a path, or "-" for standard
// input. Whatever is not a regular file or a folder (standard input, a
// pipe, /dev/stdin, a process substitution, a device) is copied to a
// temporary file first, since the reader seeks.
#ifndef OA2_CLI_INPUTFILE_H
#define OA2_CLI_INPUTFILE_H

#include "convert/TemporaryFile.h"

#include <memory>
#include <string>

namespace oa2::cli {

class InputFile {
public:
    // Throws IoFailure when the input cannot be opened or spooled,
    // Interrupted when the user stops the command while it waits for input.
    explicit InputFile(const std::string &operand);

    const std::string &Path() const { return path_; } // what to open
    const std::string &Name() const { return name_; } // what messages call it

private:
    void Spool(int fd);

    std::unique_ptr<host::TemporaryFile> spool_; // removed with this object
    std::string path_;
    std::string name_;
};

} // namespace oa2::cli

#endif
