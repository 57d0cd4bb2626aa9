// SPDX-License-Identifier: Apache-2.0
// The 1,396-byte header area of a document: the first 1,280 bytes of the FMT
// body, then the 116-byte summary block. Offsets count from the FMT body start.
#pragma once

#include <cstdint>

namespace oa2 {

struct DocumentHeader {
    enum : uint32_t {
        HeaderBytes = 1280,
        SummaryBytes = 116,
        AreaBytes = HeaderBytes + SummaryBytes, // 1,396
    };
    uint8_t bytes[AreaBytes];
};

// Header fields, by offset and width.
namespace header {
constexpr uint32_t B_TOP_COUNT = 2;    // steps of 576 page units
constexpr uint32_t B_BOTTOM_COUNT = 3; // subtracted from B_LINE_COUNT
constexpr uint32_t TEXT_TITLE = 11;    // 50 bytes of document character codes
constexpr uint32_t TEXT_TITLE_BYTES = 50;
constexpr uint32_t B_SETUP_FLAG = 62; // 1 passes on as 1, anything else as 0
constexpr uint32_t B_FONT_SIZE_CODE = 90;
constexpr uint32_t B_PAPER_CODE = 92;
constexpr uint32_t W_LE_CUSTOM_HEIGHT = 93; // millimetres, low byte first
constexpr uint32_t B_ORIENTATION = 95;      // 1 keeps width and height, else swapped
constexpr uint32_t W_BE_LEFT_MM = 96;
constexpr uint32_t W_BE_TOP_MM = 98;
constexpr uint32_t B_LINE_COUNT = 117;         // steps of 576 page units
constexpr uint32_t W_LE_CUSTOM_WIDTH = 130;    // millimetres, low byte first
constexpr uint32_t B_FONT_FLAGS = 142;         // bit 0x20: second font-size mapping
constexpr uint32_t B_HEADER_MARK = 1024;       // must be 1
constexpr uint32_t W_BE_SUMMARY_OFFSET = 1028; // from the FMT body start; 0 = none
constexpr uint32_t SUMMARY = DocumentHeader::HeaderBytes;
} // namespace header

// Summary block fields, by offset from the block's start.
namespace summary {
constexpr uint32_t B_MARK = 0;     // must be 2
constexpr uint32_t TEXT_SHORT = 6; // 30 bytes
constexpr uint32_t TEXT_SHORT_BYTES = 30;
constexpr uint32_t TEXT_LONG = 36; // 80 bytes
constexpr uint32_t TEXT_LONG_BYTES = 80;
} // namespace summary

} // namespace oa2
