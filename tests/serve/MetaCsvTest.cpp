// SPDX-License-Identifier: Apache-2.0
// /meta's CSV: every field quoted, quotes doubled, commas and line ends kept
// inside their field, and a key of several values on one line.
#include "serve/MetaCsv.h"

#include <gtest/gtest.h>

namespace oa2::servetest {
namespace {

struct CsvCase {
    const char *name;
    host::MetadataPairs pairs;
    std::string csv;
};

class MetaCsvTest : public ::testing::TestWithParam<CsvCase> {};

TEST_P(MetaCsvTest, GivesALineAKey)
{
    const CsvCase &c = GetParam();
    EXPECT_EQ(serve::MetaCsv(c.pairs), c.csv);
}

const CsvCase kCases[] = {
    {"None", {}, ""},
    {"Plain",
     {{"Content-Type", "application/vnd.fujitsu.oasys2; layout=plain"}, {"oa2:size", "2648"}},
     "\"Content-Type\",\"application/vnd.fujitsu.oasys2; layout=plain\"\n\"oa2:size\",\"2648\"\n"},
    {"Quotes", {{"dc:title", "say \"hi\""}, {"k\"", "\""}}, "\"dc:title\",\"say \"\"hi\"\"\"\n\"k\"\"\",\"\"\"\"\n"},
    {"SeparatorsInside", {{"dc:title", "a,b\nc\r\nd"}}, "\"dc:title\",\"a,b\nc\r\nd\"\n"},
    {"Text", {{"dc:title", "見本文書"}}, "\"dc:title\",\"見本文書\"\n"},
    {"SeveralValues", {{"a", "1"}, {"b", "x"}, {"a", "2"}, {"a", "3"}}, "\"a\",\"1\",\"2\",\"3\"\n\"b\",\"x\"\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MetaCsvTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CsvCase> &param) { return std::string(param.param.name); });

} // namespace
} // namespace oa2::servetest
