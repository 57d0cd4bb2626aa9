// SPDX-License-Identifier: Apache-2.0
// Header, DIFAT, FAT and directory walks over a trusted file.
#include "FileImage.h"

#include <stdexcept>

namespace oa2::test {

// Lowest byte first. Each byte is widened before its shift, since a promoted int could overflow at
// 24 bits. An offset too near the end throws.
uint32_t FileImage::Get32(std::size_t offset) const
{
    return uint32_t(bytes_.at(offset)) | uint32_t(bytes_.at(offset + 1)) << 8 | uint32_t(bytes_.at(offset + 2)) << 16 |
           uint32_t(bytes_.at(offset + 3)) << 24;
}

void FileImage::Put32(std::size_t offset, uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes_.at(offset + i) = uint8_t(value >> (8 * i));
}

void FileImage::Put16(std::size_t offset, uint16_t value)
{
    bytes_.at(offset) = uint8_t(value);
    bytes_.at(offset + 1) = uint8_t(value >> 8);
}

// Read from the header each time (9 gives 512, 12 gives 4,096), so patching the shift changes
// every later lookup.
uint32_t FileImage::SectorSize() const
{
    return 1u << (bytes_.at(kHeaderSectorShift) | bytes_.at(kHeaderSectorShift + 1) << 8);
}

// Goes by the header's count, not by the end marker; a count of 0 gives an empty list.
std::vector<uint32_t> FileImage::DifatSectors() const
{
    std::vector<uint32_t> sectors;
    for (uint32_t s = Get32(kHeaderFirstDifat), n = Get32(kHeaderDifatSectors); sectors.size() < n;
         s = Get32(SectorOffset(s) + SectorSize() - 4))
        sectors.push_back(s);
    return sectors;
}

// With 512-byte sectors, sector 32,010 is entry 10 of FAT sector 250. That is number 141 beyond
// the header's 109, so entry 14 of the second DIFAT sector names it.
std::size_t FileImage::FatEntry(uint32_t sector) const
{
    const uint32_t perSector = SectorSize() / 4;
    const uint32_t index = sector / perSector; // which FAT sector
    uint32_t fatSector;
    if (index < 109) {
        fatSector = Get32(kHeaderDifat + 4 * index);
    } else {
        const uint32_t inDifat = index - 109;
        const uint32_t difat = DifatSectors().at(inDifat / (perSector - 1));
        fatSector = Get32(SectorOffset(difat) + 4 * (inDifat % (perSector - 1)));
    }
    return SectorOffset(fatSector) + 4 * (sector % perSector);
}

// Stops at the reserved markers; the length limit ends a cyclic chain.
std::vector<uint32_t> FileImage::Chain(uint32_t start) const
{
    std::vector<uint32_t> chain;
    for (uint32_t s = start; s < 0xFFFFFFFA && chain.size() <= SectorCount(); s = Get32(FatEntry(s)))
        chain.push_back(s);
    return chain;
}

std::size_t FileImage::EntryAt(uint32_t index, std::size_t field) const
{
    const uint32_t perSector = SectorSize() / 128;
    const std::vector<uint32_t> chain = Chain(Get32(kHeaderFirstDirectory));
    return SectorOffset(chain.at(index / perSector)) + 128 * (index % perSector) + field;
}

// Compares single names, not paths, and throws if none matches. The stored length is in bytes and
// includes the terminator: "Small" has 12, so six units and five characters.
uint32_t FileImage::EntryIndex(const std::string &name) const
{
    const uint32_t count = uint32_t(Chain(Get32(kHeaderFirstDirectory)).size() * SectorSize() / 128);
    for (uint32_t i = 0; i < count; ++i) {
        const std::size_t at = EntryAt(i);
        const std::size_t units = std::size_t(bytes_[at + 0x40] | bytes_[at + 0x41] << 8) / 2;
        std::string ascii;
        for (std::size_t u = 0; u + 1 < units; ++u)
            ascii += char(bytes_[at + 2 * u]);
        if (bytes_[at + kEntryType] != 0 && ascii == name)
            return i;
    }
    throw std::runtime_error("no directory entry " + name);
}

std::size_t FileImage::Entry(const std::string &name, std::size_t field) const
{
    return EntryAt(EntryIndex(name), field);
}

} // namespace oa2::test
