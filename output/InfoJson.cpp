// The JSON object of `oa2 info --json`.
#include "output/InfoJson.h"

#include "output/JsonText.h"

namespace oa2::host {

namespace {

std::string Millimetres(double twips)
{
    return JsonNumber(TwipsToMillimetres(twips));
}

} // namespace

std::string InfoJson(const std::string &name, const DocumentInfo &info)
{
    std::string out = "{\n";
    bool first = true;
    auto member = [&](const std::string &key, const std::string &value) {
        out += std::string(first ? "" : ",\n") + "  " + JsonString(key) + ": " + value;
        first = false;
    };
    member("file", JsonString(name));
    member("size", std::to_string(info.fileSize));
    member("sha256", JsonString(info.sha256));
    member("layout", JsonString(std::string(LayoutName(info.layout))));
    const char *mime = MimeTypeOf(info.layout);
    member("mimeType", mime ? JsonString(mime) : std::string("null"));
    member("codePage", JsonString(std::string(kCodePageName)));
    if (info.page) {
        const PageLayoutFields &page = *info.page;
        member("paper", "{\"name\": " + JsonString(PaperName(page.width, page.height)) +
                            ", \"orientation\": " + JsonString(std::string(Orientation(page.width, page.height))) +
                            ", \"widthTwips\": " + std::to_string(page.width) +
                            ", \"heightTwips\": " + std::to_string(page.height) +
                            ", \"widthMm\": " + Millimetres(page.width) + ", \"heightMm\": " + Millimetres(page.height) +
                            "}");
        std::string positions = "[";
        const double values[] = {double(page.position1), double(page.position2), double(page.position3)};
        for (int i = 0; i < 3; ++i)
            positions += std::string(i ? ", " : "") + "{\"twips\": " + JsonNumber(values[i]) +
                         ", \"mm\": " + Millimetres(values[i]) + "}";
        member("positions", positions + "]");
    } else {
        member("paper", "null");
        member("positions", "null");
    }
    member("defaultFontSize", info.defaultFontSize ? std::to_string(*info.defaultFontSize) : "null");
    std::string summary = "{";
    bool firstText = true;
    for (bool oasysNames : {false, true})
        for (const SummaryField &field : kSummaryFields)
            if (const auto &text = info.summary[field.slot - 1]) {
                summary += std::string(firstText ? "" : ", ") +
                           JsonString(std::string(oasysNames ? field.oasysName : field.dublinCore)) + ": " +
                           JsonString(*text);
                firstText = false;
            }
    member("summary", summary + "}");
    member("paragraphs", std::to_string(info.paragraphs));
    member("lineBreaks", std::to_string(info.lineBreaks));
    member("characters", std::to_string(info.characters));
    member("complete", info.complete ? "true" : "false");
    return out + "\n}\n";
}

} // namespace oa2::host
