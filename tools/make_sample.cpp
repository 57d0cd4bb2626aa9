// SPDX-License-Identifier: Apache-2.0
// Writes the bundled sample documents, each in the plain layout (NAME.oa2)
// and the compound layout (NAME-compound.oa2) with the same content:
//
//   sample     each kind of character and every control code the reader knows
//   features   A3 landscape; states held across paragraphs, stacked
//              attributes, the other paragraph end, empty paragraphs, skipped
//              codes, control characters and markup characters in the text
//   shading    every shading pattern number of the format
//   long       many paragraphs over many fill calls
//   paper-*    the other paper sizes and default font sizes
//
//     make_sample samples
#include "tests/builders/CompoundDocument.h"
#include "tests/builders/PlainDocument.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using namespace oa2::testdoc;

// Paragraphs end with EF A0 and their line with 0D 0A.
std::vector<uint8_t> Paragraph(std::vector<TextPiece> pieces)
{
    // The list is taken by value, so both ends go onto this function's own copy. An empty list
    // still makes a paragraph, of just the end code and the line end; Features() uses that for its
    // empty paragraph.
    pieces.push_back(ParagraphEnd());
    pieces.push_back(LineEnd());
    return Join(pieces);
}

// Chunks of the given size, so that chunk headers fall inside lines and
// codes, as they do in written files.
PlainDocument &Chunked(PlainDocument &document, size_t size)
{
    // The division rounds down, so the list covers whole chunks only: 1000 bytes of text at size
    // 256 give three entries and leave 232 bytes outside the list. The text must be set before
    // this call, because its length is read here, and size must not be 0.
    return document.Chunks(std::vector<size_t>(document.DocText().size() / size, size));
}

// Attributes, colours and shading are switched off within the paragraph that sets them, so each
// line shows its own effect; Features() lets them run on instead.
PlainDocument Sample()
{
    HeaderFields header;
    header.title = Sjis("見本文書　文字と書式");
    header.fontSizeCode = 2; // 10 points

    SummaryFields summary;
    summary.shortText = Sjis("見本文書");
    summary.longText = Sjis("文字コード、属性、色、文字の大きさ、網掛けの見本です。");

    // Sizes are in tenths of a point: 160 gives 16, and 105 gives 10 because
    // ControlCodeInterpreter divides whole numbers. Attribute letters come in pairs, one to set a
    // bit and one to clear it: 'X' and '[' for 2, 'r' and 's' for 1, '!' and '(' for 4, ')' and
    // ',' for 8. Shading 0x81 is pattern 129, whose colours are exchanged; with no background
    // given, its foreground turns white and its background red.
    const std::vector<TextPiece> text = {
        Paragraph({FontSizeBlock(160), Attribute('X'), "見本文書", Attribute('['), FontSizeBlock(105)}),
        Paragraph({"ひらがな：あいうえお　かきくけこ　さしすせそ"}),
        Paragraph({"漢字：日本語の文章を書きます。", LineBreak(), "行を改めて、二行目です。"}),
        Paragraph({"半角カナ：ｱｲｳｴｵ ｶﾀｶﾅ ﾃﾞｰﾀ"}),
        Paragraph({"丸数字：", Codes(0xECC7, 0xECCB), "　ローマ数字：", Codes(0xECDC, 0xECE0)}),
        Paragraph(
            {"欧文：Caf", Code(0xFCB9), " M", Code(0xFCB0), "ller ", Code(0xFCA9), "rger Stra", Code(0xFCBB), "e"}),
        Paragraph({"属性：", Attribute('r'), "属性一", Attribute('s'), "、", Attribute('!'), "属性二", Attribute('('),
                   "、", Attribute(')'), "属性三", Attribute(','), "、", Attribute('X'), "属性四", Attribute('[')}),
        Paragraph({"色：", Attribute('a'), "赤", Attribute('c'), "緑", Attribute('`'), "青", Attribute('e'), "黄",
                   Attribute('f'), "、", ColourBlock(0xFF8000), "橙", Attribute('o'), "黒"}),
        Paragraph(
            {"大きさ：", FontSizeBlock(80), "小さな字", FontSizeBlock(240), "大きな字", FontSizeBlock(0), "標準の字"}),
        Paragraph({"網掛け：", ShadingBlock(1, 0x000000, 0xFFFFFF), "網掛けの文字", Attribute('O'), "、",
                   ShadingBlock(0x81, 0xFF0000), "反転の網掛け", Attribute('O'), "。"}),
        Paragraph({"記号：〒〇※→←↑↓　「かぎ括弧」『二重かぎ括弧』"}),
        Paragraph({"本文：この文書は、読み取りの確かめに使う見本です。文字の種類ごとに段落を分け、"
                   "属性や色、文字の大きさ、網掛けを一通り含めてあります。"}),
        Paragraph({"春は桜、夏は花火、秋は紅葉、冬は雪。四季の移ろいを言葉で書き留めることは、"
                   "昔から多くの人に親しまれてきました。",
                   LineBreak(), "長い段落では、行の途中で区切りが入ることもあります。"}),
        Paragraph({"数字と英字：0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz"}),
        Paragraph({"全角英数：０１２３４５６７８９　ＡＢＣＤＥ　ａｂｃｄｅ"}),
        Paragraph({"長い文書は、何回かに分けて読み取られます。一度に書き出す量には上限があり、"
                   "続きは次の呼び出しで、止まった位置から読み進められます。"}),
        Paragraph({"以上。"}),
    };

    PlainDocument document;
    document.Header(header).Summary(summary).Text(text);
    return Chunked(document, 256);
}

