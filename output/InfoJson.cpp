// The JSON object of `oa2 info --json`.
#include "output/InfoJson.h"

namespace oa2::host {

// Writes a document description as one JSON object to a byte sink. WriteInfoJson opens the object
// and sends the members in a fixed order through a single JsonStream, which the smaller functions
// take by reference and continue from where it stands. Some of them write a whole value and need a
// key, or an array, open before them; WritePaperMembers and WriteMimeType write keys themselves
// and need an open object. InfoJson runs the same path into a string.
void WriteLength(JsonStream &json, double twips)
{
    json.BeginObject().Key("twips").Number(twips).Key("mm").Number(TwipsToMillimetres(twips)).EndObject();
}

// Opens and closes no object, so a caller can put these members among others of its own; nameKey
// lets it choose the key of the paper's name.
void WritePaperMembers(JsonStream &json, const PageLayoutFields &page, const char *nameKey)
{
    json.Key(nameKey)
        .String(PaperName(page.width, page.height))
        .Key("orientation")
        .String(Orientation(page.width, page.height))
        .Key("widthTwips")
        .Integer(page.width)
        .Key("heightTwips")
        .Integer(page.height)
        .Key("widthMm")
        .Number(TwipsToMillimetres(page.width))
        .Key("heightMm")
        .Number(TwipsToMillimetres(page.height));
}

void WritePositions(JsonStream &json, const PageLayoutFields &page)
{
    json.BeginArray();
    for (double position : {double(page.position1), double(page.position2), double(page.position3)})
        WriteLength(json, position);
    json.EndArray();
}

// The flat metadata uses these keys too, so changing one changes both outputs. The switch has no
// default, which lets a compiler warn when a new kind lacks a case; the return after it only
// serves a value outside the listed kinds.
const char *DamageKindKey(DamageKind kind)
{
    switch (kind) {
    case DamageKind::Truncated: return "truncated";
    case DamageKind::RecordMarkMissing: return "record-mark-missing";
    case DamageKind::ChunkEndMissing: return "chunk-end-missing";
    case DamageKind::LengthPastEnd: return "length-past-end";
    case DamageKind::BadHeader: return "bad-header";
    case DamageKind::BrokenContainer: return "broken-container";
    case DamageKind::StreamListMissing: return "stream-list-missing";
    case DamageKind::StreamMissing: return "stream-missing";
    case DamageKind::ChainBroken: return "chain-broken";
    }
    return "truncated";
}

void WriteMimeType(JsonStream &json, Layout layout, const std::string &name)
{
    // Kept in a local because StringOrNull gets a bare pointer into it, which has to stay valid
    // during the call. An empty type becomes null.
    const std::string type = MimeTypeWithLayout(layout, name);
    json.Key("mimeType").StringOrNull(type.empty() ? nullptr : type.c_str());
}

void WriteDamage(JsonStream &json, const Damage &damage)
{
    json.BeginObject()
        .Key("kind")
        .String(DamageKindKey(damage.kind))
        .Key("offset")
        .Integer(damage.offset)
        .Key("message")
        .String(damage.words)
        .EndObject();
}

bool WriteInfoJson(ByteSink &sink, const std::string &name, const DocumentInfo &info)
{
    JsonStream json(sink);
    json.BeginObject(JsonStream::Shape::Lines)
        .Key("file")
        .String(name)
        .Key("size")
        .Integer(info.fileSize)
        .Key("sha256")
        .String(info.sha256)
        .Key("layout")
        .String(LayoutName(info.layout));
    WriteMimeType(json, info.layout, name);
    json.Key("codePage").String(kCodePageName);
    if (info.page) {
        json.Key("paper").BeginObject();
        WritePaperMembers(json, *info.page, "name");
        // EndObject closes "paper" first, which makes "positions" its sibling and not a member of
        // it.
        WritePositions(json.EndObject().Key("positions"), *info.page);
    } else {
        // Without a page both keys stay, as nulls, so a reader finds them in every object.
        json.Key("paper").Null().Key("positions").Null();
    }
    json.Key("defaultFontSize").IntegerOrNull(info.defaultFontSize).Key("summary").BeginObject();
    WriteSummaryMembers(json, info.summary);
    json.EndObject()
        .Key("paragraphs")
        .Integer(info.paragraphs)
        .Key("lineBreaks")
        .Integer(info.lineBreaks)
        .Key("characters")
        .Integer(info.characters)
        .Key("complete")
        .Bool(info.complete);
    // Unlike "paper", this key is left out altogether when there is no damage.
    if (info.damage)
        WriteDamage(json.Key("damage"), *info.damage);
    json.EndObject();
    return json.Finish();
}

std::string InfoJson(const std::string &name, const DocumentInfo &info)
{
    StringSink sink;
    WriteInfoJson(sink, name, info);
    return sink.Text();
}

} // namespace oa2::host
