// A document model, or its tokens, as JSON.
#include "output/JsonWriter.h"

#include <oa2/tokens.h>

#include "output/DocumentInfo.h"
#include "output/InfoJson.h"
#include "output/JsonStream.h"
#include "output/Rendering.h"

#include <utility>

namespace oa2::host {

namespace {

using Shape = JsonStream::Shape;

void WritePage(JsonStream &json, const DocumentModel &model)
{
    if (!model.page) {
        json.Null();
        return;
    }
    const PageLayoutFields &page = *model.page;
    const PageBox box = PageBoxOf(page);
    json.BeginObject(Shape::Lines);
    WritePaperMembers(json, page, "paper");
    WritePositions(json.Key("positions"), page);
    json.Key("margins").BeginObject();
    const std::pair<const char *, double> margins[] = {
        {"top", box.top}, {"right", box.right}, {"bottom", box.bottom}, {"left", box.left}};
    for (const auto &[side, twips] : margins)
        WriteLength(json.Key(side), twips);
    json.EndObject().EndObject();
}

void WriteShading(JsonStream &json, uint32_t reference, const ShadingRecord *record)
{
    json.BeginObject().Key("reference").Integer(reference);
    if (record)
        json.Key("pattern")
            .Integer(record->pattern)
            .Key("level")
            .Integer(record->level)
            .Key("foreground")
            .String(CssColour(record->foreground))
            .Key("background")
            .String(CssColour(record->background));
    json.EndObject();
}

void WriteRun(JsonStream &json, const DocumentModel &model, const Run &run)
{
    json.BeginObject();
    if (run.kind == RunKind::LineBreak) {
        json.Key("type").String("lineBreak").EndObject();
        return;
    }
    json.Key("type").String("text").Key("text").String(run.text).Key("attributes").BeginArray();
    for (uint32_t bit : {AttributeBit1, AttributeBit2, AttributeBit4, AttributeBit8})
        if (run.style.attributes & bit)
            json.Integer(bit);
    json.EndArray().Key("colour");
    if (run.style.colour)
        json.String(CssColour(*run.style.colour));
    else
        json.Null();
    json.Key("fontSize").IntegerOrNull(run.style.fontSize).Key("shading");
    if (run.style.shading)
        WriteShading(json, run.style.shading, model.ShadingOf(run.style));
    else
        json.Null();
    json.EndObject();
}

// The members every output begins with, and the summary texts.
void WriteHead(JsonStream &json, const DocumentModel &model, const char *format)
{
    json.BeginObject(Shape::Lines)
        .Key("format")
        .String(format)
        .Key("version")
        .Integer(kJsonVersion)
        .Key("file")
        .String(model.name)
        .Key("layout")
        .String(LayoutName(model.layout))
        .Key("mimeType")
        .StringOrNull(MimeTypeOf(model.layout))
        .Key("complete")
        .Bool(model.complete);
}

void WriteInfo(JsonStream &json, const DocumentModel &model)
{
    json.Key("info").BeginObject(Shape::Lines);
    WriteSummaryMembers(json, model.summary);
    json.EndObject();
}

void WriteToken(JsonStream &json, const Token &token)
{
    json.BeginObject()
        .Key("offset")
        .Integer(token.offset)
        .Key("opcode")
        .Integer(uint32_t(token.opcode))
        .Key("name")
        .String(OpcodeName(token.opcode))
        .Key("size")
        .Integer(token.size);
    switch (token.opcode) {
    case Opcode::TextRun: json.Key("text").String(token.text); break;
    case Opcode::CharAttribute:
        json.Key("value")
            .Integer(token.value)
            .Key("bit")
            .Integer(token.value & kAttributeBits)
            .Key("on")
            .Bool((token.value & OA2_ATTRIBUTE_ON) != 0);
        break;
    case Opcode::TextColour: json.Key("value").Integer(token.value).Key("colour").String(CssColour(token.value)); break;
    case Opcode::PageLayout:
        json.Key("width")
            .Integer(token.page.width)
            .Key("height")
            .Integer(token.page.height)
            .Key("position1")
            .Integer(token.page.position1)
            .Key("position2")
            .Integer(token.page.position2)
            .Key("position3")
            .Integer(token.page.position3);
        break;
    case Opcode::FontSize:
    case Opcode::SetupFlag:
    case Opcode::Shading:
    case Opcode::CharacterSet: json.Key("value").Integer(token.value); break;
    case Opcode::ParagraphStart:
    case Opcode::LineBreak:
    case Opcode::ParagraphEnd: break;
    }
    json.EndObject();
}

} // namespace

bool WriteJsonModel(const DocumentModel &model, ByteSink &sink)
{
    JsonStream json(sink);
    WriteHead(json, model, kJsonModelFormat);
    json.Key("characterSet")
        .IntegerOrNull(model.characterSet)
        .Key("setupFlag")
        .IntegerOrNull(model.setupFlag)
        .Key("defaultFontSize")
        .IntegerOrNull(model.defaultFontSize)
        .Key("page");
    WritePage(json, model);
    WriteInfo(json, model);
    json.Key("paragraphs").BeginArray(Shape::Lines);
    for (const Paragraph &paragraph : model.paragraphs) {
        json.BeginObject().Key("runs").BeginArray();
        for (const Run &run : paragraph.runs)
            WriteRun(json, model, run);
        json.EndArray().EndObject();
    }
    return json.EndArray().EndObject().Finish();
}

bool WriteJsonTokens(const DocumentModel &model, const std::vector<Token> &tokens, ByteSink &sink)
{
    JsonStream json(sink);
    WriteHead(json, model, kJsonTokensFormat);
    WriteInfo(json, model);
    json.Key("shadings").BeginArray(Shape::Lines);
    for (std::size_t i = 0; i < model.shadings.size(); ++i)
        WriteShading(json, uint32_t(i + 1), &model.shadings[i]);
    json.EndArray().Key("tokens").BeginArray(Shape::Lines);
    for (const Token &token : tokens)
        WriteToken(json, token);
    return json.EndArray().EndObject().Finish();
}

bool JsonWriter::Token(const oa2::host::Token &token)
{
    if (content_ == Content::Tokens)
        tokens_.push_back(token);
    return ModelWriter::Token(token);
}

bool JsonWriter::Write(const DocumentModel &model, ByteSink &sink)
{
    return content_ == Content::Tokens ? WriteJsonTokens(model, tokens_, sink) : WriteJsonModel(model, sink);
}

} // namespace oa2::host
