// SPDX-License-Identifier: Apache-2.0
// Writes the documents the Python tests read, with the test document
// builders, and says in manifest.json (beside the documents' folder) what
// each one holds, so that a test compares what the package reads with what
// was written.
//
//     oa2_python_documents kinds FOLDER          FOLDER/documents/: one of each kind
//     oa2_python_documents archive FOLDER COUNT [PARAGRAPHS]
//                                                COUNT files in nested folders,
//                                                of up to PARAGRAPHS paragraphs
//
// The kinds are sound documents in both layouts and paper set-ups, one with
// styled runs, a long one, and one behind each failure reason. The archive
// mixes sound documents of both layouts with a few of each failure and a
// pair of inputs that differ only in their extension.
#include "tests/builders/PlainDocument.h"
#include "tests/builders/TextCodes.h"
#if OA2_HAVE_COMPOUND_BUILDER
#include "tests/builders/CompoundDocument.h"
#endif

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace oa2::testdoc;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Paragraphs of the long documents: enough that the reader hands them over
// in several fill calls.
constexpr int kLongParagraphs = 400;
// The line that no line may be as long as, after the long document's text.
constexpr size_t kOverlongLine = 600;
// The most paragraphs of an archive's document, unless told.
constexpr int kArchiveParagraphs = 23;

