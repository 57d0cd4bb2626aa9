// SPDX-License-Identifier: Apache-2.0
// Temporary test folders.
#include "tests/builders/TestFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace oa2::clitest {

namespace fs = std::filesystem;

// Makes a uniquely named temporary folder, does the file work of one test inside it and deletes
// the whole tree when the object goes. The constructor fixes path_, and the file methods join
// their relative argument to it. A folder or file that cannot be made throws, while looking up
// something absent gives an empty or false result.
TestFolder::TestFolder()
{
    std::string pattern = (fs::temp_directory_path() / "oa2-cli-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in the buffer itself, so path_ can take the name only
    // after this call.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TestFolder::~TestFolder()
{
    // The overloads that take an error code keep a filesystem error from throwing out of the
    // destructor.
    std::error_code ignored;
    // Folders a test made unreadable are made readable again first.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void TestFolder::Write(const std::string &relative, const Bytes &bytes) const
{
    const fs::path path = fs::path(path_) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void TestFolder::Write(const std::string &relative, const std::string &text) const
{
    Write(relative, Bytes(text.begin(), text.end()));
}

std::string TestFolder::Read(const std::string &relative) const
{
    std::ifstream in(fs::path(path_) / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool TestFolder::Exists(const std::string &relative) const
{
    std::error_code ignored;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing.
    return fs::exists(fs::symlink_status(fs::path(path_) / relative, ignored));
}

std::vector<std::string> TestFolder::Files(const std::string &relative) const
{
    std::vector<std::string> files;
    const fs::path root = fs::path(path_) / relative;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (!it->is_directory() || it->is_symlink())
            files.push_back(fs::relative(it->path(), root).generic_string());
    // Directory iteration has no set order; sorting lets a test compare with a fixed list.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace oa2::clitest
