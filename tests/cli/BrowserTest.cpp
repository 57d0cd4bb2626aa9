// SPDX-License-Identifier: Apache-2.0
// The HTML of two samples in headless Chromium, as a person sees it: the
// text laid out, the colour, weight, slant, lines, size and background a run
// is drawn with, a page box of the document's paper size on screen, and the
// paper size and text of the printed page. A screenshot of each is kept in
// the build folder (OA2_BROWSER_DIR) for a look.
//
// Chromium is taken from $OA2_CHROMIUM, else from PATH (Debian's chromium);
// pdfinfo and pdftotext come from poppler-utils.
#include "tests/cli/ToolTest.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace oa2::clitest {
namespace {

// Written into a copy of the page, it lays out what it finds into a <pre>
// that --dump-dom prints: the page box, the title, the visible text, and
// for each innermost element with text how it is drawn. Decoration and
// background are not inherited, so they are taken from the nearest element
// that has them.
const char *const kProbe = R"(<script>
(function () {
  var lines = [];
  var main = document.querySelector('main.page');
  var box = main.getBoundingClientRect();
  lines.push(['page', box.width, box.height].join('\t'));
  lines.push(['title', document.title].join('\t'));
  lines.push(['text', main.innerText.replace(/\n+/g, '|')].join('\t'));
  var all = main.querySelectorAll('p *');
  for (var i = 0; i < all.length; i++) {
    var e = all[i];
    if (e.children.length || !e.textContent) continue;
    var s = getComputedStyle(e), lines_ = [], background = 'none';
    for (var up = e; up !== main; up = up.parentElement) {
      var u = getComputedStyle(up);
      if (u.textDecorationLine !== 'none') lines_.push(u.textDecorationLine);
      if (background === 'none' && u.backgroundColor !== 'rgba(0, 0, 0, 0)') background = u.backgroundColor;
    }
    lines.push(['run', e.textContent, s.color, s.fontWeight, s.fontStyle, lines_.sort().join(' ') || 'none',
                s.fontSize, background].join('\t'));
  }
  var pre = document.createElement('pre');
  pre.id = 'oa2-probe';
  pre.textContent = lines.join('\n');
  document.body.appendChild(pre);
})();
</script>
)";

struct Drawn {
    std::string colour, weight, style, decoration, size, background;
};

struct Probe {
    double width = 0, height = 0;
    std::string title;
    std::string text; // the page's visible text, its lines joined by one "|"
    std::map<std::string, Drawn> runs;
};

std::string Unescape(std::string text)
{
    const std::pair<const char *, const char *> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto &[entity, character] : entities)
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::strlen(entity), character);
    return text;
}

std::vector<std::string> Fields(const std::string &line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    return fields;
}

Probe ReadProbe(const std::string &dom)
{
    Probe probe;
    const std::string open = "<pre id=\"oa2-probe\">";
    const std::size_t start = dom.find(open);
    if (start == std::string::npos)
        return probe;
    std::istringstream in(Unescape(dom.substr(start + open.size(), dom.find("</pre>", start) - start - open.size())));
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() == 3 && f[0] == "page") {
            probe.width = std::atof(f[1].c_str());
            probe.height = std::atof(f[2].c_str());
        } else if (f.size() == 2 && f[0] == "title") {
            probe.title = f[1];
        } else if (f.size() == 2 && f[0] == "text") {
            probe.text = f[1];
        } else if (f.size() == 8 && f[0] == "run") {
            probe.runs[f[1]] = {f[2], f[3], f[4], f[5], f[6], f[7]};
        }
    }
    return probe;
}

class Chromium {
public:
    Chromium() : path_(FindProgram("chromium", "OA2_CHROMIUM")) {}
    const std::string &Path() const { return path_; }

