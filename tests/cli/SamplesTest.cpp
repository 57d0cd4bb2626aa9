// SPDX-License-Identifier: Apache-2.0
// The bundled documents are what tools/make_sample writes, byte for byte,
// every one in both layouts, and samples/README.md describes each.
#include "tests/cli/ToolTest.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace oa2::clitest {
namespace {

// Runs the sample generator into a temporary folder and checks its documents against the bundled
// ones, first by name and then by content. The sorted list that Documents gives for the new folder
// drives the rest: the byte comparisons, the search of the README and the check that names come in
// pairs. Files are read in binary mode so that the comparison is exact.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> Documents(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".oa2")
            names.push_back(entry.path().filename().string());
    // Directory iteration has no set order, so two listings can only be compared once sorted.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SamplesTest, TheGeneratorWritesTheBundledDocuments)
{
    TestFolder folder;
    const ToolResult made = RunProgram(OA2_MAKE_SAMPLE, {folder.Path()});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<std::string> written = Documents(folder.Path());
    EXPECT_EQ(written, Documents(OA2_SAMPLES_DIR)) << "a sample the generator does not write, or the reverse";
    const std::string readme = ReadAll(Sample("README.md"));
    for (const std::string &name : written) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ReadAll(folder / name) == ReadAll(Sample(name))) << "regenerate with tools/make_sample";
        EXPECT_TRUE(Holds(readme, "`" + name + "`")) << "not described in samples/README.md";
    }
    std::vector<std::string> pairs;
    for (const std::string &name : SampleNames())
        pairs.insert(pairs.end(), {name + "-compound.oa2", name + ".oa2"});
    // Puts the expected names in the order of the listing: '-' sorts before '.', so
    // sample-compound.oa2 precedes sample.oa2.
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs, written) << "every document in both layouts";
}

} // namespace
} // namespace oa2::clitest
