// Writes the bundled sample documents: a small plain-layout file whose text
// touches each kind of character and every control code the reader knows,
// and a compound-layout file with the same content.
//
//     make_sample samples/sample.oa2 samples/sample-compound.oa2
#include "tests/support/CompoundDocument.h"
#include "tests/support/PlainDocument.h"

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
    pieces.push_back(ParagraphEnd());
    pieces.push_back(LineEnd());
    return Join(pieces);
}

PlainDocument Sample()
{
    HeaderFields header;
    header.title = Sjis("見本文書　文字と書式");
    header.fontSizeCode = 2; // 10 points

    SummaryFields summary;
    summary.shortText = Sjis("見本文書");
    summary.longText = Sjis("文字コード、属性、色、文字の大きさ、網掛けの見本です。");

    const std::vector<TextPiece> text = {
        Paragraph({FontSizeBlock(160), Attribute('X'), "見本文書", Attribute('['), FontSizeBlock(105)}),
        Paragraph({"ひらがな：あいうえお　かきくけこ　さしすせそ"}),
        Paragraph({"漢字：日本語の文章を書きます。", LineBreak(), "行を改めて、二行目です。"}),
        Paragraph({"半角カナ：ｱｲｳｴｵ ｶﾀｶﾅ ﾃﾞｰﾀ"}),
        Paragraph({"丸数字：", Codes(0xECC7, 0xECCB), "　ローマ数字：", Codes(0xECDC, 0xECE0)}),
        Paragraph({"欧文：Caf", Code(0xFCB9), " M", Code(0xFCB0), "ller ", Code(0xFCA9), "rger Stra", Code(0xFCBB),
                   "e"}),
        Paragraph({"属性：", Attribute('r'), "属性一", Attribute('s'), "、", Attribute('!'), "属性二", Attribute('('),
                   "、", Attribute(')'), "属性三", Attribute(','), "、", Attribute('X'), "属性四", Attribute('[')}),
        Paragraph({"色：", Attribute('a'), "赤", Attribute('c'), "緑", Attribute('`'), "青", Attribute('e'), "黄",
                   Attribute('f'), "、", ColourBlock(0xFF8000), "橙", Attribute('o'), "黒"}),
        Paragraph({"大きさ：", FontSizeBlock(80), "小さな字", FontSizeBlock(240), "大きな字", FontSizeBlock(0),
                   "標準の字"}),
        Paragraph({"網掛け：", ShadingBlock(1, 0x000000, 0xFFFFFF), "網掛けの文字", Attribute('O'), "、",
                   ShadingBlock(0x81, 0xFF0000), "反転の網掛け", Attribute('O'), "。"}),
        Paragraph({"記号：〒〇※→←↑↓　「かぎ括弧」『二重かぎ括弧』"}),
        Paragraph({"本文：この文書は、読み取りの確かめに使う見本です。文字の種類ごとに段落を分け、"
                   "属性や色、文字の大きさ、網掛けを一通り含めてあります。"}),
        Paragraph({"春は桜、夏は花火、秋は紅葉、冬は雪。四季の移ろいを言葉で書き留めることは、"
                   "昔から多くの人に親しまれてきました。", LineBreak(),
                   "長い段落では、行の途中で区切りが入ることもあります。"}),
        Paragraph({"数字と英字：0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz"}),
        Paragraph({"全角英数：０１２３４５６７８９　ＡＢＣＤＥ　ａｂｃｄｅ"}),
        Paragraph({"長い文書は、何回かに分けて読み取られます。一度に書き出す量には上限があり、"
                   "続きは次の呼び出しで、止まった位置から読み進められます。"}),
        Paragraph({"以上。"}),
    };

    PlainDocument document;
    document.Header(header).Summary(summary).Text(text);
    // Chunks of 256 bytes, so that chunk headers fall inside lines and codes,
    // as they do in written files.
    document.Chunks(std::vector<size_t>(document.DocText().size() / 256, 256));
    return document;
}

// The DOC stream keeps the plain body's chunk headers, so both samples
// carry the same DOC bytes.
CompoundDocument CompoundSample() { return CompoundDocument(Sample()).ChunkHeaders(); }

void WriteFile(const char *path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error(std::string("cannot write ") + path);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PLAIN.oa2 COMPOUND.oa2\n", argv[0]);
        return 2;
    }
    try {
        WriteFile(argv[1], Sample().Bytes());
        WriteFile(argv[2], CompoundSample().Bytes());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
