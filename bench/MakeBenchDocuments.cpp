// SPDX-License-Identifier: Apache-2.0
// Writes the benchmark's inputs, the same every run: a large plain document
// of Japanese text typical of documents, the same characters as a raw CP932
// file, the same content as a compound document, and many small documents
// (doc00000.oa2 on, each with its raw text in small-raw/). MEGABYTES 0 writes
// no large document; SMALL_COUNT 0 no small one.
//
//   make_bench_documents OUTDIR [MEGABYTES] [SMALL_COUNT]
#include "tests/builders/CompoundDocument.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace oa2::testdoc;

// A fixed pseudo-random sequence, so every run writes the same bytes.
struct Sequence {
    uint32_t state;
    uint32_t Next() { return state = state * 1103515245u + 12345u, state >> 8; }
};

// Lines of 30-80 characters of kanji, kana, ASCII and half-width katakana,
// with now and then an attribute or colour code. Returns the document's
// text pieces and, in raw, the same characters without the codes.
std::vector<TextPiece> TypicalText(size_t textBytes, uint32_t seed, std::vector<uint8_t> &raw)
{
    static const std::vector<std::vector<uint8_t>> phrases = {
        Sjis("日本語の文章を読み取ります。"),
        Sjis("これは試験のための文です、"),
        Sjis("ABC 123 "),
        Sjis("ｶﾀｶﾅ ﾃﾞｰﾀ "),
        Sjis("漢字と仮名が混じった行"),
        Sjis("東京都千代田区"),
        Sjis("会議の資料"),
        Sjis("平成十年度の報告書"),
        Sjis("Total: 4,500 yen. "),
        Sjis("「記録」と『保存』"),
    };
    Sequence random{seed};
    std::vector<TextPiece> pieces;
    size_t total = 0, lineChars = 0, lineTarget = 30 + random.Next() % 51;
    while (total < textBytes) {
        const std::vector<uint8_t> &phrase = phrases[random.Next() % phrases.size()];
        pieces.push_back(phrase);
        raw.insert(raw.end(), phrase.begin(), phrase.end());
        total += phrase.size();
        lineChars += phrase.size() / 2 + 1;
        const uint32_t roll = random.Next() % 40;
        if (roll == 0)
            pieces.push_back(Attribute('r')), pieces.push_back(Attribute('s')), total += 6;
        else if (roll == 1)
            pieces.push_back(Attribute('a')), total += 3;
        if (lineChars >= lineTarget) {
            pieces.push_back(LineEnd());
            raw.insert(raw.end(), {0x0D, 0x0A});
            total += 2;
            lineChars = 0;
            lineTarget = 30 + random.Next() % 51;
        }
    }
    pieces.push_back(LineEnd());
    raw.insert(raw.end(), {0x0D, 0x0A});
    return pieces;
}

void Write(const std::filesystem::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_bench_documents OUTDIR [MEGABYTES] [SMALL_COUNT]\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 50;
    const size_t small = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 10000;
    try {
        std::filesystem::create_directories(out);
        if (megabytes > 0) {
            std::vector<uint8_t> raw;
            const PlainDocument large = PlainDocument().Text(TypicalText(megabytes << 20, 1, raw));
            Write(out / "large.oa2", large.Bytes());
            Write(out / "large.cp932", raw);
            Write(out / "large-compound.oa2", CompoundDocument(large).SectorSize(4096).Bytes());
        }
        if (small > 0) {
            std::filesystem::create_directories(out / "small");
            std::filesystem::create_directories(out / "small-raw");
        }
        for (size_t i = 0; i < small; ++i) {
            std::vector<uint8_t> smallRaw;
            char name[40];
            std::snprintf(name, sizeof name, "doc%05zu.oa2", i);
            Write(out / "small" / name, PlainDocument().Text(TypicalText(4000, uint32_t(i + 2), smallRaw)).Bytes());
            std::snprintf(name, sizeof name, "doc%05zu.cp932", i);
            Write(out / "small-raw" / name, smallRaw);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "make_bench_documents: %s\n", error.what());
        return 1;
    }
    return 0;
}
