// What `oa2 info --json` writes of a document: one JSON object, the same
// for the tool and the Python package (which reads it back as its summary).
// The pieces the JSON model shares with it are here too.
#ifndef OA2_OUTPUT_INFOJSON_H
#define OA2_OUTPUT_INFOJSON_H

#include "output/DocumentInfo.h"
#include "output/JsonStream.h"

#include <optional>
#include <string>

namespace oa2::host {

// The object, two-space indented with one member a line, ending in a line
// end, to sink; false when a write failed. name is the file as the user
// gave it, in any bytes.
bool WriteInfoJson(ByteSink &sink, const std::string &name, const DocumentInfo &info);
// The same object as text.
std::string InfoJson(const std::string &name, const DocumentInfo &info);

// The "mimeType" member: the type with the layout as a parameter, null for a
// document whose layout is not known; name is the document's file name.
void WriteMimeType(JsonStream &json, Layout layout, const std::string &name);
// The damage as {"kind": "truncated", "offset": 12540, "message": "..."}.
void WriteDamage(JsonStream &json, const Damage &damage);
// "truncated", "record-mark-missing", ...: a kind's fixed name in JSON.
const char *DamageKindKey(DamageKind kind);

// A length as {"twips": 855, "mm": 15}.
void WriteLength(JsonStream &json, double twips);
// The paper's name under nameKey, its orientation and its size in twips and
// millimetres, as members.
void WritePaperMembers(JsonStream &json, const PageLayoutFields &page, const char *nameKey);
// The three page positions as an array of lengths.
void WritePositions(JsonStream &json, const PageLayoutFields &page);

// The summary slots as members: under their Dublin Core names, then under
// their slot names; a slot the reader did not give is left out.
template <typename Text>
void WriteSummaryMembers(JsonStream &json, const std::optional<Text> (&summary)[3])
{
    for (bool slotNames : {false, true})
        for (const SummaryField &field : kSummaryFields)
            if (const std::optional<Text> &text = summary[field.slot - 1])
                json.Key(slotNames ? field.oasysName : field.dublinCore).String(*text);
}

} // namespace oa2::host

#endif
