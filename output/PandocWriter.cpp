// SPDX-License-Identifier: Apache-2.0
// A document as pandoc's JSON, a paragraph at a time.
#include "output/PandocWriter.h"

#include "output/DocumentInfo.h"
#include "output/InfoJson.h"
#include "output/JsonStream.h"
#include "output/Rendering.h"

#include <cstdlib>

#ifndef OA2_PANDOC_API_VERSION
#define OA2_PANDOC_API_VERSION "1.22.2.1"
#endif

namespace oa2::host {

namespace {

// Opens {"t": type, "c": ...}; the caller writes the content and closes it.
JsonStream &Open(JsonStream &json, const char *type)
{
    return json.BeginObject().Key("t").String(type).Key("c");
}

// An element without content, {"t": type}.
void Bare(JsonStream &json, const char *type)
{
    json.BeginObject().Key("t").String(type).EndObject();
}

void WriteWords(JsonStream &json, const std::string &text)
{
    PandocWords words(json);
    words.Add(text);
    words.End();
}

// What wraps a run's words: outermost a Span with its CSS, then one element
// for each attribute. A line break is an element of its own.
void OpenInlines(JsonStream &json, const std::string &css, const Run &run)
{
    if (run.kind == RunKind::LineBreak) {
        Bare(json, "LineBreak");
        return;
    }
    // {"t":"Span","c":[["",[],[["style",css]]],[...]]}: no identifier, no
    // classes, one style attribute, then the inlines.
    if (!css.empty())
        Open(json, "Span")
            .BeginArray()
            .BeginArray()
            .String("")
            .BeginArray()
            .EndArray()
            .BeginArray()
            .BeginArray()
            .String("style")
            .String(css)
            .EndArray()
            .EndArray()
            .EndArray()
            .BeginArray();
    for (const AttributeLook &look : kAttributeLooks)
        if (run.style.attributes & look.bit)
            Open(json, look.pandocElement).BeginArray();
}

void CloseInlines(JsonStream &json, bool css, const Run &run)
{
    if (run.kind == RunKind::LineBreak)
        return;
    for (const AttributeLook &look : kAttributeLooks)
        if (run.style.attributes & look.bit)
            json.EndArray().EndObject();
    if (css)
        json.EndArray().EndArray().EndObject();
}

void WriteMetaInlines(JsonStream &json, const std::string &text)
{
    Open(json, "MetaInlines").BeginArray();
    WriteWords(json, text);
    json.EndArray().EndObject();
}

// The page for LaTeX's geometry package.
void WriteGeometry(JsonStream &json, const PageLayoutFields &page)
{
    const PageBox box = PageBoxOf(page);
    const std::string settings[] = {
        "paperwidth=" + CssMillimetres(box.width), "paperheight=" + CssMillimetres(box.height),
        "top=" + CssMillimetres(box.top),          "bottom=" + CssMillimetres(box.bottom),
        "left=" + CssMillimetres(box.left),        "right=" + CssMillimetres(box.right),
    };
    Open(json, "MetaList").BeginArray();
    for (const std::string &setting : settings)
        Open(json, "MetaString").String(setting).EndObject();
    json.EndArray().EndObject();
}

void WriteMeta(JsonStream &json, const DocumentModel &model)
{
    // pandoc sorts the keys of its own output; so do we, for one order.
    const auto text = [&model](int slot) -> const std::string * {
        const auto &value = model.summary[slot - 1];
        return value && !value->empty() ? &*value : nullptr;
    };
    json.BeginObject();
    if (const std::string *creator = text(3)) {
        Open(json.Key("author"), "MetaList").BeginArray();
        WriteMetaInlines(json, *creator);
        json.EndArray().EndObject();
    }
    if (const std::string *description = text(2))
        WriteMetaInlines(json.Key("description"), *description);
    if (model.page)
        WriteGeometry(json.Key("geometry"), *model.page);
    Open(json.Key("lang"), "MetaString").String("ja").EndObject();
    if (const std::string *title = text(1))
        WriteMetaInlines(json.Key("title"), *title);
    json.EndObject();
}

} // namespace

void PandocWords::Add(std::string_view text)
{
    // The fixed pieces go out whole: a large document has a Str and a Space
    // for every few characters.
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == ' ' || text[at] == '\t') {
            if (inWord_)
                json_.VerbatimMore("\"}");
            inWord_ = false;
            space_ = true;
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t')
            ++end;
        if (space_)
            json_.Verbatim(R"({"t":"Space"})");
        space_ = false;
        if (!inWord_)
            json_.Verbatim(R"({"t":"Str","c":")");
        inWord_ = true;
        json_.TextPiece(text.substr(at, end - at));
        at = end;
    }
}

void PandocWords::End()
{
    if (inWord_)
        json_.VerbatimMore("\"}");
    if (space_)
        json_.Verbatim(R"({"t":"Space"})");
    inWord_ = space_ = false;
}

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

void PandocWriter::WriteHead(const DocumentModel &head)
{
    json_.BeginObject().Key("pandoc-api-version").BeginArray();
    for (int number : apiVersion_)
        json_.Integer(number);
    json_.EndArray().Key("meta");
    WriteMeta(json_, head);
    json_.Key("blocks").BeginArray();
}

void PandocWriter::OpenParagraph()
{
    Open(json_, "Para").BeginArray();
}

void PandocWriter::BeginRun(const Run &run)
{
    const std::string css = RunCss(run.style, Head().defaultFontSize, ShadingOf(run.style));
    spanned_ = !css.empty();
    OpenInlines(json_, css, run);
}

void PandocWriter::RunText(const std::string &text)
{
    words_.Add(text);
}

void PandocWriter::EndRun(const Run &run)
{
    words_.End();
    CloseInlines(json_, spanned_, run);
}

void PandocWriter::CloseParagraph(bool, bool)
{
    json_.EndArray().EndObject();
}

bool PandocWriter::WriteTail(bool complete)
{
    // A document cut short by damage ends in a note that says where, in a
    // Div of class oa2-damage that carries the kind and the offset, as the
    // HTML ends in one; pandoc's tree has no place for "incomplete" alone.
    if (!complete && DamageFound()) {
        const Damage &damage = *DamageFound();
        Open(json_, "Div")
            .BeginArray()
            .BeginArray()
            .String("")
            .BeginArray()
            .String("oa2-damage")
            .EndArray()
            .BeginArray()
            .BeginArray()
            .String("kind")
            .String(DamageKindKey(damage.kind))
            .EndArray()
            .BeginArray()
            .String("offset")
            .String(std::to_string(damage.offset))
            .EndArray()
            .EndArray()
            .EndArray()
            .BeginArray();
        Open(json_, "Para").BeginArray();
        WriteWords(json_,
                   "The document stops here: the rest of it could not be read. It is damaged: " + damage.words + ".");
        json_.EndArray().EndObject().EndArray().EndArray().EndObject();
    }
    return json_.EndArray().EndObject().Finish();
}

} // namespace oa2::host
