// SPDX-License-Identifier: Apache-2.0
// The stream sets; contents are seeded patterns, distinct per stream.
#include "StreamSets.h"

#include <string>

namespace oa2::test {

// Builds fixed lists of paths and contents afresh on each call, so repeated calls give identical
// bytes. Seeds are not reused, so content delivered under the wrong name shows up in a comparison.
// The first two sets share no path, which lets tests join them in one file.
std::vector<StreamContent> MiniAndRegularStreams()
{
    return {
        {"Small", Pattern(100, 1)},     {"OneMini", Pattern(64, 2)},
        {"MiniPlus", Pattern(65, 3)},   {"BelowCutoff", Pattern(4095, 4)},
        {"AtCutoff", Pattern(4096, 5)}, {"Large", Pattern(5000, 6)},
        {"Larger", Pattern(70000, 7)},  {"Empty", {}},
        {"Byte", Pattern(1, 8)},
    };
}

std::vector<StreamContent> NestedStorages()
{
    return {
        {"top", Pattern(50, 11)},         {"A/one", Pattern(300, 12)},         {"A/B/two", Pattern(9000, 13)},
        {"A/B/C/three", Pattern(10, 14)}, {"Zz/Deep/leaf", Pattern(4100, 15)}, {"Zz/note", Pattern(700, 16)},
        {"Aaa/note", Pattern(20, 17)},
    };
}

std::vector<StreamContent> ManyStreams()
{
    std::vector<StreamContent> streams;
    for (unsigned i = 0; i < 300; ++i) {
        const std::string folder = i % 3 == 0 ? "" : "Folder" + std::to_string(i % 3) + "/";
        // Sizes scatter below 9000, on both sides of the cutoff: stream 0 is empty, stream 4 has
        // 3908 bytes and stream 5 has 4885.
        streams.push_back({folder + "Stream" + std::to_string(i), Pattern((i * 977) % 9000, 100 + i)});
    }
    return streams;
}

std::vector<StreamContent> InternationalNames()
{
    return {
        {"日本語", Pattern(500, 21)}, {"文書/本文.DOC", Pattern(6000, 22)}, {"文書/ﾃｽﾄ", Pattern(30, 23)},
        {"ＡＢＣ", Pattern(40, 24)},  {"Ωμέγα", Pattern(50, 25)},           {"Данные", Pattern(60, 26)},
        {"Ähnlich", Pattern(70, 27)},
    };
}

std::vector<StreamContent> BeyondTheHeaderDifat()
{
    // "Big" alone fills 16,384 sectors of 512 bytes; at 128 entries per FAT sector that takes 128
    // FAT sectors, above the 109 the header lists.
    return {
        {"Big", Pattern(8u << 20, 31)},
        {"After", Pattern(3000, 32)},
        {"Store/Tail", Pattern(10000, 33)},
    };
}

} // namespace oa2::test
