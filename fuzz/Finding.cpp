// SPDX-License-Identifier: Apache-2.0
// The finding report.
#include "fuzz/Finding.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace oa2::fuzz {

// Formats straight to standard error, so no fixed buffer can cut a long message.
void Finding(const char *format, ...)
{
    std::fputs("==oa2 fuzz finding== ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    // abort() need not flush stdio streams.
    std::fflush(stderr);
    std::abort();
}

} // namespace oa2::fuzz
