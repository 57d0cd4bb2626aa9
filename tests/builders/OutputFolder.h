// SPDX-License-Identifier: Apache-2.0
// What a conversion run leaves in its output folder, for the tests of the
// batch engine and of `oa2 convert`.
#pragma once

#include "tests/builders/TestFolder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace oa2::clitest {

// The files under relative but the lock and the manifest, which every run
// keeps there.
inline std::vector<std::string> OutputsIn(const TestFolder &folder, const std::string &relative)
{
    std::vector<std::string> files = folder.Files(relative);
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const std::string &file) {
                                   const std::string name = file.substr(file.rfind('/') + 1);
                                   return name == ".oa2.lock" || name == "manifest.tsv";
                               }),
                files.end());
    return files;
}

} // namespace oa2::clitest
