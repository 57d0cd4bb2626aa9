// SPDX-License-Identifier: Apache-2.0
// A fresh folder under the system's temporary folder for one test, removed
// with everything in it at the end; paths are given relative to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oa2::clitest {

using Bytes = std::vector<uint8_t>;

class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder &) = delete;
    TestFolder &operator=(const TestFolder &) = delete;

    const std::string &Path() const { return path_; }
    std::string operator/(const std::string &relative) const { return path_ + "/" + relative; }

    // Writes a file, making its folders.
    void Write(const std::string &relative, const Bytes &bytes) const;
    void Write(const std::string &relative, const std::string &text) const;
    std::string Read(const std::string &relative) const; // empty when absent
    bool Exists(const std::string &relative) const;
    // Every file and symbolic link below relative ("" for all), as sorted
    // relative paths.
    std::vector<std::string> Files(const std::string &relative = "") const;

private:
    std::string path_;
};

} // namespace oa2::clitest