PlainDocument Features()
{
    HeaderFields header;
    // The title and the summary carry markup characters too, so escaping matters there as well as
    // in the body.
    header.title = Sjis("機能見本 <A3横> & \"書式\"");
    header.paperCode = 7;   // A3
    header.orientation = 0; // turned: landscape
    header.topMm = 15;
    header.topCount = 0;
    header.leftMm = 25;
    header.lineCount = 26; // the foot of the text lies on the page
    header.fontSizeCode = 4;
    header.fontFlags = 0x20; // 11 points
    header.setupFlag = 2;    // gives the flag 0

    SummaryFields summary;
    summary.shortText = Sjis("見本 & 'テスト'");
    summary.longText = Sjis("状態の持ち越し、段落、改行、制御文字の見本。<script>");

    // States set in one paragraph end in a later one: '"' sets bit 4 and '(' clears it in the next
    // paragraph, while red from 'a' lasts one paragraph longer, until 'f'. In the stacked line
    // 'r', 'Z', '*' and '&' set bits 1, 2, 8 and 4 before four more letters clear them. The
    // paragraph with the other end code calls Join() itself, since Paragraph() would add the usual
    // end.
    const std::vector<TextPiece> text = {
        Paragraph({FontSizeBlock(180), Attribute('Y'), "機能見本", Attribute('['), FontSizeBlock(0)}),
        Paragraph({"状態は段落を越えて続きます：", Attribute('"'), Attribute('a'), "下線と赤はここから"}),
        Paragraph({"次の段落でも下線と赤のまま", Attribute('('), "、下線だけ終わり"}),
        Paragraph({"赤はまだ続く", Attribute('f'), "、ここで黒に戻る。"}),
        Paragraph({FontSizeBlock(140), "大きさも段落を越えて続く"}),
        Paragraph({"十四ポイントのまま", FontSizeBlock(0), "、標準に戻る"}),
        Paragraph({ShadingBlock(5, 0x0000FF, 0xFFFFFF), "網掛けも続き"}),
        Paragraph({"次の段落まで網掛け", Attribute('O'), "、網掛け終わり"}),
        Paragraph({Attribute('r'), Attribute('Z'), Attribute('*'), Attribute('&'), "四つの属性を重ねる", Attribute('s'),
                   Attribute('['), Attribute(','), Attribute('(')}),
        Join({"EF A9 で終わる段落", AltParagraphEnd(), LineEnd()}),
        Paragraph({}),
        Paragraph({"行末で改行", LineBreak()}),
        Paragraph({"読み飛ばす符号：", SkipThree({'X', 'Y', 'Z'}), "三字", KeepThree({'1', '2', '3'}), "隠し",
                   SkipOne('Q'), "一字"}),
        Paragraph({"エスケープ：<p>&amp; \"引用\" 'アポ' </main>"}),
        Paragraph({"制御文字：", std::vector<uint8_t>{0x07}, "鐘", std::vector<uint8_t>{0x1B}, "[31m 終わり"}),
        Paragraph({"色の指定：", ColourBlock(0x336699), "藍色", ColourBlock(0x000000), "、黒"}),
        Paragraph({"以上。"}),
    };

    PlainDocument document;
    document.Header(header).Summary(summary).Text(text);
    return Chunked(document, 300);
}

