// SPDX-License-Identifier: Apache-2.0
// The bundled samples as the tests of the commands see them.
#include "tests/cli/ToolTest.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace oa2::clitest {

// Reads the samples from folders fixed when the tests are built: the expected text byte for byte,
// and the names found by listing the folder.
std::string SampleText()
{
    std::ifstream in(std::string(OA2_CLI_TEST_DIR) + "/sample.txt", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> SampleNames()
{
    std::vector<std::string> names;
    const std::string suffix = "-compound.oa2";
    for (const auto &entry : std::filesystem::directory_iterator(OA2_SAMPLES_DIR)) {
        const std::string file = entry.path().filename().string();
        // The longer size keeps the name from being empty and the subtraction from wrapping. For
        // report-compound.oa2 the name is report, kept only if report.oa2 exists too.
        if (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0) {
            const std::string name = file.substr(0, file.size() - suffix.size());
            if (std::filesystem::exists(std::string(OA2_SAMPLES_DIR) + "/" + name + ".oa2"))
                names.push_back(name);
        }
    }
    // A directory is listed in no set order.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace oa2::clitest
