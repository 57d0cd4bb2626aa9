// SPDX-License-Identifier: Apache-2.0
// `oa2 serve` in the tool: the server is a program of its own, oa2-serve,
// so that the HTTP library and the TLS library it brings are loaded only
// by the server and not by every command. The tool hands its command line
// over, keeping its process: signals sent to it reach the server.
#include "cli/Command.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <limits.h>
#include <unistd.h>

namespace oa2::cli {

namespace {

std::string ToolFolder()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return ".";
    const std::string path(buffer, std::size_t(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

} // namespace

int RunServe(const std::vector<std::string> &args)
{
    const std::string folder = ToolFolder();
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
