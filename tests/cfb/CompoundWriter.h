// SPDX-License-Identifier: Apache-2.0
// A compound-file writer of the tests' own, for the shapes libgsf does not
// write: balanced and left-leaning directory trees, FAT sectors listed in
// DIFAT sectors in a small file (the FAT padded with sectors that cover
// nothing), junk in the high half of version-3 stream sizes, and tables laid
// out before the data so that a cut file loses stream data first. The tests
// read its output with libgsf too, as a check on the writer itself.
#ifndef OA2_TESTS_CFB_COMPOUNDWRITER_H
#define OA2_TESTS_CFB_COMPOUNDWRITER_H

#include "GsfFiles.h"

#include <cstdint>
#include <vector>

namespace oa2::test {

enum class TreeShape {
    Balanced,   // middle entry at the top, left and right links both used
    RightChain, // every entry the right child of the one before (libgsf's shape)
    LeftChain   // every entry the left child of the one after
};

struct CompoundLayout {
    unsigned sectorShift = 9; // 9: version 3; 12: version 4
    TreeShape tree = TreeShape::Balanced;
    uint32_t minimumFatSectors = 1;      // more than 109 makes DIFAT sectors
    uint32_t lastDifatLink = 0xFFFFFFFE; // end of chain; some writers put a free marker
    bool junkInHighSizes = false;        // version 3 only
};

// Layout: header, FAT, DIFAT, directory, mini FAT, mini stream, then the
// regular streams in the order given.
Bytes WriteCompound(const std::vector<StreamContent> &streams, const CompoundLayout &layout);

} // namespace oa2::test

#endif
