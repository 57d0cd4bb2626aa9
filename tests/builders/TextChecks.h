// SPDX-License-Identifier: Apache-2.0
// Checks on text that the tests of the outputs and of the tool share.
#pragma once

#include <string>

namespace oa2::clitest {

// Whether text holds part.
inline bool Holds(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

} // namespace oa2::clitest