    // One headless run on a fresh profile, which is removed afterwards.
    ToolResult Run(const std::vector<std::string> &args) const
    {
        TestFolder profile;
        std::vector<std::string> all = {"--headless",
                                        "--disable-gpu",
                                        "--disable-quic",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--disable-dev-shm-usage",
                                        "--hide-scrollbars",
                                        "--user-data-dir=" + profile.Path()};
        // Its sandbox refuses to start as root.
        if (::geteuid() == 0)
            all.push_back("--no-sandbox");
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram(path_, all);
    }

private:
    std::string path_;
};

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Big-endian 32 bits at data[at].
uint32_t Be32(const std::string &data, std::size_t at)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(data[at + i]);
    return value;
}

// "Page size:       599.04 x 846 pts" of pdfinfo.
bool PdfPageSize(const std::string &info, double &width, double &height)
{
    const std::size_t at = info.find("Page size:");
    return at != std::string::npos && std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &width, &height) == 2;
}

struct Expected {
    const char *sample;
    double widthPx, heightPx; // the page box: the paper's millimetres at 96 / 25.4 px each
    const char *title;
    std::vector<std::string> text; // parts of the visible text, in order
    std::map<std::string, Drawn> runs;
};

TEST(BrowserTest, TheSamplesAsAPersonSeesThem)
{
    const Chromium chromium;
    OA2_NEED_PROGRAM(!chromium.Path().empty(), "no chromium: install Debian's chromium, or set OA2_CHROMIUM");
    const std::string pdfinfo = FindProgram("pdfinfo");
    const std::string pdftotext = FindProgram("pdftotext");
    OA2_NEED_PROGRAM(!pdfinfo.empty() && !pdftotext.empty(), "no pdfinfo or pdftotext: install poppler-utils");
    const std::string folder = OA2_BROWSER_DIR;
    std::filesystem::create_directories(folder);

    const Expected rows[] = {
        {"sample",
         793.7,  // 210 mm
         1122.5, // 297 mm
         "見本文書　文字と書式",
         {"見本文書|ひらがな：", "漢字：日本語の文章を書きます。|行を改めて、二行目です。",
          "属性：属性一、属性二、属性三、属性四", "色：赤緑青黄、橙黒", "以上。"},
         {{"見本文書", {"rgb(0, 0, 0)", "700", "normal", "none", "21.3333px", "none"}},
          {"属性一", {"rgb(0, 0, 0)", "400", "italic", "none", "13.3333px", "none"}},
          {"属性二", {"rgb(0, 0, 0)", "400", "normal", "underline", "13.3333px", "none"}},
          {"属性三", {"rgb(0, 0, 0)", "400", "normal", "line-through", "13.3333px", "none"}},
          {"属性四", {"rgb(0, 0, 0)", "700", "normal", "none", "13.3333px", "none"}},
          {"赤", {"rgb(255, 0, 0)", "400", "normal", "none", "13.3333px", "none"}},
          {"橙", {"rgb(255, 128, 0)", "400", "normal", "none", "13.3333px", "none"}},
          {"大きな字", {"rgb(0, 0, 0)", "400", "normal", "none", "32px", "none"}},
          {"網掛けの文字", {"rgb(0, 0, 0)", "400", "normal", "none", "13.3333px", "rgb(242, 242, 242)"}},
          {"反転の網掛け", {"rgb(0, 0, 0)", "400", "normal", "none", "13.3333px", "rgb(255, 13, 13)"}}}},
        {"features",
         1587.4, // 420 mm
         1122.5,
         "機能見本 <A3横> & \"書式\"",
         {"状態は段落を越えて続きます：下線と赤はここから|次の段落でも下線と赤のまま",
          "エスケープ：<p>&amp; \"引用\" 'アポ' </main>", "制御文字：\uFFFD鐘\uFFFD[31m 終わり"},
         {{"次の段落でも下線と赤のまま", {"rgb(255, 0, 0)", "400", "normal", "underline", "14.6667px", "none"}},
          {"、下線だけ終わり", {"rgb(255, 0, 0)", "400", "normal", "none", "14.6667px", "none"}},
          {"四つの属性を重ねる", {"rgb(0, 0, 0)", "700", "italic", "line-through underline", "14.6667px", "none"}},
          {"次の段落まで網掛け", {"rgb(0, 0, 0)", "400", "normal", "none", "14.6667px", "rgb(204, 204, 255)"}}}},
    };
    for (const Expected &row : rows) {
        SCOPED_TRACE(row.sample);
        const std::string page = folder + "/" + row.sample + ".html";
        const std::string probed = folder + "/" + row.sample + "-probe.html";
        const std::string screenshot = folder + "/" + row.sample + ".png";
        const std::string pdf = folder + "/" + row.sample + ".pdf";
        ASSERT_EQ(RunTool({"html", "-o", page, Sample(std::string(row.sample) + ".oa2")}).status, 0);
        std::string html = ReadAll(page);
        html.insert(html.rfind("</body>"), kProbe);
        std::ofstream(probed, std::ios::binary) << html;

        const ToolResult dom = chromium.Run({"--dump-dom", "file://" + probed});
        ASSERT_EQ(dom.status, 0) << dom.err;
        const Probe probe = ReadProbe(dom.out);
        EXPECT_NEAR(probe.width, row.widthPx, 0.5) << "the page box is as wide as the paper";
        EXPECT_NEAR(probe.height, row.heightPx, 0.5) << "and as high";
        EXPECT_EQ(probe.title, row.title);
        std::size_t at = 0;
        for (const std::string &part : row.text) {
            const std::size_t found = probe.text.find(part, at);
            EXPECT_NE(found, std::string::npos) << part << "\nin: " << probe.text;
            at = found == std::string::npos ? at : found + part.size();
        }
        for (const auto &[text, drawn] : row.runs) {
            SCOPED_TRACE(text);
            const auto seen = probe.runs.find(text);
            ASSERT_NE(seen, probe.runs.end());
            EXPECT_EQ(seen->second.colour, drawn.colour);
            EXPECT_EQ(seen->second.weight, drawn.weight);
            EXPECT_EQ(seen->second.style, drawn.style);
            EXPECT_EQ(seen->second.decoration, drawn.decoration);
            EXPECT_EQ(seen->second.size, drawn.size);
            EXPECT_EQ(seen->second.background, drawn.background);
        }

        // The screenshot: a PNG of the window's size, kept for a look.
        std::filesystem::remove(screenshot);
        const ToolResult shot =
            chromium.Run({"--screenshot=" + screenshot, "--window-size=1700,1200", "file://" + page});
        ASSERT_EQ(shot.status, 0) << shot.err;
        const std::string png = ReadAll(screenshot);
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
        EXPECT_EQ(Be32(png, 16), 1700u);
        EXPECT_EQ(Be32(png, 20), 1200u);

        // Printed: one page of the paper size (1 px is 3/4 pt), holding the text.
        std::filesystem::remove(pdf);
        const ToolResult printed = chromium.Run({"--print-to-pdf=" + pdf, "--no-pdf-header-footer", "file://" + page});
        ASSERT_EQ(printed.status, 0) << printed.err;
        const ToolResult info = RunProgram(pdfinfo, {pdf});
        double width = 0, height = 0;
        ASSERT_TRUE(PdfPageSize(info.out, width, height)) << info.out << info.err;
        EXPECT_NEAR(width, row.widthPx * 0.75, row.widthPx * 0.75 * 0.01);
        EXPECT_NEAR(height, row.heightPx * 0.75, row.heightPx * 0.75 * 0.01);
        EXPECT_TRUE(Holds(info.out, "Pages:           1\n")) << info.out;
        const ToolResult text = RunProgram(pdftotext, {"-layout", pdf, "-"});
        EXPECT_TRUE(Holds(text.out, row.text.back())) << text.out;
        EXPECT_TRUE(Holds(text.out, row.runs.begin()->first)) << text.out;
    }
}

} // namespace
} // namespace oa2::clitest
