// SPDX-License-Identifier: Apache-2.0
// `oa2 serve` in the tool: the server is a program of its own, oa2-serve,
// so that the HTTP library and the TLS library it brings are loaded only
// by the server and not by every command. The tool hands its command line
// over, keeping its process: signals sent to it reach the server.
#include "cli/Command.h"

#include "host/ReaderLibrary.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace oa2::cli {

int RunServe(const std::vector<std::string> &args)
{
    const std::string folder = host::ReaderLibrary::ProgramFolder();
    // Beside the tool in the build tree, in libexec/oa2 once installed.
    const std::string places[] = {folder + "/oa2-serve", folder + "/" OA2_SERVE_FROM_BINDIR "/oa2-serve"};
    std::vector<std::string> words = {"oa2-serve", "serve"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int failure = ENOENT;
    for (const std::string &place : places) {
        ::execv(place.c_str(), argv.data());
        if (errno != ENOENT)
            failure = errno;
    }
    throw IoFailure{places[0], std::string("cannot run the server: ") + std::strerror(failure)};
}

} // namespace oa2::cli
