// SPDX-License-Identifier: Apache-2.0
// The HTML page of a document model: nothing from the document reaches the
// page unescaped, the summary fills the head, the page box and the printed
// page take the paper size, and every run shows its state.
#include "output/HtmlWriter.h"

#include "tests/builders/TextChecks.h"
#include "tests/output/ModelTokens.h"

#include <gtest/gtest.h>

namespace oa2::clitest {
namespace {

using host::AttributeBit1;
using host::AttributeBit2;
using host::AttributeBit4;
using host::AttributeBit8;

// Runs one document through the writer and returns the whole page. The layout is fixed to Plain;
// without a summary the title comes from the name.
std::string Html(const std::vector<host::Token> &tokens, const host::SummaryTexts *summary = nullptr,
                 const std::string &name = "doc.oa2", bool complete = true,
                 const std::vector<ShadingRecord> &shadings = {})
{
    // The writer is handed this sink, so the sink is declared first and outlives it. The text is
    // read after Feed has passed on all tokens and the completeness.
    host::StringSink sink;
    host::HtmlWriter writer(sink);
    Feed(writer, {name, host::Layout::Plain, 0}, tokens, summary, shadings, complete);
    return sink.Text();
}

// The markup between <main ...> and </main>.
std::string Body(const std::string &html)
{
    // The search for ">" starts at "<main" because the tag carries attributes. open + 2 steps over
    // the ">" and the line end after it: with ">" at 100 and "</main>" at 120, the result is the
    // 18 characters from 102. Both tags must be in the page.
    const std::size_t open = html.find('>', html.find("<main"));
    return html.substr(open + 2, html.find("</main>") - open - 2);
}

TEST(HtmlWriterTest, WhatComesFromTheDocumentIsEscaped)
{
    // Each slot tries another way out: an element and an entity in the title, a double quote in
    // the description, and a single quote that would end an attribute in the author.
    const host::SummaryTexts summary =
        Summary(u"<script>alert('t')</script> & \"q\"", u"a\"b<c>\u0007", u"x' onload='y");
    const std::string html = Html(Document({Text(u"<b>&amp;</b> \"'\u001b[31m\u0000"), kEnd}), &summary, "a<b>.oa2");
    EXPECT_TRUE(Holds(html, "<title>&lt;script&gt;alert(&#39;t&#39;)&lt;/script&gt; &amp; &quot;q&quot;</title>"));
    EXPECT_TRUE(Holds(html, R"(<meta name="description" content="a&quot;b&lt;c&gt;�">)"));
    EXPECT_TRUE(Holds(html, R"(<meta name="author" content="x&#39; onload=&#39;y">)"));
    EXPECT_TRUE(Holds(html, R"(<meta name="oasys:summary1" content="&lt;script&gt;)"));
    // An "&amp;" in the document is plain text, so its ampersand is escaped again and the reader
    // sees the five characters as typed. The escape character becomes U+FFFD and the NUL leaves
    // nothing.
    EXPECT_EQ(Body(html), "<p>&lt;b&gt;&amp;amp;&lt;/b&gt; &quot;&#39;\uFFFD[31m</p>\n");
    EXPECT_FALSE(Holds(html, "<script")) << "no element of the document's making";
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and count
    // as below 0x20. A failure prints the code, not the raw control character.
    for (char c : html)
        EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) << int(c);
}

// The title is the summary's if it has one, else the last part of the path, else a fixed text for
// "-" or an empty name. The path is cut before escaping, so "x/<i>.oa2" gives the escaped
// "<i>.oa2".
TEST(HtmlWriterTest, TheTitleFallsBackOnTheFileName)
{
    const struct {
        const char *name;
        bool withSummary;
        std::u16string title;
        const char *expected;
    } rows[] = {
        {"archive/letters/one.oa2", true, u"", "<title>one.oa2</title>"},
        {"archive/letters/one.oa2", false, u"", "<title>one.oa2</title>"},
        {"-", false, u"", "<title>OASYS document</title>"},
        {"", false, u"", "<title>OASYS document</title>"},
        {"x/<i>.oa2", false, u"", "<title>&lt;i&gt;.oa2</title>"},
        {"one.oa2", true, u"Letter", "<title>Letter</title>"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const host::SummaryTexts summary = Summary(row.title, u"", u"");
        const std::string html = Html(Document({}), row.withSummary ? &summary : nullptr, row.name);
        EXPECT_TRUE(Holds(html, row.expected)) << html;
        EXPECT_FALSE(Holds(html, "name=\"description\"")) << "an empty slot gives no meta";
        // The raw summary slot follows whether a summary was given, not whether it holds text: the
        // first row has an empty title and still gets this meta, unlike the description.
        EXPECT_EQ(Holds(html, "name=\"oasys:summary1\""), row.withSummary);
    }
}

// Margins are top, sides, bottom. The bottom is the page height less the third position if that
// lies on the page: (16929 - 15831) / 57 = 19.3 mm. For the A4 page the third position, 24756,
// lies beyond the height 16929, and the bottom repeats the top, 1716 / 57 = 30.1 mm.
TEST(HtmlWriterTest, ThePaperSizeIsThePrintedPageAndThePageBox)
{
    const std::string html = Html(Document({Text(u"x")}));
    // The reader's lengths are millimetres times 57: A4 is 210 x 297 mm.
    EXPECT_TRUE(Holds(html, "@page { size: 210mm 297mm; margin: 30.1mm 20mm 30.1mm 20mm; }"));
    EXPECT_TRUE(Holds(html, ".page { width: 210mm; min-height: 297mm; padding: 30.1mm 20mm 30.1mm 20mm; }"));
    EXPECT_TRUE(Holds(html, ".page { font-size: 10pt; }"));
    EXPECT_TRUE(Holds(html, R"(<main class="page" data-paper="A4" data-orientation="portrait">)"));
    // Printed, the @page margins stand in for the box, so the print rules
    // must come after the box's.
    EXPECT_LT(html.find(".page { width:"), html.find("@media print"));

    // Built without Document, so the page comes with no default font size.
    const std::string landscape = Html({Page(23940, 16929, 855, 1425, 15831), kStart, Text(u"x")});
    EXPECT_TRUE(Holds(landscape, "@page { size: 420mm 297mm; margin: 15mm 25mm 19.3mm 25mm; }"));
    EXPECT_TRUE(Holds(landscape, R"(data-paper="A3" data-orientation="landscape")"));
    EXPECT_FALSE(Holds(landscape, "font-size: ")) << "no set-up size, no page size";

    const std::string bare = Html({kStart, Text(u"x")});
    EXPECT_FALSE(Holds(bare, "@page"));
    EXPECT_TRUE(Holds(bare, R"(<main class="page">)"));
}

TEST(HtmlWriterTest, ParagraphsAndLineBreaks)
{
    const std::string body =
        Body(Html(Document({Text(u"a"), kBreak, Text(u"b"), kEnd, kStart, kEnd, kStart, Text(u"c"), kBreak, kEnd})));
    // A browser gives no line to a single break that ends a paragraph, so a second one is written
    // after it, and an empty paragraph gets one to keep its height.
    EXPECT_EQ(body, "<p>a<br>b</p>\n<p><br></p>\n<p>c<br><br></p>\n")
        << "an empty paragraph and a break at a paragraph's end each keep a line";
}

TEST(HtmlWriterTest, EachRunShowsItsState)
{
    // The one record that Shading(1) refers to in the rows below.
    const std::vector<ShadingRecord> shadings = {{2, 0, 0x000000, 0xFFFFFF}};
    const struct {
        const char *name;
        std::vector<host::Token> text;
        const char *body;
    } rows[] = {
        {"bit 1", {On(AttributeBit1), Text(u"a")}, "<p><i>a</i></p>\n"},
        {"bit 2", {On(AttributeBit2), Text(u"a")}, "<p><b>a</b></p>\n"},
        {"bit 4", {On(AttributeBit4), Text(u"a")}, "<p><u>a</u></p>\n"},
        {"bit 8", {On(AttributeBit8), Text(u"a")}, "<p><s>a</s></p>\n"},
        {"all four nest in one order",
         {On(AttributeBit8), On(AttributeBit4), On(AttributeBit2), On(AttributeBit1), Text(u"a")},
         "<p><i><b><u><s>a</s></u></b></i></p>\n"},
        {"colour, size and shading in one span",
         {Colour(0x00FF00), Size(16), Shading(1), Text(u"a"), On(2), Text(u"b")},
         "<p><span style=\"color:#00ff00;font-size:16pt;background-color:#f2f2f2\">a</span>"
         "<span style=\"color:#00ff00;font-size:16pt;background-color:#f2f2f2\"><b>b</b></span></p>\n"},
        {"states hold into the next paragraph",
         {On(AttributeBit2), Colour(0xFF), Text(u"a"), kEnd, kStart, Text(u"b")},
         "<p><span style=\"color:#ff0000\"><b>a</b></span></p>\n<p><span "
         "style=\"color:#ff0000\"><b>b</b></span></p>\n"},
        {"back to black and the default size",
         {Colour(0xFF), Size(20), Text(u"a"), Colour(0), Size(10), Text(u"b")},
         "<p><span style=\"color:#ff0000;font-size:20pt\">a</span>b</p>\n"},
        {"shading off",
         {Shading(1), Text(u"a"), Shading(0), Text(u"b")},
         "<p><span style=\"background-color:#f2f2f2\">a</span>b</p>\n"},
    };
    // The span stands outside the attribute elements, which nest as i, b, u, s whatever order the
    // bits were switched on. The colour's low byte is red: 0x0000FF becomes #ff0000. Black and the
    // default size write no style, so a run with neither change nor attribute has no span.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Body(Html(Document(row.text), nullptr, "doc.oa2", true, shadings)), row.body);
    }
}

TEST(HtmlWriterTest, ADocumentCutShortSaysSo)
{
    const std::string whole = Html(Document({Text(u"a"), kEnd}));
    const std::string cut = Html(Document({Text(u"a"), kEnd}), nullptr, "doc.oa2", false);
    EXPECT_FALSE(Holds(whole, "class=\"incomplete\""));
    // The note comes after the text that could be read, inside main, so nothing already written is
    // lost.
    EXPECT_TRUE(Holds(Body(cut), "<p>a</p>\n<p class=\"incomplete\" role=\"note\">"));
    EXPECT_TRUE(Holds(cut, "</html>\n")) << "still a whole page";
}

} // namespace
} // namespace oa2::clitest
