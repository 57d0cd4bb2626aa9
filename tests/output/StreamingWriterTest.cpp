// SPDX-License-Identifier: Apache-2.0
// The writers of HTML, both JSON forms and pandoc write a document as its
// tokens arrive: the head as soon as the set-up is past, the text of a run
// still open, and shading records that the text has passed are let go.
#include "output/HtmlWriter.h"
#include "output/JsonWriter.h"
#include "output/PandocWriter.h"

#include "tests/builders/JsonValue.h"
#include "tests/builders/TextChecks.h"
#include "tests/output/ModelTokens.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace oa2::clitest {
namespace {

using Make = std::function<std::unique_ptr<host::DocumentWriter>(host::ByteSink &)>;

const struct {
    const char *name;
    Make make;
    const char *title; // how the summary's title shows in the head
    const char *text;  // how the text given so far shows
} kFormats[] = {
    {"html", [](host::ByteSink &sink) { return std::make_unique<host::HtmlWriter>(sink); }, "<title>Title</title>",
     "<p>first words"},
    {"json", [](host::ByteSink &sink) { return std::make_unique<host::JsonWriter>(sink); }, "\"dc:title\": \"Title\"",
     "\"text\": \"first words"},
    {"tokens",
     [](host::ByteSink &sink) { return std::make_unique<host::JsonWriter>(sink, host::JsonWriter::Content::Tokens); },
     "\"dc:title\": \"Title\"", "\"text\": \"first words\""},
    {"pandoc", [](host::ByteSink &sink) { return std::make_unique<host::PandocWriter>(sink); },
     R"("title":{"t":"MetaInlines","c":[{"t":"Str","c":"Title"}]})",
     R"({"t":"Str","c":"first"},{"t":"Space"},{"t":"Str","c":"words)"},
};

TEST(StreamingWriterTest, TheTextOfAnOpenRunIsWrittenBeforeTheDocumentEnds)
{
    const host::SummaryTexts summary = Summary(u"Title", u"", u"");
    for (const auto &format : kFormats) {
        SCOPED_TRACE(format.name);
        host::StringSink sink;
        const std::unique_ptr<host::DocumentWriter> writer = format.make(sink);
        ASSERT_TRUE(writer->WantsSummaryFirst()) << "the head comes from the summary";
        ASSERT_TRUE(writer->Begin({"doc.oa2", host::Layout::Plain, 0}));
        writer->Summary(summary);
        for (const host::Token &token : Document({Text(u"first words")}))
            ASSERT_TRUE(writer->Token(token));
        EXPECT_TRUE(Holds(sink.Text(), format.title)) << sink.Text();
        EXPECT_TRUE(Holds(sink.Text(), format.text)) << sink.Text();
        ASSERT_TRUE(writer->Token(Text(u" and more")));
        ASSERT_TRUE(writer->End(true));
        EXPECT_TRUE(Holds(sink.Text(), "more")) << sink.Text();
    }
}

TEST(StreamingWriterTest, ARecordIsKeptWhileTheTextIsInIt)
{
    // The text stays in record 1 over many paragraphs, then moves on to
    // record 2, which the host hands over only then.
    std::vector<host::Token> tokens = Document({Shading(1), Text(u"one"), kEnd});
    for (int k = 0; k < 50; ++k)
        tokens.insert(tokens.end(), {Text(u"still"), kEnd});
    tokens.insert(tokens.end(), {Text(u"then"), Shading(2), Text(u"two"), kEnd});
    const std::vector<ShadingRecord> shadings = {{2, 0, 0x000000, 0xFFFFFF}, {14, 0, 0x112233, 0xFFFFFF}};
    host::StringSink sink;
    host::JsonWriter writer(sink);
    Feed(writer, {"doc.oa2", host::Layout::Plain, 0}, tokens, nullptr, shadings, true);
    const std::optional<JsonValue> json = ParseJson(sink.Text());
    ASSERT_TRUE(json);
    std::vector<double> patterns;
    for (const JsonValue &paragraph : json->members.at("paragraphs").items)
        for (const JsonValue &run : paragraph.members.at("runs").items) {
            const JsonValue &shading = run.members.at("shading");
            patterns.push_back(shading.members.count("pattern") ? shading.members.at("pattern").number : -1);
        }
    std::vector<double> expected(52, 2);
    expected.push_back(14);
    EXPECT_EQ(patterns, expected) << "-1 for a run whose record was let go";
}

} // namespace
} // namespace oa2::clitest
