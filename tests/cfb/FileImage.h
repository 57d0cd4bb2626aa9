// SPDX-License-Identifier: Apache-2.0
// A good compound file as bytes to patch: finds where its header fields,
// FAT entries, DIFAT sectors and directory entries lie, so that a test can
// damage exactly one of them. It trusts the file, which a test has just
// written.
#ifndef OA2_TESTS_CFB_FILEIMAGE_H
#define OA2_TESTS_CFB_FILEIMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oa2::test {

using Bytes = std::vector<uint8_t>;

// Header fields the tests patch, and directory entry fields.
constexpr std::size_t kHeaderVersion = 0x1A, kHeaderByteOrder = 0x1C, kHeaderSectorShift = 0x1E,
                      kHeaderMiniShift = 0x20, kHeaderDirectorySectors = 0x28, kHeaderFatSectors = 0x2C,
                      kHeaderFirstDirectory = 0x30, kHeaderMiniCutoff = 0x38, kHeaderFirstMiniFat = 0x3C,
                      kHeaderMiniFatSectors = 0x40, kHeaderFirstDifat = 0x44, kHeaderDifatSectors = 0x48,
                      kHeaderDifat = 0x4C;
constexpr std::size_t kEntryType = 0x42, kEntryLeft = 0x44, kEntryRight = 0x48, kEntryChild = 0x4C, kEntryStart = 0x74,
                      kEntrySize = 0x78, kEntrySizeHigh = 0x7C;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE, kFreeSector = 0xFFFFFFFF;

class FileImage {
public:
    explicit FileImage(Bytes file) : bytes_(std::move(file)) {}

    Bytes &Data() { return bytes_; }
    const Bytes &Data() const { return bytes_; }

    uint32_t Get32(std::size_t offset) const;
    void Put32(std::size_t offset, uint32_t value);
    void Put16(std::size_t offset, uint16_t value);

    uint32_t SectorSize() const;
    std::size_t SectorOffset(uint32_t sector) const { return std::size_t(sector + 1) * SectorSize(); }
    uint32_t SectorCount() const { return uint32_t(bytes_.size() / SectorSize()) - 1; }

    // The DIFAT sectors in chain order, and the file offset of the FAT
    // entry of sector.
    std::vector<uint32_t> DifatSectors() const;
    std::size_t FatEntry(uint32_t sector) const;
    std::vector<uint32_t> Chain(uint32_t start) const;

    // The directory entry of the first entry named name (ASCII), and its
    // index; the offset of a field in it.
    uint32_t EntryIndex(const std::string &name) const;
    std::size_t Entry(const std::string &name, std::size_t field = 0) const;
    std::size_t EntryAt(uint32_t index, std::size_t field = 0) const;

private:
    Bytes bytes_;
};

} // namespace oa2::test

#endif