PlainDocument Shading()
{
    HeaderFields header;
    header.title = Sjis("網掛けの模様");
    SummaryFields summary;
    summary.shortText = Sjis("網掛け見本");
    summary.longText = Sjis("文書の模様番号ごとの網掛け。129 からは色が入れ替わる。");

    std::vector<TextPiece> text = {
        Paragraph({FontSizeBlock(140), Attribute('X'), "網掛けの模様", Attribute('['), FontSizeBlock(0)})};
    // Every number the format maps, 7 and 0 for the fallback; the odd ones
    // without a background field, which is then white.
    const uint16_t patterns[] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  17,  18,
                                 19,  20,  21,  22,  24,  26,  27,  129, 130, 131, 132, 133, 134, 136,
                                 137, 138, 139, 145, 146, 147, 148, 149, 150, 152, 153, 154, 155};
    for (uint16_t pattern : patterns) {
        // A named string keeps the c_str() pointer below valid until Paragraph() has joined the
        // bytes.
        const std::string label = "模様 " + std::to_string(pattern) + "：";
        // Even numbers get both colours, odd ones the foreground alone. From 129 on the two are
        // exchanged: 130 ends with foreground FFFFC0 and background 000080, 129 with a white
        // foreground and background 000080.
        const TextPiece block = pattern % 2 ? ShadingBlock(pattern, 0x000080)
                                            : ShadingBlock(pattern, 0x000080, 0xFFFFC0);
        // 'O' ends the shading inside the paragraph, so one pattern cannot run into the next
        // label.
        text.push_back(Paragraph({label.c_str(), block, "網掛けの見本", Attribute('O'), "。"}));
    }

    PlainDocument document;
    document.Header(header).Summary(summary).Text(text);
    return Chunked(document, 512);
}

PlainDocument Long()
{
    HeaderFields header;
    header.title = Sjis("長い文書");
    SummaryFields summary;
    summary.shortText = Sjis("長文");
    summary.longText = Sjis("何回もの呼び出しに分けて読まれる文書。");

    // Styles change every few paragraphs and hold across the fill calls.
    std::vector<TextPiece> text;
    // Indexed by (n / 15) % 5, so the first change, at paragraph 15, takes the second letter,
    // blue; 'a', red, first comes at paragraph 75.
    const char *const colours = "a`cef";
    for (int n = 1; n <= 120; ++n) {
        std::vector<TextPiece> pieces;
        // Set at 1, 11, 21 and so on and cleared at 4, 14, 24, so the first three paragraphs of
        // every ten carry attribute bit 2.
        if (n % 10 == 1)
            pieces.push_back(Attribute('X'));
        if (n % 10 == 4)
            pieces.push_back(Attribute('['));
        if (n % 15 == 0)
            pieces.push_back(Attribute(colours[(n / 15) % 5]));
        const std::string line = "第" + std::to_string(n) +
                                 "段落：長い文書は何回かに分けて読み取られ、文字の状態はその区切りを越えて続きます。";
        pieces.push_back(line.c_str());
        if (n % 20 == 0)
            pieces.insert(pieces.end(), {LineBreak(), "段落の中の二行目。"});
        text.push_back(Paragraph(pieces));
    }
    // Paragraph 120 has just switched to yellow (120 / 15 = 8, and 8 % 5 = 3 picks 'e'), so the
    // closing line goes back to black first.
    text.push_back(Paragraph({Attribute('f'), "以上。"}));

    PlainDocument document;
    document.Header(header).Summary(summary).Text(text);
    return Chunked(document, 1000);
}

