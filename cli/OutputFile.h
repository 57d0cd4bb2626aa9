// Where a single-file command writes: standard output, or the -o file. A
// regular file is written under a hidden name beside it and renamed into
// place by Commit, so that it never shows half-written; a device, FIFO or
// symbolic link is written through directly.
#ifndef OA2_CLI_OUTPUTFILE_H
#define OA2_CLI_OUTPUTFILE_H

#include "host/ByteSink.h"
#include "host/TemporaryFile.h"

#include <memory>
#include <string>

namespace oa2::cli {

class OutputFile {
public:
    // path empty or "-": standard output. Throws IoFailure when the file
    // cannot be begun.
    explicit OutputFile(const std::string &path);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    host::ByteSink &Sink() { return *sink_; }
    const std::string &Name() const { return name_; }

    // Flushes, and renames the file into place. Throws IoFailure.
    void Commit();
    // Drops the file; standard output keeps what it was given.
    void Discard();

private:
    std::string path_;
    std::string name_;
    std::unique_ptr<host::TemporaryFile> file_; // for a regular file
    int direct_ = -1;                           // for anything else
    std::unique_ptr<host::FdSink> sink_;
};

} // namespace oa2::cli

#endif
