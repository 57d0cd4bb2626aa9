// SPDX-License-Identifier: Apache-2.0
// A document as an HTML page, a paragraph at a time.
#include "output/HtmlWriter.h"

#include "output/DocumentInfo.h"
#include "output/Rendering.h"

#include <cstdint>
#include <cstring>

namespace oa2::host {

namespace {

// The screen around the page box.
constexpr const char *kScreenStyle =
    "html { background: #e6e6e6; }\n"
    "body { margin: 0; padding: 24px 0; }\n"
    ".page { box-sizing: border-box; margin: 0 auto; background: #fff;\n"
    "  box-shadow: 0 1px 4px rgba(0, 0, 0, 0.35); font-family: serif; line-height: 1.5;\n"
    "  overflow-wrap: break-word; }\n"
    ".page p { margin: 0; }\n"
    ".incomplete { margin-top: 1em; color: #a00; font-family: sans-serif; font-style: italic; }\n";

// Last, so that it outranks the page box of the screen: on paper the @page
// margins take the place of the box.
constexpr const char *kPrintStyle =
    "@media print {\n"
    "  html { background: none; }\n"
    "  body { padding: 0; }\n"
    "  .page { width: auto; min-height: 0; padding: 0; box-shadow: none; }\n"
    "}\n";

// The character reference of c, or null for a byte that stands for itself.
const char *EscapeOf(char c)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
    }
}

void AppendEscaped(std::string &out, const std::string &utf8)
{
    for (char c : utf8) {
        if (const char *escape = EscapeOf(c))
            out += escape;
        else
            out += c;
    }
}

std::string Meta(const char *name, const std::string &content)
{
    return std::string("<meta name=\"") + name + "\" content=\"" + EscapeHtml(content) + "\">\n";
}

// The title: the first summary slot, else the file's own name.
std::string TitleOf(const DocumentModel &model)
{
    if (model.summary[0] && !model.summary[0]->empty())
        return *model.summary[0];
    const std::size_t slash = model.name.find_last_of('/');
    const std::string base = slash == std::string::npos ? model.name : model.name.substr(slash + 1);
    return base.empty() || base == "-" ? "OASYS document" : base;
}

std::string Margins(const PageBox &box)
{
    return CssMillimetres(box.top) + " " + CssMillimetres(box.right) + " " + CssMillimetres(box.bottom) + " " +
           CssMillimetres(box.left);
}

std::string PageStyle(const DocumentModel &model)
{
    // Runs in this colour carry none of their own (RunCss).
    std::string css = ".page { color: " + CssColour(kPageTextColour) + "; }\n";
    if (model.page) {
        const PageBox box = PageBoxOf(*model.page);
        // In millimetres, as the reader gives the page: A4 prints as A4.
        css += "@page { size: " + CssMillimetres(box.width) + " " + CssMillimetres(box.height) +
               "; margin: " + Margins(box) + "; }\n";
        css += ".page { width: " + CssMillimetres(box.width) + "; min-height: " + CssMillimetres(box.height) +
               "; padding: " + Margins(box) + "; }\n";
    } else {
        css += ".page { max-width: 48em; padding: 2em; }\n";
    }
    if (model.defaultFontSize)
        css += ".page { font-size: " + std::to_string(*model.defaultFontSize) + "pt; }\n";
    return css;
}

// What goes before a run's text and after it; a line break is all before.
void AppendRunOpening(std::string &out, const std::string &css, const Run &run)
{
    if (run.kind == RunKind::LineBreak) {
        out += "<br>";
        return;
    }
    if (!css.empty())
        out += "<span style=\"" + EscapeHtml(css) + "\">";
    for (const AttributeLook &look : kAttributeLooks)
        if (run.style.attributes & look.bit)
            out += std::string("<") + look.htmlElement + ">";
}

void AppendRunClosing(std::string &out, bool css, const Run &run)
{
    if (run.kind == RunKind::LineBreak)
        return;
    for (auto look = std::rbegin(kAttributeLooks); look != std::rend(kAttributeLooks); ++look)
        if (run.style.attributes & look->bit)
            out += std::string("</") + look->htmlElement + ">";
    if (css)
        out += "</span>";
}

} // namespace

std::string EscapeHtml(const std::string &utf8)
{
    std::string out;
    out.reserve(utf8.size());
    AppendEscaped(out, utf8);
    return out;
}

void HtmlWriter::WriteHead(const DocumentModel &model)
{
    std::string out = "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<title>" + EscapeHtml(TitleOf(model)) + "</title>\n";
    if (model.summary[1] && !model.summary[1]->empty())
        out += Meta("description", *model.summary[1]);
    if (model.summary[2] && !model.summary[2]->empty())
        out += Meta("author", *model.summary[2]);
    for (const SummaryField &field : kSummaryFields)
        if (const auto &text = model.summary[field.slot - 1])
            out += Meta(field.oasysName, *text);
    out += Meta("generator", "oa2");
    out += "<style>\n" + std::string(kScreenStyle) + PageStyle(model) + kPrintStyle + "</style>\n</head>\n<body>\n";

    out += "<main class=\"page\"";
    if (model.page)
        out += " data-paper=\"" + EscapeHtml(PaperName(model.page->width, model.page->height)) +
               "\" data-orientation=\"" + Orientation(model.page->width, model.page->height) + "\"";
    out += ">\n";
    Sink().Write(out);
}

void HtmlWriter::BeginRun(const Run &run)
{
    const std::string css = RunCss(run.style, Head().defaultFontSize, ShadingOf(run.style));
    spanned_ = !css.empty();
    out_.clear();
    AppendRunOpening(out_, css, run);
    Sink().Write(out_);
}

void HtmlWriter::RunText(const std::string &text)
{
    // The text between the characters to escape goes to the sink whole.
    // Every character to escape lies below '?', so eight bytes at a time
    // that are all above it (as the bytes of Japanese text are) pass at once.
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighs = 0x8080808080808080u;
    std::size_t from = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (at + 8 <= text.size()) {
            uint64_t word;
            std::memcpy(&word, text.data() + at, 8);
            // A high bit for each byte below '?' (a byte of 0x80 or more
            // never sets one).
            if (((word - kOnes * '?') & ~word & kHighs) == 0) {
                at += 8;
                continue;
            }
        }
        const char *escape = EscapeOf(text[at]);
        if (escape) {
            Sink().Write(text.data() + from, at - from);
            Sink().Write(escape, std::strlen(escape));
            from = at + 1;
        }
        ++at;
    }
    Sink().Write(text.data() + from, text.size() - from);
}

void HtmlWriter::EndRun(const Run &run)
{
    out_.clear();
    AppendRunClosing(out_, spanned_, run);
    Sink().Write(out_);
}

void HtmlWriter::CloseParagraph(bool empty, bool endsWithBreak)
{
    // An empty paragraph keeps its line, and so does a break at the end.
    Sink().Write(empty || endsWithBreak ? "<br></p>\n" : "</p>\n");
}

bool HtmlWriter::WriteTail(bool complete)
{
    std::string out;
    if (!complete) {
        out += "<p class=\"incomplete\" role=\"note\">The document stops here: the rest of it could not be read.";
        if (DamageFound())
            out += " It is damaged: " + EscapeHtml(DamageFound()->words) + ".";
        out += "</p>\n";
    }
    out += "</main>\n</body>\n</html>\n";
    return Sink().Write(out);
}

} // namespace oa2::host