// One row of kPapers. Paper() copies the numbers into the header unchanged, so they are the
// format's own codes.
struct PaperSample {
    // Becomes the stem of both file names. It must differ from the other samples' names, or the
    // later pair would overwrite the earlier.
    const char *name;
    const char *description; // in the text and the title
    uint8_t paperCode;
    uint8_t orientation;
    // Millimetres; 0 in the rows that use one of the fixed sizes.
    uint16_t customWidthMm;
    uint16_t customHeightMm;
    uint8_t fontSizeCode;
    uint8_t fontFlags;
};

// The same size code means different sizes with and without flag 0x20: code 1 is nine points in
// the first row and ten in the postcard row. A changed code or flag needs its description changed
// too, as that text is what the document says about itself.
constexpr PaperSample kPapers[] = {
    {"paper-b4", "JIS B4 縦、九ポイント", 2, 1, 0, 0, 1, 0},
    {"paper-a5-landscape", "A5 横、七ポイント", 4, 0, 0, 0, 3, 0},
    {"paper-postcard", "はがき縦、十ポイント", 6, 1, 0, 0, 1, 0x20},
    {"paper-custom", "自由な大きさ 182×257 ミリ、十二ポイント", 5, 1, 182, 257, 2, 0x20},
    {"paper-b3", "JIS B3 縦、九ポイント", 0, 1, 0, 0, 9, 0},
};

// There is no Chunked() call here, so these short documents keep the builder's own chunking.
PlainDocument Paper(const PaperSample &paper)
{
    HeaderFields header;
    header.title = Sjis(std::string("用紙：") + paper.description);
    header.paperCode = paper.paperCode;
    header.orientation = paper.orientation;
    header.customWidthMm = paper.customWidthMm;
    header.customHeightMm = paper.customHeightMm;
    header.fontSizeCode = paper.fontSizeCode;
    header.fontFlags = paper.fontFlags;
    SummaryFields summary;
    summary.shortText = Sjis("用紙の見本");
    summary.longText = Sjis(paper.description);

    PlainDocument document;
    document.Header(header).Summary(summary).Text({
        Paragraph({"この文書の用紙は", paper.description, "です。"}),
        Paragraph({Attribute('a'), "赤い字", Attribute('f'), "と", Attribute('r'), "属性一", Attribute('s'), "。"}),
    });
    return document;
}

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    // Binary mode keeps 0A bytes from being turned into 0D 0A on Windows. The folder must already
    // exist, since a file stream does not create one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One check covers opening, writing and flushing, because a stream that has failed once stays
    // failed.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

// Both layouts of one document. The DOC stream keeps the plain body's chunk
// headers, so both carry the same DOC bytes.
void WriteBoth(const std::string &folder, const std::string &name, const PlainDocument &document)
{
    WriteFile(folder + "/" + name + ".oa2", document.Bytes());
    WriteFile(folder + "/" + name + "-compound.oa2", CompoundDocument(document).ChunkHeaders().Bytes());
}

} // namespace

int main(int argc, char **argv)
{
    // Wrong usage returns 2 and a failed write returns 1, so a build script can tell them apart.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // The first failure ends the run; files written before it stay in the folder.
    try {
        WriteBoth(folder, "sample", Sample());
        WriteBoth(folder, "features", Features());
        WriteBoth(folder, "shading", Shading());
        WriteBoth(folder, "long", Long());
        for (const PaperSample &paper : kPapers)
            WriteBoth(folder, paper.name, Paper(paper));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
