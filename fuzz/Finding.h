// SPDX-License-Identifier: Apache-2.0
// How a fuzz target reports a broken contract: one line on standard error,
// then abort(), which libFuzzer records as a crash and keeps the input for.
#pragma once

namespace oa2::fuzz {

[[noreturn]] void Finding(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Checks a condition that must hold for every input.
#define OA2_FUZZ_CHECK(condition, ...)                                                                                 \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::oa2::fuzz::Finding(__VA_ARGS__);                                                                         \
    } while (0)

} // namespace oa2::fuzz
