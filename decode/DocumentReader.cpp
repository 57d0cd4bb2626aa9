// SPDX-License-Identifier: Apache-2.0
// Reading the document header and its summary block.
#include "decode/DocumentReader.h"

#include "decode/DocumentHeader.h"
#include "support/Endian.h"

namespace oa2 {

namespace {
// The header's 1,280 bytes come in three reads of 256, 768 and 256 bytes;
// a stream that ends inside one of them fails the header.
constexpr uint32_t kHeaderReads[] = {256, 768, 256};
constexpr uint8_t kHeaderMark = 1;
constexpr uint8_t kSummaryMark = 2;
} // namespace

bool DocumentReader::ReadHeader()
{
    StructureMap &map = context->structureMap;
    if (!map.fmt.present && !ReadStructure(map))
        return false;

    uint8_t *area = context->header.bytes;
    headerOffset = map.fmt.bodyOffset;
    uint32_t filled = 0;
    for (uint32_t count : kHeaderReads) {
        if (!ReadAt(area + filled, count, headerOffset))
            return false;
        filled += count;
        headerOffset += count;
    }
    if (area[header::B_HEADER_MARK] != kHeaderMark)
        return false;

    const uint32_t summaryOffset = ReadBe16(area + header::W_BE_SUMMARY_OFFSET);
    if (summaryOffset == 0)
        return true;
    headerOffset = map.fmt.bodyOffset + summaryOffset;
    if (!ReadAt(area + header::SUMMARY, DocumentHeader::SummaryBytes, headerOffset))
        return false;
    return area[header::SUMMARY + summary::B_MARK] == kSummaryMark;
}

} // namespace oa2
