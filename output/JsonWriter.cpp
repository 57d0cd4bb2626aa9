// A document model, or its tokens, as JSON, written as the tokens arrive.
#include "output/JsonWriter.h"

#include <oa2/tokens.h>

#include "output/DocumentInfo.h"
#include "output/InfoJson.h"
#include "output/JsonStream.h"
#include "output/ParagraphWriter.h"
#include "output/Rendering.h"

#include <cstdio>
#include <utility>

namespace oa2::host {

namespace {

using Shape = JsonStream::Shape;

// The caller has just written the "page" key, so exactly one value must follow on either path:
// null or the whole object.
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
    // Key returns the stream, so the key is written while the argument is evaluated, before the
    // function writes the value.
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
    // Without a record the object holds the reference alone, so a reader can still see which
    // shading was asked for.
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

// A run's members after its text, which the writer has given in pieces;
// a line break has none but its type.
void WriteRunRest(JsonStream &json, const ShadingRecord *shading, const Run &run)
{
    // BeginRun opened no string for a line break, so this path must leave before EndString and
    // close only the object.
    if (run.kind == RunKind::LineBreak) {
        json.Key("type").String("lineBreak").EndObject();
        return;
    }
    // Closes the text string that BeginRun opened and RunText filled.
    json.EndString().Key("attributes").BeginArray();
    // Each bit that is set becomes a number of its own in the array; a run with none gets [].
    for (uint32_t bit : {AttributeBit1, AttributeBit2, AttributeBit4, AttributeBit8})
        if (run.style.attributes & bit)
            json.Integer(bit);
    json.EndArray().Key("colour");
    if (run.style.colour)
        json.String(CssColour(*run.style.colour));
    else
        json.Null();
    json.Key("fontSize").IntegerOrNull(run.style.fontSize).Key("shading");
    // Reference 0 means no shading and gives null. Any other reference gives an object, even when
    // its record was not found.
    if (run.style.shading)
        WriteShading(json, run.style.shading, shading);
    else
        json.Null();
    json.EndObject();
}

// The members every output begins with; "complete" comes last.
void WriteOpening(JsonStream &json, const DocumentModel &model, const char *format)
{
    // The object is left open for the caller, which adds its own members and closes it at the end
    // of the document.
    json.BeginObject(Shape::Lines)
        .Key("format")
        .String(format)
        .Key("version")
        .Integer(kJsonVersion)
        .Key("file")
        .String(model.name)
        .Key("layout")
        .String(LayoutName(model.layout));
    WriteMimeType(json, model.layout, model.name);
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
    // There is no default case, so an opcode not listed here would be written with the four common
    // members alone.
    switch (token.opcode) {
    case Opcode::TextRun: json.Key("text").String(token.text); break;
    case Opcode::CharAttribute:
        // The raw value is kept beside the two parts taken from it: the attribute bits under the
        // mask, and the flag that tells whether they are switched on or off.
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

// The model: the head once the set-up is known, then each paragraph.
class ModelJson final : public ParagraphWriter {
public:
    explicit ModelJson(ByteSink &sink) : ParagraphWriter(sink), json_(sink) {}

protected:
    // Leaves the outer object and the "paragraphs" array open; WriteTail closes both, so the two
    // must change together.
    void WriteHead(const DocumentModel &model) override
    {
        WriteOpening(json_, model, kJsonModelFormat);
        json_.Key("characterSet")
            .IntegerOrNull(model.characterSet)
            .Key("setupFlag")
            .IntegerOrNull(model.setupFlag)
            .Key("defaultFontSize")
            .IntegerOrNull(model.defaultFontSize)
            .Key("page");
        WritePage(json_, model);
        WriteInfo(json_, model);
        json_.Key("paragraphs").BeginArray(Shape::Lines);
    }
    void OpenParagraph() override { json_.BeginObject().Key("runs").BeginArray(); }
    void BeginRun(const Run &run) override
    {
        json_.BeginObject();
        // The string stays open so that RunText can add the text piece by piece; EndRun closes it
        // through WriteRunRest.
        if (run.kind == RunKind::Text)
            json_.Key("type").String("text").Key("text").BeginString();
    }
    // TextPiece does not check its input: the text must already be well-formed UTF-8 with no
    // control character but tab.
    void RunText(const std::string &text) override { json_.TextPiece(text); }
    void EndRun(const Run &run) override { WriteRunRest(json_, ShadingOf(run.style), run); }
    void CloseParagraph(bool, bool) override { json_.EndArray().EndObject(); }
    bool WriteTail(bool complete) override
    {
        // The array closed here is "paragraphs". The "damage" member appears only when damage was
        // found.
        json_.EndArray().Key("complete").Bool(complete);
        if (DamageFound())
            WriteDamage(json_.Key("damage"), *DamageFound());
        return json_.EndObject().Finish();
    }

private:
    JsonStream json_;
};

// The shading records of the token list, which goes before them: the first
// ones in memory, the rest, of a document with very many, in a temporary
// file, so that memory does not grow with the document.
class RecordSpill {
public:
    static constexpr std::size_t kInMemory = 4096;

    RecordSpill() = default;
    // The object owns file_ and closes it in the destructor, so a copy would close the same file
    // twice.
    RecordSpill(const RecordSpill &) = delete;
    RecordSpill &operator=(const RecordSpill &) = delete;
    ~RecordSpill()
    {
        if (file_)
            std::fclose(file_);
    }

    void Add(uint32_t reference, const ShadingRecord &record)
    {
        const Entry entry{reference, record};
        // The first 4096 entries stay in memory and the next one opens the file. If that fails,
        // the entry goes to memory and the next Add tries again. Once the file is open every later
        // entry goes there, so memory always holds the earlier ones.
        if (memory_.size() < kInMemory || (!file_ && !(file_ = std::tmpfile())))
            memory_.push_back(entry);
        else if (std::fwrite(&entry, sizeof entry, 1, file_) != 1)
            failed_ = true;
    }

    // Calls write(reference, record) for each in order; false when the
    // temporary file failed.
    template <typename Write>
    bool Each(Write &&write)
    {
        // Memory first, then the file, which is the order of the Add calls.
        for (const Entry &entry : memory_)
            write(entry.reference, entry.record);
        if (!file_)
            return !failed_;
        // A stream must be flushed or repositioned between writing and reading. The flush also
        // brings out write errors that buffering held back, and an earlier failure skips both
        // calls.
        failed_ = failed_ || std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0;
        Entry entry;
        while (!failed_ && std::fread(&entry, sizeof entry, 1, file_) == 1)
            write(entry.reference, entry.record);
        // fread stops alike at the end and on an error; ferror tells them apart. Entries read
        // before an error have already been passed to write.
        return !failed_ && !std::ferror(file_);
    }

private:
    struct Entry {
        uint32_t reference;
        ShadingRecord record;
    };
    std::vector<Entry> memory_;
    std::FILE *file_ = nullptr;
    bool failed_ = false;
};

// The token list: the head before the first token, each token as it comes,
// the shading records after them.
class TokensJson final : public DocumentWriter {
public:
    explicit TokensJson(ByteSink &sink) : sink_(sink), json_(sink) {}

    // The head, with the summary in it, goes out before the first token, so the summary must have
    // arrived by then.
    bool WantsSummaryFirst() const override { return true; }
    bool Begin(const DocumentSource &source) override
    {
        // Nothing is written yet; the name and layout wait in head_ for WriteHeadOnce.
        head_.Source(source.name, source.layout);
        return true;
    }
    void Summary(const SummaryTexts &summary) override { head_.Summary(summary); }
    // Records may arrive between tokens while the "tokens" array is open, so they are kept until
    // End can write their own array.
    void Shading(uint32_t reference, const ShadingRecord &record) override { spill_.Add(reference, record); }
    void Damaged(const Damage &damage) override { damage_ = damage; }
    bool Token(const oa2::host::Token &token) override
    {
        WriteHeadOnce();
        WriteToken(json_, token);
        // False as soon as the sink reports an error, so the caller can stop early rather than
        // learn of it at End.
        return sink_.Error().empty();
    }
    bool End(bool complete) override
    {
        // A document without tokens has no head yet; without this call the next line would close
        // an array that was never opened.
        WriteHeadOnce();
        json_.EndArray().Key("shadings").BeginArray(Shape::Lines);
        const bool kept = spill_.Each(
            [this](uint32_t reference, const ShadingRecord &record) { WriteShading(json_, reference, &record); });
        // The object is still completed after this failure, but End returns false and Error gives
        // this message ahead of the sink's.
        if (!kept)
            error_ = "the temporary file of the shading records failed";
        json_.EndArray().Key("complete").Bool(complete);
        if (damage_)
            WriteDamage(json_.Key("damage"), *damage_);
        // The sink is flushed only when the text is complete and every shading record was read
        // back.
        return json_.EndObject().Finish() && kept && sink_.Flush();
    }
    std::string Error() const override { return error_.empty() ? sink_.Error() : error_; }

private:
    void WriteHeadOnce()
    {
        if (headWritten_)
            return;
        // Leaves the outer object and the "tokens" array open: Token adds to the array and End
        // closes them.
        headWritten_ = true;
        WriteOpening(json_, head_.Head(), kJsonTokensFormat);
        WriteInfo(json_, head_.Head());
        json_.Key("tokens").BeginArray(Shape::Lines);
    }

    ByteSink &sink_;
    JsonStream json_;
    ModelBuilder head_; // the source and the summary alone
    RecordSpill spill_;
    std::optional<Damage> damage_;
    bool headWritten_ = false;
    std::string error_;
};

} // namespace

JsonWriter::JsonWriter(ByteSink &sink, Content content)
{
    // The chosen writer keeps a reference to sink, so the sink must outlive this object. Every
    // DocumentWriter call is then forwarded to that writer.
    if (content == Content::Tokens)
        writer_ = std::make_unique<TokensJson>(sink);
    else
        writer_ = std::make_unique<ModelJson>(sink);
}

JsonWriter::~JsonWriter() = default;

} // namespace oa2::host
