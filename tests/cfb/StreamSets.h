// SPDX-License-Identifier: Apache-2.0
// The sets of streams the tests write into compound files, each stating
// what it is there to cover.
#ifndef OA2_TESTS_CFB_STREAMSETS_H
#define OA2_TESTS_CFB_STREAMSETS_H

#include "GsfFiles.h"

#include <vector>

namespace oa2::test {

// Mini streams on both sides of the 64-byte mini sector, the 4,096-byte
// cutoff on both sides, regular streams beyond 4 KiB and 64 KiB, an empty one.
std::vector<StreamContent> MiniAndRegularStreams();

// Storages three deep, streams at every level, names that sort by length
// before letters.
std::vector<StreamContent> NestedStorages();

// Enough entries for many directory sectors, spread over storages.
std::vector<StreamContent> ManyStreams();

// Japanese, Greek, Cyrillic and full-width names (UTF-8 here).
std::vector<StreamContent> InternationalNames();

// More than 109 FAT sectors' worth of 512-byte sectors (over 7 MB), so that
// the FAT is found through DIFAT sectors.
std::vector<StreamContent> BeyondTheHeaderDifat();

} // namespace oa2::test

#endif
