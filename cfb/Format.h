// SPDX-License-Identifier: Apache-2.0
// The compound file's on-disk layout as this library reads it: the header,
// the directory entry, the special sector numbers, and the little-endian
// field readers. Names carry the field's width (U16, U32).
#ifndef OA2_CFB_FORMAT_H
#define OA2_CFB_FORMAT_H

#include <cstdint>

namespace oa2::cfb {

// Header, at file offset 0. It is 512 bytes; a version-4 file pads it with
// zeros to one 4,096-byte sector. Sector n lies at file offset (n + 1) << shift.
//
//   offset  size  field
//   0x00      8   signature D0 CF 11 E0 A1 B1 1A E1
//   0x08     16   class id (unused)
//   0x18      2   minor version (unused)
//   0x1A      2   major version: 3 or 4
//   0x1C      2   byte order mark FFFE
//   0x1E      2   sector shift: 9 (version 3) or 12 (version 4)
//   0x20      2   mini sector shift: 6
//   0x22      6   reserved
//   0x28      4   directory sector count (version 4; 0 in version 3)
//   0x2C      4   FAT sector count
//   0x30      4   first directory sector
//   0x34      4   transaction signature (unused)
//   0x38      4   mini stream cutoff: 4096
//   0x3C      4   first mini FAT sector
//   0x40      4   mini FAT sector count
//   0x44      4   first DIFAT sector
//   0x48      4   DIFAT sector count
//   0x4C    436   the first 109 FAT sector numbers (the header's DIFAT)
constexpr uint32_t HEADER_SIZE = 512;
constexpr uint32_t HDR_8_SIGNATURE = 0x00;
constexpr uint32_t HDR_U16_MAJOR_VERSION = 0x1A;
constexpr uint32_t HDR_U16_BYTE_ORDER = 0x1C;
constexpr uint32_t HDR_U16_SECTOR_SHIFT = 0x1E;
constexpr uint32_t HDR_U16_MINI_SECTOR_SHIFT = 0x20;
constexpr uint32_t HDR_U32_DIRECTORY_SECTORS = 0x28;
constexpr uint32_t HDR_U32_FAT_SECTORS = 0x2C;
constexpr uint32_t HDR_U32_FIRST_DIRECTORY = 0x30;
constexpr uint32_t HDR_U32_MINI_CUTOFF = 0x38;
constexpr uint32_t HDR_U32_FIRST_MINI_FAT = 0x3C;
constexpr uint32_t HDR_U32_MINI_FAT_SECTORS = 0x40;
constexpr uint32_t HDR_U32_FIRST_DIFAT = 0x44;
constexpr uint32_t HDR_U32_DIFAT_SECTORS = 0x48;
constexpr uint32_t HDR_U32X109_DIFAT = 0x4C;

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint16_t kByteOrderMark = 0xFFFE;
constexpr uint16_t kVersion3 = 3;
constexpr uint16_t kVersion4 = 4;
constexpr uint16_t kVersion3SectorShift = 9;  // 512-byte sectors
constexpr uint16_t kVersion4SectorShift = 12; // 4,096-byte sectors
constexpr uint16_t kMiniSectorShift = 6;      // 64-byte mini sectors
constexpr uint32_t kMiniSectorSize = 1u << kMiniSectorShift;
constexpr uint32_t kMiniStreamCutoff = 4096; // smaller streams live in the mini stream
constexpr uint32_t kHeaderDifatEntries = 109;

// Sector numbers above kMaxRegularSector are markers, not sectors.
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;

// Directory entry, 128 bytes, packed into directory sectors.
//
//   offset  size  field
//   0x00     64   name, UTF-16LE, zero-terminated (at most 31 units)
//   0x40      2   name length in bytes, terminator included
//   0x42      1   object type: 0 unused, 1 storage, 2 stream, 5 root
//   0x43      1   red-black colour (ignored: trees are walked, not trusted)
//   0x44      4   left sibling
//   0x48      4   right sibling
//   0x4C      4   child (storages: the root of their children's tree)
//   0x50     16   class id (unused)
//   0x60      4   state bits (unused)
//   0x64      8   creation time (unused)
//   0x6C      8   modification time (unused)
//   0x74      4   starting sector (root: of the mini stream)
//   0x78      8   stream size (version 3: only the low 32 bits count)
constexpr uint32_t DIRECTORY_ENTRY_SIZE = 128;
constexpr uint32_t DIR_U16X32_NAME = 0x00;
constexpr uint32_t DIR_U16_NAME_BYTES = 0x40;
constexpr uint32_t DIR_U8_TYPE = 0x42;
constexpr uint32_t DIR_U32_LEFT = 0x44;
constexpr uint32_t DIR_U32_RIGHT = 0x48;
constexpr uint32_t DIR_U32_CHILD = 0x4C;
constexpr uint32_t DIR_U32_START = 0x74;
constexpr uint32_t DIR_U32_SIZE_LOW = 0x78;
constexpr uint32_t DIR_U32_SIZE_HIGH = 0x7C;

constexpr uint32_t kNameUnits = 32; // the name field's capacity, terminator included

enum EntryType : uint8_t { EntryUnused = 0, EntryStorage = 1, EntryStream = 2, EntryRoot = 5 };

constexpr uint32_t kNoEntry = 0xFFFFFFFF; // NOSTREAM: an absent sibling or child

inline uint16_t ReadLe16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t ReadLe32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace oa2::cfb

#endif
