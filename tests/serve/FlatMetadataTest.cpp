// SPDX-License-Identifier: Apache-2.0
// The flattening of `oa2 info --json` into the flat metadata of /meta: the
// keys of nested objects and arrays, the values as strings with their
// escapes resolved, what is left out, and JSON that is not well-formed.
#include "cli/FlatMetadata.h"

#include <gtest/gtest.h>

namespace oa2::clitest {
namespace {

struct FlatCase {
    const char *name;
    const char *json;
    bool wellFormed;
    cli::FlatPairs pairs;
};

class FlatMetadataTest : public ::testing::TestWithParam<FlatCase> {};

TEST_P(FlatMetadataTest, GivesTheLeavesByTheirPath)
{
    const FlatCase &c = GetParam();
    cli::FlatPairs pairs;
    EXPECT_EQ(cli::FlattenJson(c.json, "oa2", pairs), c.wellFormed);
    if (c.wellFormed) {
        EXPECT_EQ(pairs, c.pairs);
    }
}

const FlatCase kCases[] = {
    {"Nested",
     R"({"paper": {"name": "A4", "widthMm": 210}, "positions": [{"twips": 1716, "mm": 30.1}, {"mm": -2}]})",
     true,
     {{"oa2:paper:name", "A4"},
      {"oa2:paper:widthMm", "210"},
      {"oa2:positions:1:twips", "1716"},
      {"oa2:positions:1:mm", "30.1"},
      {"oa2:positions:2:mm", "-2"}}},
    {"LeftOut",
     R"({"paper": null, "title": "", "complete": false, "none": {}, "list": []})",
     true,
     {{"oa2:complete", "false"}}},
    {"KeysWithColons", R"({"summary": {"dc:title": "x"}})", true, {{"oa2:summary:dc:title", "x"}}},
    {"Escapes",
     R"({"t": "a\"b\\c\nd\t\u00e9\u6587\ud83d\ude00\/"})",
     true,
     {{"oa2:t", "a\"b\\c\nd\t\xC3\xA9\xE6\x96\x87\xF0\x9F\x98\x80/"}}},
    {"LoneLowHalf", R"({"t": "\ud83d\u0041"})", false, {}},
    {"MissingValue", R"({"a": })", false, {}},
    {"Unterminated", R"({"a": "b)", false, {}},
    {"OpenArray", R"({"a": [1, 2)", false, {}},
    {"TrailingText", R"({"a": 1} x)", false, {}},
    {"BadEscape", R"({"a": "\u12G4"})", false, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FlatMetadataTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FlatCase> &param) { return std::string(param.param.name); });

} // namespace
} // namespace oa2::clitest
