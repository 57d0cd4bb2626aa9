// SPDX-License-Identifier: Apache-2.0
// What `oa2 info` reports of a document: its layout, page set-up, default
// font size, summary texts, counts of paragraphs and characters, and the
// file's size and SHA-256 for the provenance of archived files. An
// InfoCollector gathers it as a DocumentWriter, so it streams like any
// other conversion.
#ifndef OA2_OUTPUT_DOCUMENTINFO_H
#define OA2_OUTPUT_DOCUMENTINFO_H

#include <oa2/tokens.h>

#include "host/DamageCheck.h"
#include "host/Layout.h"
#include "host/TokenDecoder.h"
#include "output/DocumentWriter.h"
#include "output/TextUnits.h"

#include <cstdint>
#include <optional>
#include <string>

namespace oa2::host {

// The document's character codes: code page 932 as Windows defines it.
constexpr const char *kCodePageName = "CP932";
constexpr const char *kCodePageAlias = "Windows-31J";

// The page set-up's "twips" per millimetre: the reader writes every length
// of it as millimetres times OA2_PAGE_UNITS_PER_MILLIMETRE, so this is the
// one factor that gives the page back.
constexpr double kTwipsPerMillimetre = OA2_PAGE_UNITS_PER_MILLIMETRE;

// The summary texts under the names the host gives them: the reader's slot
// 1 is dc:title, slot 2 dc:description, slot 3 dc:creator; each is also
// oasys:summary1..3, for those who want the slots as they stand.
struct SummaryField {
    int slot;               // 1..3
    const char *dublinCore; // "dc:title"
    const char *oasysName;  // "oasys:summary1"
};
constexpr SummaryField kSummaryFields[] = {
    {1, "dc:title", "oasys:summary1"},
    {2, "dc:description", "oasys:summary2"},
    {3, "dc:creator", "oasys:summary3"},
};

struct DocumentInfo {
    Layout layout = Layout::None;
    uint64_t fileSize = 0;
    std::string sha256; // lower-case hex; empty when the file could not be hashed

    std::optional<uint32_t> characterSet;    // the CharacterSet token's value
    std::optional<uint32_t> setupFlag;       // the SetupFlag token's value
    std::optional<uint32_t> defaultFontSize; // points, from the FontSize token of the set-up
    std::optional<PageLayoutFields> page;    // the PageLayout token, in twips

    std::optional<std::u16string> summary[3]; // slots 1..3, when the reader gave them

    // Counted as the outputs show the text (TextUnits, output/TextUnits.h),
    // not as the tokens give it.
    uint64_t paragraphs = 0; // ParagraphEnd tokens, and one more when text or a break follows the last
    uint64_t lineBreaks = 0; // LineBreak tokens and the line ends in the text (CR LF, CR, LF)
    uint64_t characters = 0; // characters shown: a surrogate pair one, U+0000 and line ends none
    bool complete = false;   // the whole document was read
    // Where the document is damaged; the rest is then what comes before the
    // damage, the header, page and summary when they are intact.
    std::optional<Damage> damage;
};

// A paper size by its millimetres in either orientation, e.g. "A4" or
// "JIS B4"; "custom" for any other.
std::string PaperName(uint32_t widthTwips, uint32_t heightTwips);
// "portrait" when the height is at least the width, else "landscape".
const char *Orientation(uint32_t widthTwips, uint32_t heightTwips);
double TwipsToMillimetres(double twips);

class InfoCollector final : public DocumentWriter {
public:
    explicit InfoCollector(DocumentInfo &info) : info_(info) {}

    bool Begin(const DocumentSource &source) override;
    void Summary(const SummaryTexts &summary) override;
    bool Token(const oa2::host::Token &token) override;
    bool End(bool complete) override;
    std::string Error() const override { return {}; }

private:
    DocumentInfo &info_;
    bool inText_ = false;        // a token after the set-up came
    bool paragraphOpen_ = false; // text since the last ParagraphEnd
    TextUnits units_;            // a high half or a CR may wait for the next run

    void Count(uint32_t c); // a character or kLineBreakMark
    void BreakText();
};

} // namespace oa2::host

#endif
