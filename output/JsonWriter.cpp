// A document model, or its tokens, as JSON.
#include "output/JsonWriter.h"

#include <oa2/tokens.h>

#include "output/DocumentInfo.h"
#include "output/JsonText.h"
#include "output/Rendering.h"

namespace oa2::host {

namespace {

// Writes the members of one object, each "key": value, in call order.
class Members {
public:
    explicit Members(std::string indent, bool multiline = true) : indent_(std::move(indent)), multiline_(multiline) {}
    Members &Add(const char *key, const std::string &value)
    {
        out_ += first_ ? (multiline_ ? "\n" + indent_ : "") : (multiline_ ? ",\n" + indent_ : ", ");
        out_ += JsonString(std::string(key)) + ": " + value;
        first_ = false;
        return *this;
    }
    // The closed object; closingIndent leads its "}" on a line of its own.
    std::string Close(const std::string &closingIndent = "") const
    {
        if (first_)
            return "{}";
        return "{" + out_ + (multiline_ ? "\n" + closingIndent : "") + "}";
    }

private:
    std::string indent_;
    bool multiline_;
    std::string out_;
    bool first_ = true;
};

std::string Number(uint64_t value)
{
    return std::to_string(value);
}

template <typename T> std::string Optional(const std::optional<T> &value)
{
    return value ? Number(*value) : "null";
}

std::string Length(double twips)
{
    return Members("", false).Add("twips", JsonNumber(twips)).Add("mm", JsonNumber(TwipsToMillimetres(twips))).Close();
}

std::string PageJson(const DocumentModel &model)
{
    if (!model.page)
        return "null";
    const PageLayoutFields &page = *model.page;
    const PageBox box = PageBoxOf(page);
    const std::string positions = "[" + Length(page.position1) + ", " + Length(page.position2) + ", " +
                                  Length(page.position3) + "]";
    const std::string margins = Members("", false)
                                    .Add("top", Length(box.top))
                                    .Add("right", Length(box.right))
                                    .Add("bottom", Length(box.bottom))
                                    .Add("left", Length(box.left))
                                    .Close();
    return Members("    ")
        .Add("paper", JsonString(PaperName(page.width, page.height)))
        .Add("orientation", JsonString(std::string(Orientation(page.width, page.height))))
        .Add("widthTwips", Number(page.width))
        .Add("heightTwips", Number(page.height))
        .Add("widthMm", JsonNumber(TwipsToMillimetres(page.width)))
        .Add("heightMm", JsonNumber(TwipsToMillimetres(page.height)))
        .Add("positions", positions)
        .Add("margins", margins)
        .Close("  ");
}

// The summary slots under their Dublin Core names, then their slot names.
std::string InfoJson(const DocumentModel &model)
{
    Members info("    ");
    for (bool slotNames : {false, true})
        for (const SummaryField &field : kSummaryFields)
            if (const auto &text = model.summary[field.slot - 1])
                info.Add(slotNames ? field.oasysName : field.dublinCore, JsonString(*text));
    return info.Close("  ");
}

std::string ShadingJson(uint32_t reference, const ShadingRecord *record)
{
    Members shading("", false);
    shading.Add("reference", Number(reference));
    if (record)
        shading.Add("pattern", std::to_string(record->pattern))
            .Add("level", std::to_string(record->level))
            .Add("foreground", JsonString(CssColour(record->foreground)))
            .Add("background", JsonString(CssColour(record->background)));
    return shading.Close();
}

std::string RunJson(const DocumentModel &model, const Run &run)
{
    Members out("", false);
    if (run.kind == RunKind::LineBreak)
        return out.Add("type", "\"lineBreak\"").Close();
    std::string attributes = "[";
    for (uint32_t bit : {AttributeBit1, AttributeBit2, AttributeBit4, AttributeBit8})
        if (run.style.attributes & bit)
            attributes += (attributes.size() > 1 ? ", " : "") + Number(bit);
    return out.Add("type", "\"text\"")
        .Add("text", JsonString(run.text))
        .Add("attributes", attributes + "]")
        .Add("colour", run.style.colour ? JsonString(CssColour(*run.style.colour)) : "null")
        .Add("fontSize", Optional(run.style.fontSize))
        .Add("shading", run.style.shading ? ShadingJson(run.style.shading, model.ShadingOf(run.style)) : "null")
        .Close();
}

std::string ParagraphsJson(const DocumentModel &model)
{
    if (model.paragraphs.empty())
        return "[]";
    std::string out = "[";
    for (std::size_t i = 0; i < model.paragraphs.size(); ++i) {
        std::string runs = "[";
        for (const Run &run : model.paragraphs[i].runs)
            runs += (runs.size() > 1 ? ", " : "") + RunJson(model, run);
        out += std::string(i ? "," : "") + "\n    " + Members("", false).Add("runs", runs + "]").Close();
    }
    return out + "\n  ]";
}

// The members every output begins with.
Members Head(const DocumentModel &model, const char *format)
{
    const char *mime = MimeTypeOf(model.layout);
    Members out("  ");
    out.Add("format", JsonString(std::string(format)))
        .Add("version", std::to_string(kJsonVersion))
        .Add("file", JsonString(model.name))
        .Add("layout", JsonString(std::string(LayoutName(model.layout))))
        .Add("mimeType", mime ? JsonString(std::string(mime)) : "null")
        .Add("complete", model.complete ? "true" : "false");
    return out;
}

std::string TokenJson(const Token &token)
{
    Members out("", false);
    out.Add("offset", Number(token.offset))
        .Add("opcode", Number(uint32_t(token.opcode)))
        .Add("name", JsonString(std::string(OpcodeName(token.opcode))))
        .Add("size", Number(token.size));
    switch (token.opcode) {
    case Opcode::TextRun:
        out.Add("text", JsonString(token.text));
        break;
    case Opcode::CharAttribute:
        out.Add("value", Number(token.value))
            .Add("bit", Number(token.value & kAttributeBits))
            .Add("on", (token.value & OA2_ATTRIBUTE_ON) ? "true" : "false");
        break;
    case Opcode::TextColour:
        out.Add("value", Number(token.value)).Add("colour", JsonString(CssColour(token.value)));
        break;
    case Opcode::PageLayout:
        out.Add("width", Number(token.page.width))
            .Add("height", Number(token.page.height))
            .Add("position1", Number(token.page.position1))
            .Add("position2", Number(token.page.position2))
            .Add("position3", std::to_string(token.page.position3));
        break;
    case Opcode::FontSize:
    case Opcode::SetupFlag:
    case Opcode::Shading:
    case Opcode::CharacterSet:
        out.Add("value", Number(token.value));
        break;
    case Opcode::ParagraphStart:
    case Opcode::LineBreak:
    case Opcode::ParagraphEnd:
        break;
    }
    return out.Close();
}

} // namespace

std::string RenderJsonModel(const DocumentModel &model)
{
    return Head(model, kJsonModelFormat)
               .Add("characterSet", Optional(model.characterSet))
               .Add("setupFlag", Optional(model.setupFlag))
               .Add("defaultFontSize", Optional(model.defaultFontSize))
               .Add("page", PageJson(model))
               .Add("info", InfoJson(model))
               .Add("paragraphs", ParagraphsJson(model))
               .Close() +
           "\n";
}

std::string RenderJsonTokens(const DocumentModel &model, const std::vector<Token> &tokens)
{
    std::string shadings = "[";
    for (std::size_t i = 0; i < model.shadings.size(); ++i)
        shadings += std::string(i ? "," : "") + "\n    " + ShadingJson(uint32_t(i + 1), &model.shadings[i]);
    shadings += model.shadings.empty() ? "]" : "\n  ]";
    std::string list = "[";
    for (std::size_t i = 0; i < tokens.size(); ++i)
        list += std::string(i ? "," : "") + "\n    " + TokenJson(tokens[i]);
    list += tokens.empty() ? "]" : "\n  ]";
    return Head(model, kJsonTokensFormat)
               .Add("info", InfoJson(model))
               .Add("shadings", shadings)
               .Add("tokens", list)
               .Close() +
           "\n";
}

bool JsonWriter::Token(const oa2::host::Token &token)
{
    if (content_ == Content::Tokens)
        tokens_.push_back(token);
    return ModelWriter::Token(token);
}

std::string JsonWriter::Render(const DocumentModel &model)
{
    return content_ == Content::Tokens ? RenderJsonTokens(model, tokens_) : RenderJsonModel(model);
}

} // namespace oa2::host
