// SPDX-License-Identifier: Apache-2.0
// Diagnostic lines and the exit statuses of failures.
#include "cli/Messages.h"

#include "cli/Command.h"

#include <cstdio>
#include <iostream>

namespace oa2::cli {

std::string FailureLine(const std::string &name, const host::Failure &failure, const std::string &aftermath)
{
    std::string line = "oa2: " + Printable(name) + ": " + Printable(host::DescribeFailure(failure));
    if (!aftermath.empty())
        line += "; " + aftermath;
    return line;
}

std::string SystemReason(const std::string &error)
{
    // The system's messages hold no ": ", and every error text ends in one.
    const std::size_t colon = error.rfind(": ");
    return colon == std::string::npos ? error : error.substr(colon + 2);
}

void Complain(const std::string &line)
{
    std::cerr << line << "\n";
    std::cerr.flush();
}

int ExitStatusFor(host::FailureReason reason)
{
    // Running out of memory is, like a file that cannot be read, a failure of
    // the machine's resources rather than of the document.
    return reason == host::FailureReason::IoError || reason == host::FailureReason::OutOfMemory ? ExitIoError
                                                                                                : ExitFailure;
}

int WorseStatus(int a, int b)
{
    auto rank = [](int status) {
        switch (status) {
        case ExitOk: return 0;
        case ExitFailure: return 1;
        case ExitIoError: return 3;
        case ExitUsage: return 2;
        default: return 4; // interrupted
        }
    };
    return rank(a) >= rank(b) ? a : b;
}

} // namespace oa2::cli
