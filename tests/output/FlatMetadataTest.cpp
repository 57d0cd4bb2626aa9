// SPDX-License-Identifier: Apache-2.0
// The flat metadata of a document's description: every key in the order of
// `oa2 info --json`, nested members and list items by their path, values
// spelled as that JSON spells them, texts of any bytes made UTF-8, and what
// gives no key at all.
#include "output/FlatMetadata.h"

#include <gtest/gtest.h>

namespace oa2::outputtest {
namespace {

using namespace std::string_literals;

struct FlatCase {
    const char *name;
    host::DocumentInfo info;
    std::string file;
    std::string resourceName;
    host::MetadataPairs pairs;
};

class FlatMetadataTest : public ::testing::TestWithParam<FlatCase> {};

TEST_P(FlatMetadataTest, GivesEveryMemberByItsPath)
{
    const FlatCase &c = GetParam();
    EXPECT_EQ(host::FlatMetadata(c.info, c.file, c.resourceName), c.pairs);
}

host::DocumentInfo Letter()
{
    host::DocumentInfo info;
    info.layout = host::Layout::Compound;
    info.fileSize = 4096;
    info.sha256 = "041afe7c089682148615bb18c1a6d8fba987f3e70c7f84ff653a726a4dbc8359";
    info.defaultFontSize = 10;
    info.page = host::PageLayoutFields{11970, 16929, 1716, 1140, 24756};
    info.summary[0] = u"手紙の見本";
    info.summary[1] = u"二つの層で同じ内容の手紙";
    info.summary[2] = u"書き手";
    info.paragraphs = 4;
    info.lineBreaks = 1;
    info.characters = 36;
    info.complete = true;
    return info;
}

host::DocumentInfo Bare()
{
    host::DocumentInfo info;
    info.layout = host::Layout::Plain;
    info.fileSize = 100;
    return info;
}

host::DocumentInfo With(host::DocumentInfo info, void (*change)(host::DocumentInfo &))
{
    change(info);
    return info;
}

const FlatCase kCases[] = {
    // docs/python.md's example, key by key.
    {"Letter",
     Letter(),
     "letter-compound.oa2",
     "letter-compound.oa2",
     {{"Content-Type", "application/vnd.fujitsu.oasys2; layout=compound"},
      {"resourceName", "letter-compound.oa2"},
      {"dc:title", "手紙の見本"},
      {"oa2:file", "letter-compound.oa2"},
      {"oa2:size", "4096"},
      {"oa2:sha256", "041afe7c089682148615bb18c1a6d8fba987f3e70c7f84ff653a726a4dbc8359"},
      {"oa2:layout", "compound"},
      {"oa2:mimeType", "application/vnd.fujitsu.oasys2; layout=compound"},
      {"oa2:codePage", "CP932"},
      {"oa2:paper:name", "A4"},
      {"oa2:paper:orientation", "portrait"},
      {"oa2:paper:widthTwips", "11970"},
      {"oa2:paper:heightTwips", "16929"},
      {"oa2:paper:widthMm", "210"},
      {"oa2:paper:heightMm", "297"},
      {"oa2:positions:1:twips", "1716"},
      {"oa2:positions:1:mm", "30.1"},
      {"oa2:positions:2:twips", "1140"},
      {"oa2:positions:2:mm", "20"},
      {"oa2:positions:3:twips", "24756"},
      {"oa2:positions:3:mm", "434.3"},
      {"oa2:defaultFontSize", "10"},
      {"oa2:summary:dc:title", "手紙の見本"},
      {"oa2:summary:dc:description", "二つの層で同じ内容の手紙"},
      {"oa2:summary:dc:creator", "書き手"},
      {"oa2:summary:oasys:summary1", "手紙の見本"},
      {"oa2:summary:oasys:summary2", "二つの層で同じ内容の手紙"},
      {"oa2:summary:oasys:summary3", "書き手"},
      {"oa2:paragraphs", "4"},
      {"oa2:lineBreaks", "1"},
      {"oa2:characters", "36"},
      {"oa2:complete", "true"}}},
    // No name, no hash, no set-up, no summary: no key for any of them; a
    // zero and false are values.
    {"LeftOut",
     Bare(),
     "",
     "",
     {{"Content-Type", "application/vnd.fujitsu.oasys2; layout=plain"},
      {"oa2:size", "100"},
      {"oa2:layout", "plain"},
      {"oa2:mimeType", "application/vnd.fujitsu.oasys2; layout=plain"},
      {"oa2:codePage", "CP932"},
      {"oa2:paragraphs", "0"},
      {"oa2:lineBreaks", "0"},
      {"oa2:characters", "0"},
      {"oa2:complete", "false"}}},
    // Bytes that are not OASYS: no media type at all.
    {"NoLayout",
     With(Bare(), [](host::DocumentInfo &info) { info.layout = host::Layout::None; }),
     "x.txt",
     "x.txt",
     {{"resourceName", "x.txt"},
      {"oa2:file", "x.txt"},
      {"oa2:size", "100"},
      {"oa2:layout", "none"},
      {"oa2:codePage", "CP932"},
      {"oa2:paragraphs", "0"},
      {"oa2:lineBreaks", "0"},
      {"oa2:characters", "0"},
      {"oa2:complete", "false"}}},
    // The file keeps its folders, the resource name is what the caller
    // gives; the .oa3 name picks its type.
    {"NamesAndType",
     With(Bare(), [](host::DocumentInfo &info) { info.layout = host::Layout::Compound; }),
     "dir/x.oa3",
     "x.oa3",
     {{"Content-Type", "application/vnd.fujitsu.oasys3; layout=compound"},
      {"resourceName", "x.oa3"},
      {"oa2:file", "dir/x.oa3"},
      {"oa2:size", "100"},
      {"oa2:layout", "compound"},
      {"oa2:mimeType", "application/vnd.fujitsu.oasys3; layout=compound"},
      {"oa2:codePage", "CP932"},
      {"oa2:paragraphs", "0"},
      {"oa2:lineBreaks", "0"},
      {"oa2:characters", "0"},
      {"oa2:complete", "false"}}},
    // Texts as they are, controls too; an unpaired half and a byte that is
    // not UTF-8 become U+FFFD; an empty slot gives no key, the others keep
    // their slot names.
    {"Texts",
     With(Bare(),
          [](host::DocumentInfo &info) {
              info.summary[0] = u"a\"b\\c\nd\t\u00e9\u6587\U0001F600/"s;
              info.summary[1] = u""s;
              info.summary[2] = u"\xDC00x\x0007"s;
          }),
     "na\x1bme\xff.oa2",
     "na\x1bme\xff.oa2",
     {{"Content-Type", "application/vnd.fujitsu.oasys2; layout=plain"},
      {"resourceName", "na\x1bme\uFFFD.oa2"},
      {"dc:title", "a\"b\\c\nd\t\u00e9\u6587\U0001F600/"},
      {"oa2:file", "na\x1bme\uFFFD.oa2"},
      {"oa2:size", "100"},
      {"oa2:layout", "plain"},
      {"oa2:mimeType", "application/vnd.fujitsu.oasys2; layout=plain"},
      {"oa2:codePage", "CP932"},
      {"oa2:summary:dc:title", "a\"b\\c\nd\t\u00e9\u6587\U0001F600/"},
      {"oa2:summary:dc:creator", "\uFFFDx\x07"},
      {"oa2:summary:oasys:summary1", "a\"b\\c\nd\t\u00e9\u6587\U0001F600/"},
      {"oa2:summary:oasys:summary3", "\uFFFDx\x07"},
      {"oa2:paragraphs", "0"},
      {"oa2:lineBreaks", "0"},
      {"oa2:characters", "0"},
      {"oa2:complete", "false"}}},
    // A landscape page whose third position lies before the first; the
    // damage last, as the info writes it.
    {"PageAndDamage",
     With(Bare(),
          [](host::DocumentInfo &info) {
              info.page = host::PageLayoutFields{16929, 11970, 0, 570, -855};
              info.damage = host::Damage{host::DamageKind::Truncated, 3000, "truncated at byte 3,000"};
          }),
     "",
     "",
     {{"Content-Type", "application/vnd.fujitsu.oasys2; layout=plain"},
      {"oa2:size", "100"},
      {"oa2:layout", "plain"},
      {"oa2:mimeType", "application/vnd.fujitsu.oasys2; layout=plain"},
      {"oa2:codePage", "CP932"},
      {"oa2:paper:name", "A4"},
      {"oa2:paper:orientation", "landscape"},
      {"oa2:paper:widthTwips", "16929"},
      {"oa2:paper:heightTwips", "11970"},
      {"oa2:paper:widthMm", "297"},
      {"oa2:paper:heightMm", "210"},
      {"oa2:positions:1:twips", "0"},
      {"oa2:positions:1:mm", "0"},
      {"oa2:positions:2:twips", "570"},
      {"oa2:positions:2:mm", "10"},
      {"oa2:positions:3:twips", "-855"},
      {"oa2:positions:3:mm", "-15"},
      {"oa2:paragraphs", "0"},
      {"oa2:lineBreaks", "0"},
      {"oa2:characters", "0"},
      {"oa2:complete", "false"},
      {"oa2:damage:kind", "truncated"},
      {"oa2:damage:offset", "3000"},
      {"oa2:damage:message", "truncated at byte 3,000"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FlatMetadataTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FlatCase> &param) { return std::string(param.param.name); });

} // namespace
} // namespace oa2::outputtest
