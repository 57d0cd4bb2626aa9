// The JSON model and the JSON token list: members in the order of the
// schema, runs with their whole state, and every token kind with its fields.
// docs/json.md's schemas are checked against the samples by check_json.py.
#include "output/JsonWriter.h"

#include "tests/builders/JsonValue.h"
#include "tests/builders/TextChecks.h"
#include "tests/output/ModelTokens.h"

#include <gtest/gtest.h>

namespace oa2::clitest {
namespace {

// Renders tokens through the JSON writer into a string and checks the text. Json() makes a sink
// and a writer and lets Feed() replay the tokens, summary, shading records and completeness flag
// into them; Model() does the same for the document model, without a summary. The tests look for
// literal fragments or for keys in rising positions, and the long-document test parses the result
// instead. Feed() itself expects the replay to succeed, so a failed write is reported even where a
// test only searches the text.
std::string Json(const std::vector<host::Token> &tokens, host::JsonWriter::Content content,
                 const host::SummaryTexts *summary = nullptr, const std::vector<ShadingRecord> &shadings = {},
                 bool complete = true)
{
    host::StringSink sink;
    host::JsonWriter writer(sink, content);
    Feed(writer, {"dir/doc.oa2", host::Layout::Compound, 0}, tokens, summary, shadings, complete);
    return sink.Text();
}

std::string Model(const std::vector<host::Token> &tokens, const std::vector<ShadingRecord> &shadings = {})
{
    return Json(tokens, host::JsonWriter::Content::Model, nullptr, shadings);
}

// The positions of keys, each as "\"key\": ", in order; npos for one absent.
std::vector<std::size_t> Positions(const std::string &json, const std::vector<std::string> &keys)
{
    // Each search starts from the beginning, so a key that occurs in several objects is given at
    // its first occurrence. The colon in the pattern keeps a string value from passing for a key:
    // in "type": "text" only type can match.
    std::vector<std::size_t> at;
    for (const std::string &key : keys)
        at.push_back(json.find("\"" + key + "\": "));
    return at;
}

// Compares first occurrences only, so a list of keys must name members whose first appearances
// follow one another in the whole output, nested objects included.
void ExpectInOrder(const std::string &json, const std::vector<std::string> &keys)
{
    const std::vector<std::size_t> at = Positions(json, keys);
    for (std::size_t i = 0; i < at.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        // npos is the largest std::size_t, so without this stop an absent key would count as lying
        // after the one before it. The assertion leaves only this function; the calling test goes
        // on.
        ASSERT_NE(at[i], std::string::npos);
        if (i > 0) {
            EXPECT_GT(at[i], at[i - 1]);
        }
    }
}

TEST(JsonWriterTest, TheModelsMembersInSchemaOrder)
{
    // Summary() puts the three texts into headerText, summaryText80 and summaryText30 in that
    // order, which come out as title, description and creator.
    const host::SummaryTexts summary = Summary(u"T", u"D", u"C");
    const std::string json = Json(Document({Text(u"a"), kEnd}), host::JsonWriter::Content::Model, &summary);
    ExpectInOrder(json, {"format", "version", "file", "layout", "mimeType", "characterSet", "setupFlag",
                         "defaultFontSize", "page", "info", "paragraphs", "complete"});
    EXPECT_TRUE(
        Holds(json,
              "{\n  \"format\": \"oa2-document\",\n  \"version\": 1,\n  \"file\": \"dir/doc.oa2\",\n"
              "  \"layout\": \"compound\",\n  \"mimeType\": \"application/vnd.fujitsu.oasys2; layout=compound\",\n"
              "  \"characterSet\": 51,\n  \"setupFlag\": 1,\n"
              "  \"defaultFontSize\": 10,\n"));
    // The list ends with info, so the page's members must all come before the summary begins.
    ExpectInOrder(json, {"paper", "orientation", "widthTwips", "heightTwips", "widthMm", "heightMm", "positions",
                         "margins", "info"});
    // The lengths agree with 57 twips to the millimetre, not with the exact 1440 to the inch: 1716
    // / 57 is 30.1 where the exact figure would round to 30.3, 1140 / 57 is 20 and 24756 / 57 is
    // 434.3.
    EXPECT_TRUE(Holds(json, R"("positions": [{"twips": 1716, "mm": 30.1}, {"twips": 1140, "mm": 20}, )"
                            R"({"twips": 24756, "mm": 434.3}])"));
    // The third position, 24756, lies beyond the page height of 16929, so the bottom margin
    // repeats the top one. The second position serves both sides.
    EXPECT_TRUE(Holds(json, R"("margins": {"top": {"twips": 1716, "mm": 30.1}, "right": {"twips": 1140, "mm": 20}, )"
                            R"("bottom": {"twips": 1716, "mm": 30.1}, "left": {"twips": 1140, "mm": 20}})"));
    ExpectInOrder(json, {"dc:title", "dc:description", "dc:creator", "oasys:summary1", "oasys:summary2",
                         "oasys:summary3", "paragraphs"});
    EXPECT_EQ(json.back(), '\n');
}

TEST(JsonWriterTest, WhatIsMissingIsNullOrEmpty)
{
    // Starts a paragraph without SetUp(), so no token has given a character set, set-up flag,
    // default size or page. The members must still be there, as null or as an empty object.
    const std::string json = Model({kStart, Text(u"a")});
    EXPECT_TRUE(Holds(json,
                      "\"characterSet\": null,\n  \"setupFlag\": null,\n  \"defaultFontSize\": null,\n"
                      "  \"page\": null,\n  \"info\": {},\n"));
    // With neither a FontSize token nor a default to fall back on, the run's own size is null too.
    EXPECT_TRUE(Holds(json, R"("fontSize": null)"));
    EXPECT_TRUE(Holds(Model({}), "\"paragraphs\": [],\n  \"complete\": true\n}"));
    EXPECT_TRUE(Holds(Json({}, host::JsonWriter::Content::Model, nullptr, {}, false), "\"complete\": false"));
}

TEST(JsonWriterTest, RunsCarryTheirWholeState)
{
    // References count from 1, so this single record is reference 1 and a run naming 7 has no
    // record behind it.
    const std::vector<ShadingRecord> shadings = {{2, 0, 0x000000, 0xFFFFFF}};
    // Each row's tokens follow SetUp(), which is where the plain run gets its size of 10. Colour
    // values hold red in the low byte: 0x8040FF has FF, 40 and 80 from the bottom up and is
    // written #ff4080.
    const struct {
        const char *name;
        std::vector<host::Token> text;
        const char *runs;
    } rows[] = {
        {"plain",
         {Text(u"a")},
         R"({"type": "text", "text": "a", "attributes": [], "colour": null, "fontSize": 10, "shading": null})"},
        {"attributes as their bits, in order", {On(8), On(1), On(4), Text(u"a")}, R"("attributes": [1, 4, 8])"},
        {"colour and size", {Colour(0x8040FF), Size(24), Text(u"a")}, R"("colour": "#ff4080", "fontSize": 24)"},
        {"black is a colour", {Colour(0), Text(u"a")}, R"("colour": "#000000")"},
        {"a shading with its record",
         {Shading(1), Text(u"a")},
         R"("shading": {"reference": 1, "pattern": 2, "level": 0, "foreground": "#000000", "background": "#ffffff"})"},
        {"a shading the host never gave", {Shading(7), Text(u"a")}, R"("shading": {"reference": 7}})"},
        {"a line break", {Text(u"a"), kBreak, Text(u"b")}, R"(, {"type": "lineBreak"}, {"type": "text", "text": "b")"},
        {"text escaped", {Text(u"\"\\\t/")}, R"("text": "\"\\\t/")"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string json = Model(Document(row.text), shadings);
        EXPECT_TRUE(Holds(json, row.runs)) << json;
    }
    // SetUp() has already opened the first paragraph, so these tokens make three: one with text,
    // one empty, and one that no ParagraphEnd closes but that must still be written.
    const std::string paragraphs = Model(Document({Text(u"a"), kEnd, kStart, kEnd, kStart, Text(u"b")}));
    EXPECT_TRUE(Holds(paragraphs, "\"paragraphs\": [\n    {\"runs\": [{"));
    EXPECT_TRUE(Holds(paragraphs, "]},\n    {\"runs\": []},\n    {\"runs\": [{")) << "a paragraph a line";
}

TEST(JsonWriterTest, TheTokenListGivesEveryTokenAsItCame)
{
    const std::vector<ShadingRecord> shadings = {{2, 0, 0x000000, 0xFFFFFF}, {1, 0, 0xFFFFFF, 0x0000FF}};
    // SetUp() puts five tokens before these ten, which makes the fifteen lines expected below.
    // Shading(0) must be listed like any other token although no record has that number.
    std::vector<host::Token> tokens = Document(
        {Text(u"a\u0007"), On(2), Off(8), Colour(0xFF), Size(12), Shading(2), Shading(0), kBreak, kEnd, kStart});
    // The token helpers set neither offset nor size. Offsets of 0, 10, 20 and so on tie every
    // expected line to one token, so a token lost or moved would show.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        tokens[i].offset = i * 10;
        tokens[i].size = 5;
    }
    const host::SummaryTexts summary = Summary(u"T", u"", u"");
    const std::string json = Json(tokens, host::JsonWriter::Content::Tokens, &summary, shadings);
    ExpectInOrder(json, {"format", "version", "file", "layout", "mimeType", "info", "tokens", "shadings", "complete"});
    EXPECT_TRUE(Holds(json, "\"format\": \"oa2-tokens\""));
    EXPECT_TRUE(Holds(json,
                      "\"shadings\": [\n    {\"reference\": 1, \"pattern\": 2, \"level\": 0, \"foreground\": "
                      "\"#000000\", \"background\": \"#ffffff\"},\n    {\"reference\": 2, \"pattern\": 1, "));
    // On(2) stores 0x8000 | 2, which is 32770: the raw value is kept and the bit and the switch
    // are given beside it. Off(8) has no high bit, so its value and its bit are both 8.
    const char *const lines[] = {
        R"({"offset": 0, "opcode": 27, "name": "CharacterSet", "size": 5, "value": 51})",
        R"({"offset": 10, "opcode": 18, "name": "SetupFlag", "size": 5, "value": 1})",
        R"({"offset": 20, "opcode": 15, "name": "FontSize", "size": 5, "value": 10})",
        // One line in two pieces; the parentheses say so to the compiler.
        (R"({"offset": 30, "opcode": 16, "name": "PageLayout", "size": 5, "width": 11970, "height": 16929, )"
         R"("position1": 1716, "position2": 1140, "position3": 24756})"),
        R"({"offset": 40, "opcode": 1, "name": "ParagraphStart", "size": 5})",
        R"({"offset": 50, "opcode": 0, "name": "TextRun", "size": 5, "text": "a\u0007"})",
        R"({"offset": 60, "opcode": 4, "name": "CharAttribute", "size": 5, "value": 32770, "bit": 2, "on": true})",
        R"({"offset": 70, "opcode": 4, "name": "CharAttribute", "size": 5, "value": 8, "bit": 8, "on": false})",
        R"({"offset": 80, "opcode": 19, "name": "TextColour", "size": 5, "value": 255, "colour": "#ff0000"})",
        R"({"offset": 90, "opcode": 15, "name": "FontSize", "size": 5, "value": 12})",
        R"({"offset": 100, "opcode": 23, "name": "Shading", "size": 5, "value": 2})",
        R"({"offset": 110, "opcode": 23, "name": "Shading", "size": 5, "value": 0})",
        R"({"offset": 120, "opcode": 12, "name": "LineBreak", "size": 5})",
        R"({"offset": 130, "opcode": 13, "name": "ParagraphEnd", "size": 5})",
        R"({"offset": 140, "opcode": 1, "name": "ParagraphStart", "size": 5})",
    };
    std::string list = "\"tokens\": [";
    // This compares pointers, not text. It picks out the first entry, which takes no comma,
    // because the differing offsets make every literal distinct.
    for (const char *line : lines)
        list += std::string(line == lines[0] ? "" : ",") + "\n    " + line;
    // Searching for the whole array up to its closing bracket also rules out extra tokens before,
    // between or after the expected ones.
    EXPECT_TRUE(Holds(json, list + "\n  ],\n  \"shadings\": [")) << json;
    EXPECT_TRUE(Holds(json, "}\n  ],\n  \"complete\": true\n}\n")) << json;
    EXPECT_FALSE(Holds(json, "paragraphs"));
}

TEST(JsonWriterTest, TheTokenListGivesEveryShadingRecordOfALongDocument)
{
    // More records than the writer holds in memory: the rest wait in a
    // temporary file, and all come out in order.
    std::vector<host::Token> text;
    std::vector<ShadingRecord> shadings;
    for (uint32_t k = 1; k <= 10000; ++k) {
        text.push_back(Shading(k));
        // The level equals the reference, so a record that is lost, repeated or swapped shows at
        // its index. The pattern alone would not do: records 1 and 32 both have pattern 1.
        shadings.push_back({int32_t(k % 31), int32_t(k), k, 0xFFFFFF});
    }
    const std::string json = Json(Document(text), host::JsonWriter::Content::Tokens, nullptr, shadings);
    const std::optional<JsonValue> value = ParseJson(json);
    // Stops the test before value is dereferenced when the output does not parse.
    ASSERT_TRUE(value);
    const std::vector<JsonValue> &records = value->members.at("shadings").items;
    // Equal sizes keep the index below inside shadings.
    ASSERT_EQ(records.size(), shadings.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(records[i].members.at("reference").number, double(i + 1));
        ASSERT_EQ(records[i].members.at("level").number, double(shadings[i].level));
        ASSERT_EQ(records[i].members.at("pattern").number, double(shadings[i].pattern));
    }
}

} // namespace
} // namespace oa2::clitest
