// SPDX-License-Identifier: Apache-2.0
// A document as paragraphs of styled runs, built from the reader's tokens,
// the shading records the host received and the summary texts. The HTML,
// JSON and pandoc writers render it; a binding can hand it on as it is.
//
//     DocumentModel model = BuildModel(tokens, shadings, summary);
//     for (const Paragraph &paragraph : model.paragraphs)
//         for (const Run &run : paragraph.runs) ...
//
// Attributes, colour, font size and shading are states: each holds from the
// token that sets it until the next one changes it, across paragraph ends.
// A ParagraphStart starts nothing of its own (every fill call opens with
// one); a ParagraphEnd ends a paragraph, and text after the last one makes
// one more paragraph. A line end inside the text (CR LF, CR or LF) is a
// line break, the same as a LineBreak token.
#ifndef OA2_OUTPUT_DOCUMENTMODEL_H
#define OA2_OUTPUT_DOCUMENTMODEL_H

#include <oa2/records.h>

#include "host/DocumentRunner.h"
#include "host/Layout.h"
#include "host/TokenDecoder.h"
#include "output/TextUnits.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oa2::host {

// The four bits of a CharAttribute value; output/Rendering.h says how each
// is shown.
enum AttributeBit : uint32_t {
    AttributeBit1 = 0x1,
    AttributeBit2 = 0x2,
    AttributeBit4 = 0x4,
    AttributeBit8 = 0x8,
};
constexpr uint32_t kAttributeBits = 0xF;

// The state a run of text is written in.
struct TextStyle {
    uint32_t attributes = 0;          // AttributeBit values switched on
    std::optional<uint32_t> colour;   // 0x00BBGGRR; none until a TextColour token
    std::optional<uint32_t> fontSize; // points; none only when no FontSize token came
    uint32_t shading = 0;             // the Shading token's reference; 0 for none

    bool operator==(const TextStyle &other) const
    {
        return attributes == other.attributes && colour == other.colour && fontSize == other.fontSize &&
               shading == other.shading;
    }
    bool operator!=(const TextStyle &other) const { return !(*this == other); }
};

enum class RunKind { Text, LineBreak };

struct Run {
    RunKind kind = RunKind::Text;
    // UTF-8, never empty for a text run, by the rule of TextUnits
    // (output/TextUnits.h): U+0000 dropped, line ends made line breaks, other
    // control characters (C0 but tab, DEL, C1) and unpaired surrogates
    // U+FFFD.
    std::string text;
    TextStyle style; // for a line break, the state it came in
};

// Neighbouring text of one style is one run, however the reader split it.
struct Paragraph {
    std::vector<Run> runs; // empty for an empty paragraph
};

struct DocumentModel {
    std::string name; // as the source was called, cleaned as CleanText; may be empty
    Layout layout = Layout::None;
    bool complete = false; // the whole document was read

    // The set-up tokens before the text.
    std::optional<uint32_t> characterSet;
    std::optional<uint32_t> setupFlag;
    std::optional<uint32_t> defaultFontSize; // points
    std::optional<PageLayoutFields> page;    // twips

    // The reader's summary slots 1..3 (output/DocumentInfo.h names them), UTF-8
    // as CleanText gives them; none when the reader gave no summary.
    std::optional<std::string> summary[3];

    // Every record the host received; reference k is shadings[k - 1].
    std::vector<ShadingRecord> shadings;

    std::vector<Paragraph> paragraphs;

    // The record behind a style's shading, or null when it has none or the
    // reference is unknown.
    const ShadingRecord *ShadingOf(const TextStyle &style) const;
};

// Builds a model a token at a time, so that a writer need not keep the
// tokens.
class ModelBuilder {
public:
    void Source(const std::string &name, Layout layout);
    void Add(const Token &token);
    void Summary(const SummaryTexts &summary); // ignored when its read failed
    void Shadings(std::vector<ShadingRecord> records);
    void Shading(uint32_t reference, const ShadingRecord &record); // one record more; 0 is none

    // For a writer that writes the model as it grows: the source, the
    // set-up and the summary so far, with the paragraphs ended since the
    // last TakeParagraphs. The set-up is whole once InText().
    const DocumentModel &Head() const { return model_; }
    bool InText() const { return inText_; }
    bool HasParagraphs() const { return !model_.paragraphs.empty(); }
    // Moves the ended paragraphs into into (which is cleared first).
    void TakeParagraphs(std::vector<Paragraph> &into);
    // The open paragraph's runs that can grow no more, all but its last,
    // which stays; true when there were any. into is cleared first.
    bool TakeFinishedRuns(std::vector<Run> &into);
    // The text of the open paragraph's last run so far, when it is a text
    // run with any: swapped into into, so that the run stays open with no
    // text and the next text still joins it. Returns that run, or null.
    const Run *TakeOpenText(std::string &into);
    // The state the next text is in.
    const TextStyle &Style() const { return style_; }
    // The shading of the open paragraph's last run, which may still grow;
    // 0 when there is none.
    uint32_t OpenShading() const { return open_.runs.empty() ? 0 : open_.runs.back().style.shading; }
    // The model, with the paragraph still open when it has content.
    DocumentModel Finish(bool complete);

private:
    void AppendCodePoint(uint32_t codePoint); // or kLineBreakMark
    std::string &OpenTextRun();               // the text that text in the state now joins
    void BreakText();
    void EndParagraph();

    DocumentModel model_;
    Paragraph open_;      // the paragraph being written
    TextStyle style_;     // the state now
    bool inText_ = false; // a token after the set-up came
    TextUnits units_;     // a high half or a CR may wait for the next run
};

// The model of a whole token stream. complete says whether the reader
// reached the end; summary may be null.
DocumentModel BuildModel(const std::vector<Token> &tokens, const std::vector<ShadingRecord> &shadings,
                         const SummaryTexts *summary, bool complete = true);

// Texts without lines as the model keeps them: UTF-8 with U+0000 dropped,
// and U+FFFD for a control character (CR and LF included, as ShownCharacter
// says), an unpaired surrogate or a byte that is not UTF-8 (a file name may
// hold any).
std::string CleanText(const std::u16string &text);
std::string CleanText(const std::string &bytes);

} // namespace oa2::host

#endif
