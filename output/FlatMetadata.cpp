// SPDX-License-Identifier: Apache-2.0
// The flat metadata, member by member in the order WriteInfoJson writes
// them (output/InfoJson.cpp), each value spelled as that JSON reads back.
#include "output/FlatMetadata.h"

#include "host/TokenDecoder.h"
#include "output/InfoJson.h"
#include "output/JsonStream.h"
#include "output/TextUnits.h"

namespace oa2::host {

namespace {

// Flattens a document description into an ordered list of string pairs. FlatMetadata creates the
// list and a Pairs over it, then makes its calls member by member; Pairs spells each value as text
// and appends it, so the order of the calls is the order of the pairs. Absent optionals are
// skipped in FlatMetadata, empty texts in Pairs. The members follow those of WriteInfoJson by
// hand, so a member added there needs its own call here.
class Pairs {
public:
    explicit Pairs(MetadataPairs &out) : out_(out) {}

    // A text of any bytes, as a JSON string carries it.
    void Text(const std::string &key, std::string_view bytes)
    {
        // The check sits here so that callers can pass a text that may be empty, such as
        // resourceName, and get no pair for it.
        if (!bytes.empty())
            out_.emplace_back(key, WellFormedUtf8(bytes));
    }
    void Text(const std::string &key, const std::u16string &text)
    {
        if (!text.empty())
            out_.emplace_back(key, Utf16ToUtf8(text));
    }
    // Numbers have no empty case: a count of 0 still gives a pair, with the value "0".
    void Integer(const std::string &key, uint64_t value) { out_.emplace_back(key, std::to_string(value)); }
    void Number(const std::string &key, double value) { out_.emplace_back(key, JsonNumber(value)); }
    void Bool(const std::string &key, bool value) { out_.emplace_back(key, value ? "true" : "false"); }

    // A length as {"twips": ..., "mm": ...}, as WriteLength writes it.
    void Length(const std::string &key, double twips)
    {
        // One length makes two pairs: the key "oa2:positions:2" gives "oa2:positions:2:twips" and
        // "oa2:positions:2:mm".
        Number(key + ":twips", twips);
        Number(key + ":mm", TwipsToMillimetres(twips));
    }

private:
    MetadataPairs &out_;
};

} // namespace

MetadataPairs FlatMetadata(const DocumentInfo &info, const std::string &name, const std::string &resourceName)
{
    MetadataPairs out;
    Pairs pairs(out);
    // Serves two keys below; when it is empty, Text drops both, where the JSON object holds a
    // null.
    const std::string mimeType = MimeTypeWithLayout(info.layout, name);
    pairs.Text("Content-Type", mimeType);
    pairs.Text("resourceName", resourceName);
    if (const std::optional<std::u16string> &title = info.summary[0]) // slot 1, dc:title
        pairs.Text("dc:title", *title);

    pairs.Text("oa2:file", name);
    pairs.Integer("oa2:size", info.fileSize);
    pairs.Text("oa2:sha256", info.sha256);
    pairs.Text("oa2:layout", LayoutName(info.layout));
    pairs.Text("oa2:mimeType", mimeType);
    pairs.Text("oa2:codePage", kCodePageName);
    if (const std::optional<PageLayoutFields> &page = info.page) {
        pairs.Text("oa2:paper:name", PaperName(page->width, page->height));
        pairs.Text("oa2:paper:orientation", Orientation(page->width, page->height));
        pairs.Integer("oa2:paper:widthTwips", page->width);
        pairs.Integer("oa2:paper:heightTwips", page->height);
        pairs.Number("oa2:paper:widthMm", TwipsToMillimetres(page->width));
        pairs.Number("oa2:paper:heightMm", TwipsToMillimetres(page->height));
        // Raised before each use, so the three positions get the numbers 1, 2 and 3.
        int place = 0;
        for (double position : {double(page->position1), double(page->position2), double(page->position3)})
            pairs.Length("oa2:positions:" + std::to_string(++place), position);
    }
    if (info.defaultFontSize)
        pairs.Integer("oa2:defaultFontSize", *info.defaultFontSize);
    // Two passes over the same fields, first under the dublinCore names, then under the oasysName
    // ones, so a filled slot gives a pair in each. Slots count from 1 and the array from 0, hence
    // the slot - 1.
    for (bool slotNames : {false, true})
        for (const SummaryField &field : kSummaryFields)
            if (const std::optional<std::u16string> &text = info.summary[field.slot - 1])
                pairs.Text(std::string("oa2:summary:") + (slotNames ? field.oasysName : field.dublinCore), *text);
    pairs.Integer("oa2:paragraphs", info.paragraphs);
    pairs.Integer("oa2:lineBreaks", info.lineBreaks);
    pairs.Integer("oa2:characters", info.characters);
    pairs.Bool("oa2:complete", info.complete);
    if (const std::optional<Damage> &damage = info.damage) {
        pairs.Text("oa2:damage:kind", DamageKindKey(damage->kind));
        pairs.Integer("oa2:damage:offset", damage->offset);
        pairs.Text("oa2:damage:message", damage->words);
    }
    return out;
}

} // namespace oa2::host
