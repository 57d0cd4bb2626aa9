// SPDX-License-Identifier: Apache-2.0
// What the tests of the oa2 commands share: the samples, and checks on a
// finished run.
#pragma once

#include "tests/builders/TestDocuments.h"
#include "tests/builders/TextChecks.h"
#include "tests/cli/ToolRun.h"

#include <gtest/gtest.h>

#include <string>

namespace oa2::clitest {

inline std::string Sample(const std::string &name)
{
    return std::string(OA2_SAMPLES_DIR) + "/" + name;
}

// The text of both samples, as reviewed.
std::string SampleText();

// The name of every bundled document that comes in both layouts, NAME.oa2
// and NAME-compound.oa2, in name order.
std::vector<std::string> SampleNames();

// In a test body, for a test that needs an outside program (Chromium,
// pandoc, shared-mime-info): without it the test is skipped with the
// reason, or fails with it when the build requires every program
// (OA2_REQUIRE_ALL, which `make test` sets after installing them).
#define OA2_NEED_PROGRAM(found, reason)                                                                                \
    do {                                                                                                               \
        if (!(found)) {                                                                                                \
            if (OA2_REQUIRE_ALL)                                                                                       \
                FAIL() << reason;                                                                                      \
            GTEST_SKIP() << reason;                                                                                    \
        }                                                                                                              \
    } while (0)

// The run ended with status and, when a part is given, said it on
// standard error.
#define EXPECT_STATUS(result, expected)                                                                                \
    EXPECT_EQ((result).status, (expected)) << "stdout:\n" << (result).out << "\nstderr:\n" << (result).err

} // namespace oa2::clitest