// A JSON string of UTF-8 text.
std::string Json(const std::string &text)
{
    std::string out = "\"";
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string JsonList(const std::vector<std::string> &items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + items[i];
    return out + "]";
}

// Paragraph texts, each ended by a paragraph end; "\n" inside one is a
// line break.
std::vector<TextPiece> Paragraphs(const std::vector<std::string> &paragraphs)
{
    std::vector<TextPiece> pieces;
    for (const std::string &paragraph : paragraphs) {
        size_t from = 0;
        for (size_t at; (at = paragraph.find('\n', from)) != std::string::npos; from = at + 1) {
            pieces.emplace_back(paragraph.substr(from, at - from).c_str());
            pieces.emplace_back(LineBreak());
        }
        pieces.emplace_back(paragraph.substr(from).c_str());
        pieces.emplace_back(ParagraphEnd());
        pieces.emplace_back(LineEnd());
    }
    return pieces;
}

std::vector<std::string> Numbered(const std::string &stem, int count)
{
    std::vector<std::string> paragraphs;
    for (int i = 0; i < count; ++i)
        paragraphs.push_back(stem + " " + std::to_string(i));
    return paragraphs;
}

Bytes Compound(const PlainDocument &content)
{
#if OA2_HAVE_COMPOUND_BUILDER
    return CompoundDocument(content).Bytes();
#else
    (void)content;
    throw std::runtime_error("built without the compound document builder");
#endif
}

Bytes CompoundWithoutList(const PlainDocument &content)
{
#if OA2_HAVE_COMPOUND_BUILDER
    return CompoundDocument(content).NoList().Bytes();
#else
    (void)content;
    throw std::runtime_error("built without the compound document builder");
#endif
}

void Write(const fs::path &path, const Bytes &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

Bytes TextBytes(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// One manifest entry: the file, what reading it gives ("ok" or the failure
// reason), and what is known of its content.
struct Entry {
    std::string file;
    std::string expect = "ok";
    std::string layout;                  // "plain", "compound" or empty
    std::vector<std::string> paragraphs; // the whole text, or its first part for a damaged one
    std::string title, description, creator;
    std::string paper, orientation;
    std::string runs; // JSON: [[text, attribute bits, font size], ...] of the first paragraph, when stated

    std::string ToJson() const
    {
        std::vector<std::string> texts;
        for (const std::string &paragraph : paragraphs)
            texts.push_back(Json(paragraph));
        std::string out = "  " + Json(file) + ": {\"expect\": " + Json(expect) + ", \"layout\": " + Json(layout) +
                          ", \"paragraphs\": " + JsonList(texts) + ", \"title\": " + Json(title) +
                          ", \"description\": " + Json(description) + ", \"creator\": " + Json(creator) +
                          ", \"paper\": " + Json(paper) + ", \"orientation\": " + Json(orientation);
        if (!runs.empty())
            out += ", \"runs\": " + runs;
        return out + "}";
    }
};

class Manifest {
public:
    explicit Manifest(fs::path folder) : folder_(std::move(folder)) {}

    void Add(const Entry &entry, const Bytes &bytes)
    {
        Write(folder_ / "documents" / entry.file, bytes);
        entries_.push_back(entry.ToJson());
    }

    void Finish() const
    {
        std::string text = "{\n";
        for (size_t i = 0; i < entries_.size(); ++i)
            text += entries_[i] + (i + 1 < entries_.size() ? ",\n" : "\n");
        Write(folder_ / "manifest.json", TextBytes(text + "}\n"));
    }

private:
    fs::path folder_;
    std::vector<std::string> entries_;
};

void WriteKinds(const fs::path &folder)
{
    Manifest manifest(folder);

    HeaderFields header;
    header.title = Sjis("手紙の見本");
    SummaryFields summary;
    summary.shortText = Sjis("書き手");
    summary.longText = Sjis("二つの層で同じ内容の手紙");
    const std::vector<std::string> letter = {"Dear reader,", "第二の段落です。", "line one\nline two", ""};
    const PlainDocument letterDocument = PlainDocument().Header(header).Summary(summary).Text(Paragraphs(letter));
    Entry plain;
    plain.file = "letter-plain.oa2";
    plain.layout = "plain";
    plain.paragraphs = letter;
    plain.title = "手紙の見本";
    plain.description = "二つの層で同じ内容の手紙";
    plain.creator = "書き手";
    plain.paper = "A4";
    plain.orientation = "portrait";
    manifest.Add(plain, letterDocument.Bytes());
    Entry compound = plain;
    compound.file = "letter-compound.oa2";
    compound.layout = "compound";
    manifest.Add(compound, Compound(letterDocument));

    HeaderFields b4;
    b4.paperCode = 2;
    b4.orientation = 0;
    Entry landscape;
    landscape.file = "landscape.oa2";
    landscape.layout = "plain";
    landscape.paragraphs = {"横長の用紙"};
    landscape.paper = "JIS B4";
    landscape.orientation = "landscape";
    manifest.Add(landscape, PlainDocument().Header(b4).Text(Paragraphs(landscape.paragraphs)).Bytes());

    HeaderFields custom;
    custom.paperCode = 5;
    custom.customWidthMm = 150;
    custom.customHeightMm = 200;
    Entry customPaper;
    customPaper.file = "custom-paper.oa2";
    customPaper.layout = "compound";
    customPaper.paragraphs = {"custom paper"};
    customPaper.paper = "custom";
    customPaper.orientation = "portrait";
    manifest.Add(customPaper, Compound(PlainDocument().Header(custom).Text(Paragraphs(customPaper.paragraphs))));

    // Styled runs: attribute letter 'X' switches bit 2 on and '[' off; a
    // font-size block of 0 falls back to the default size, 10 points.
    Entry styled;
    styled.file = "styled.oa2";
    styled.layout = "plain";
    styled.paragraphs = {"plain bold big normal"};
    styled.paper = "A4";
    styled.orientation = "portrait";
    styled.runs = "[[\"plain \", 0, 10], [\"bold\", 2, 10], [\" \", 0, 10], [\"big\", 0, 24], [\" normal\", 0, 10]]";
    manifest.Add(styled, PlainDocument()
                             .Text({"plain ", Attribute('X'), "bold", Attribute('['), " ", FontSizeBlock(240), "big",
                                    FontSizeBlock(0), " normal", ParagraphEnd(), LineEnd()})
                             .Bytes());

    Entry longDocument;
    longDocument.file = "long.oa2";
    longDocument.layout = "compound";
    longDocument.paragraphs = Numbered("段落", kLongParagraphs);
    longDocument.paper = "A4";
    longDocument.orientation = "portrait";
    manifest.Add(longDocument, Compound(PlainDocument().Text(Paragraphs(longDocument.paragraphs))));

    // Its text so far is kept: many paragraphs, then a line longer than any
    // line may be.
    Entry partWay;
    partWay.file = "damaged-part-way.oa2";
    partWay.expect = "damaged";
    partWay.layout = "plain";
    partWay.paragraphs = Numbered("paragraph", kLongParagraphs);
    std::vector<TextPiece> pieces = Paragraphs(partWay.paragraphs);
    pieces.emplace_back(Repeated('a', kOverlongLine));
    pieces.emplace_back(LineEnd());
    manifest.Add(partWay, PlainDocument().Text(pieces).Bytes());

    Entry atOnce;
    atOnce.file = "damaged-at-once.oa2";
    atOnce.expect = "damaged";
    atOnce.layout = "plain";
    manifest.Add(atOnce, PlainDocument().Text(Paragraphs({"never read"})).GroupEnd(Group::Doc, {}).Bytes());

    Entry unlisted;
    unlisted.file = "no-stream-list.oa2";
    unlisted.expect = "no-stream-list";
    unlisted.layout = "compound";
    manifest.Add(unlisted, CompoundWithoutList(PlainDocument().Text(Paragraphs({"unlisted"}))));

    Entry text;
    text.file = "not-oasys.txt";
    text.expect = "not-oasys";
    manifest.Add(text, TextBytes("just some text\n"));

    Entry empty;
    empty.file = "empty.oa2";
    empty.expect = "not-oasys";
    manifest.Add(empty, {});

    Entry half;
    half.file = "half-signature.oa2";
    half.expect = "not-oasys";
    manifest.Add(half, {0xD0, 0xCF, 0x11, 0xE0});

    manifest.Finish();
}

// COUNT files under folder/boxN/shelfM/; every fourth document is compound,
// and a few files fail, each reason by its own rhythm. Document i has
// 1 + i % paragraphs paragraphs, and a last one in Latin letters.
void WriteArchive(const fs::path &folder, int count, int paragraphs)
{
    for (int i = 0; i < count; ++i) {
        const fs::path place = folder / ("box" + std::to_string(i % 5)) / ("shelf" + std::to_string(i % 3));
        const std::string stem = "doc" + std::to_string(i);
        std::vector<std::string> text = Numbered("文書 " + std::to_string(i) + " の段落", 1 + i % paragraphs);
        text.push_back("Latin text of document " + std::to_string(i));
        HeaderFields header;
        header.title = Sjis("文書 " + std::to_string(i));
        header.paperCode = i % 2 ? 3 : 2;
        const PlainDocument content = PlainDocument().Header(header).Text(Paragraphs(text));
        if (i % 29 == 5)
            Write(place / (stem + ".txt"), TextBytes("not a document " + std::to_string(i) + "\n"));
        else if (i % 31 == 7)
            Write(place / (stem + ".oa2"), PlainDocument().Text(Paragraphs({stem})).GroupEnd(Group::Doc, {}).Bytes());
        else if (i % 37 == 11)
            Write(place / (stem + ".oa2"), CompoundWithoutList(content));
        else if (i % 4 == 3)
            Write(place / (stem + ".oa2"), Compound(content));
        else
            Write(place / (stem + ".oa2"), content.Bytes());
    }
    // One stem, two names: each has an output of its own.
    Write(folder / "box0" / "clash.doc", PlainDocument().Text(Paragraphs({"the first"})).Bytes());
    Write(folder / "box0" / "clash.oa2", PlainDocument().Text(Paragraphs({"the second"})).Bytes());
}

int Usage()
{
    std::fprintf(stderr, "usage: oa2_python_documents kinds FOLDER | archive FOLDER COUNT [PARAGRAPHS]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 2 && args[0] == "kinds") {
            WriteKinds(args[1]);
            return 0;
        }
        if ((args.size() == 3 || args.size() == 4) && args[0] == "archive") {
            WriteArchive(args[1], std::stoi(args[2]), args.size() == 4 ? std::stoi(args[3]) : kArchiveParagraphs);
            return 0;
        }
        return Usage();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "oa2_python_documents: %s\n", error.what());
        return 1;
    }
}
