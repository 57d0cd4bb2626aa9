// A document model as pandoc's JSON.
#include "output/PandocWriter.h"

#include "output/DocumentInfo.h"
#include "output/JsonText.h"
#include "output/Rendering.h"

#include <cstdlib>

#ifndef OA2_PANDOC_API_VERSION
#define OA2_PANDOC_API_VERSION "1.22.2.1"
#endif

namespace oa2::host {

namespace {

std::string Element(const char *type, const std::string &content)
{
    return std::string("{\"t\":\"") + type + "\",\"c\":" + content + "}";
}

// Words as Str, the spaces and tabs between them as one Space, as pandoc's
// readers give them.
std::string Words(const std::string &text)
{
    std::string out;
    std::string word;
    bool space = false;
    auto add = [&out](const std::string &element) { out += (out.empty() ? "" : ",") + element; };
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            space = true;
            continue;
        }
        if (space) {
            if (!word.empty())
                add(Element("Str", JsonString(word)));
            add("{\"t\":\"Space\"}");
            word.clear();
            space = false;
        }
        word += c;
    }
    if (!word.empty())
        add(Element("Str", JsonString(word)));
    if (space)
        add("{\"t\":\"Space\"}");
    return out;
}

std::string RunInlines(const DocumentModel &model, const Run &run)
{
    if (run.kind == RunKind::LineBreak)
        return "{\"t\":\"LineBreak\"}";
    std::string inlines = Words(run.text);
    for (auto look = std::rbegin(kAttributeLooks); look != std::rend(kAttributeLooks); ++look)
        if (run.style.attributes & look->bit)
            inlines = Element(look->pandocElement, "[" + inlines + "]");
    const std::string css = RunCss(model, run.style);
    if (!css.empty())
        inlines = Element("Span", "[[\"\",[],[[\"style\"," + JsonString(css) + "]]],[" + inlines + "]]");
    return inlines;
}

std::string Block(const DocumentModel &model, const Paragraph &paragraph)
{
    std::string inlines;
    for (const Run &run : paragraph.runs) {
        const std::string one = RunInlines(model, run);
        if (!one.empty())
            inlines += (inlines.empty() ? "" : ",") + one;
    }
    return Element("Para", "[" + inlines + "]");
}

std::string MetaInlines(const std::string &text)
{
    return Element("MetaInlines", "[" + Words(text) + "]");
}

std::string MetaString(const std::string &text)
{
    return Element("MetaString", JsonString(text));
}

// The page for LaTeX's geometry package.
std::string Geometry(const PageLayoutFields &page)
{
    const PageBox box = PageBoxOf(page);
    const std::string settings[] = {
        "paperwidth=" + CssMillimetres(box.width), "paperheight=" + CssMillimetres(box.height),
        "top=" + CssMillimetres(box.top),          "bottom=" + CssMillimetres(box.bottom),
        "left=" + CssMillimetres(box.left),        "right=" + CssMillimetres(box.right),
    };
    std::string list;
    for (const std::string &setting : settings)
        list += (list.empty() ? "" : ",") + MetaString(setting);
    return Element("MetaList", "[" + list + "]");
}

std::string Meta(const DocumentModel &model)
{
    std::string meta;
    auto add = [&meta](const char *key, const std::string &value) {
        meta += std::string(meta.empty() ? "" : ",") + "\"" + key + "\":" + value;
    };
    // pandoc sorts the keys of its own output; so do we, for one order.
    const auto text = [&model](int slot) -> const std::string * {
        const auto &value = model.summary[slot - 1];
        return value && !value->empty() ? &*value : nullptr;
    };
    if (const std::string *creator = text(3))
        add("author", Element("MetaList", "[" + MetaInlines(*creator) + "]"));
    if (const std::string *description = text(2))
        add("description", MetaInlines(*description));
    if (model.page)
        add("geometry", Geometry(*model.page));
    add("lang", MetaString("ja"));
    if (const std::string *title = text(1))
        add("title", MetaInlines(*title));
    return "{" + meta + "}";
}

} // namespace

std::vector<int> DefaultPandocApiVersion()
{
    std::vector<int> version;
    ParsePandocApiVersion(OA2_PANDOC_API_VERSION, version);
    return version;
}

bool ParsePandocApiVersion(const std::string &text, std::vector<int> &version)
{
    std::vector<int> numbers;
    std::size_t at = 0;
    for (;;) {
        std::size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        if (end == at || end - at > 4)
            return false;
        numbers.push_back(std::atoi(text.substr(at, end - at).c_str()));
        if (end == text.size())
            break;
        if (text[end] != '.' && text[end] != ',')
            return false;
        at = end + 1;
    }
    if (numbers.size() < 2 || numbers.size() > 4)
        return false;
    version = std::move(numbers);
    return true;
}

std::string RenderPandoc(const DocumentModel &model, const std::vector<int> &apiVersion)
{
    std::string version;
    for (int number : apiVersion)
        version += (version.empty() ? "" : ",") + std::to_string(number);
    std::string blocks;
    for (const Paragraph &paragraph : model.paragraphs)
        blocks += (blocks.empty() ? "" : ",") + Block(model, paragraph);
    return "{\"pandoc-api-version\":[" + version + "],\"meta\":" + Meta(model) + ",\"blocks\":[" + blocks +
           "]}\n";
}

} // namespace oa2::host
