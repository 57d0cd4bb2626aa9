// SPDX-License-Identifier: Apache-2.0
// Builds the directory tree of storages, places every stream, and writes the
// FAT, DIFAT, mini FAT and directory to match.
#include "CompoundWriter.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace oa2::test {

namespace {

// Writes a whole compound file in memory from a list of stream paths and contents. The paths
// become a vector of nodes that refer to each other by index, and the siblings of each storage are
// linked into a search tree of the requested shape. Streams below the cutoff are packed into the
// mini stream and larger ones get sectors of their own. All areas are measured first, because the
// FAT must also cover itself; then sectors are handed out in sequence, and only after that are the
// bytes written, when every start is known.
constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kFatMark = 0xFFFFFFFD;
constexpr uint32_t kDifatMark = 0xFFFFFFFC;
// The same value as kFree, but used for directory entry links and not for sectors.
constexpr uint32_t kNone = 0xFFFFFFFF;
// A stream of exactly 4096 bytes already gets regular sectors; 4095 bytes still go to the mini
// stream.
constexpr uint32_t kCutoff = 4096;

// One directory entry in the making. children lists a storage's members as found, while left,
// right and child are the links written to the file. bytes points into the caller's streams, which
// must outlive the node. start counts mini sectors for a small stream and regular sectors
// otherwise, and stays kEnd for an empty stream.
struct Node {
    std::u16string name;
    uint8_t type; // 1 storage, 2 stream, 5 root
    const Bytes *bytes = nullptr;
    std::vector<uint32_t> children;
    uint32_t left = kNone, right = kNone, child = kNone;
    uint32_t start = kEnd;
    uint32_t size = 0;
};

std::u16string Utf16(const std::string &utf8)
{
    glong length = 0;
    gunichar2 *units = g_utf8_to_utf16(utf8.c_str(), -1, nullptr, &length, nullptr);
    std::u16string text(reinterpret_cast<const char16_t *>(units), std::size_t(length));
    g_free(units);
    return text;
}

// The format's name order: length first, then the units uppercased (ASCII
// is all the tests' sorting needs).
bool Before(const std::u16string &a, const std::u16string &b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char16_t x = a[i] >= 'a' && a[i] <= 'z' ? char16_t(a[i] - 32) : a[i];
        const char16_t y = b[i] >= 'a' && b[i] <= 'z' ? char16_t(b[i] - 32) : b[i];
        if (x != y)
            return x < y;
    }
    return false;
}

// Makes the middle of the half-open range the subtree's root and recurses on both sides. With five
// names, entry 2 is the root, 1 and 4 are its children, and 0 and 3 hang to the left of those.
uint32_t Balanced(std::vector<Node> &nodes, const std::vector<uint32_t> &sorted, std::size_t begin, std::size_t end)
{
    if (begin >= end)
        return kNone;
    const std::size_t middle = begin + (end - begin) / 2;
    nodes[sorted[middle]].left = Balanced(nodes, sorted, begin, middle);
    nodes[sorted[middle]].right = Balanced(nodes, sorted, middle + 1, end);
    return sorted[middle];
}

// Links one storage's members and returns the entry its child field must name. Whatever the shape,
// an in-order walk meets the names in sorted order; the right chain starts at the first name and
// the left chain at the last.
uint32_t Tree(std::vector<Node> &nodes, std::vector<uint32_t> sorted, TreeShape shape)
{
    std::sort(sorted.begin(), sorted.end(),
              [&](uint32_t a, uint32_t b) { return Before(nodes[a].name, nodes[b].name); });
    if (sorted.empty())
        return kNone;
    switch (shape) {
    case TreeShape::Balanced: return Balanced(nodes, sorted, 0, sorted.size());
    case TreeShape::RightChain:
        for (std::size_t i = 0; i + 1 < sorted.size(); ++i)
            nodes[sorted[i]].right = sorted[i + 1];
        return sorted.front();
    case TreeShape::LeftChain:
        for (std::size_t i = 1; i < sorted.size(); ++i)
            nodes[sorted[i]].left = sorted[i - 1];
        return sorted.back();
    }
    return kNone;
}

void Put16(Bytes &bytes, std::size_t offset, uint16_t value)
{
    bytes[offset] = uint8_t(value);
    bytes[offset + 1] = uint8_t(value >> 8);
}

void Put32(Bytes &bytes, std::size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + std::size_t(i)] = uint8_t(value >> (8 * i));
}

// Rounds up, so 4097 bytes need 9 sectors of 512, and nothing needs 0.
uint32_t CeilDiv(uint64_t a, uint64_t b)
{
    return uint32_t((a + b - 1) / b);
}

} // namespace

Bytes WriteCompound(const std::vector<StreamContent> &streams, const CompoundLayout &layout)
{
    const uint32_t sectorSize = 1u << layout.sectorShift;
    // A FAT entry takes four bytes: shift 9 gives 512-byte sectors with 128 entries, shift 12
    // gives 4096 with 1024.
    const uint32_t perSector = sectorSize / 4;

    // The tree of storages and streams; node 0 is the root.
    std::vector<Node> nodes(1);
    nodes[0].name = u"Root Entry";
    nodes[0].type = 5;
    for (const StreamContent &item : streams) {
        uint32_t parent = 0;
        std::size_t begin = 0;
        for (;;) {
            const std::size_t slash = item.path.find('/', begin);
            // On the last part slash is npos, and the huge count makes substr run to the end of
            // the path.
            const std::u16string name = Utf16(item.path.substr(begin, slash - begin));
            if (slash == std::string::npos) {
                Node stream;
                stream.name = name;
                stream.type = 2;
                stream.bytes = &item.bytes;
                stream.size = uint32_t(item.bytes.size());
                nodes.push_back(stream);
                nodes[parent].children.push_back(uint32_t(nodes.size() - 1));
                break;
            }
            uint32_t found = kNone;
            // Only storages match, so "A/x" and "A/y" share one storage A. Indices are used
            // throughout because push_back may move the nodes.
            for (uint32_t child : nodes[parent].children)
                if (nodes[child].type == 1 && nodes[child].name == name)
                    found = child;
            if (found == kNone) {
                Node storage;
                storage.name = name;
                storage.type = 1;
                nodes.push_back(storage);
                found = uint32_t(nodes.size() - 1);
                nodes[parent].children.push_back(found);
            }
            parent = found;
            begin = slash + 1;
        }
    }
    // Linking waits until every path is in, since a later path can add members to an earlier
    // storage.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].type != 2)
            nodes[i].child = Tree(nodes, nodes[i].children, layout.tree);

    // Sizes of every area, then the FAT large enough to cover them all.
    Bytes miniStream;
    std::vector<uint32_t> miniFat;
    uint32_t regularSectors = 0;
    for (Node &node : nodes) {
        if (node.type != 2 || node.size == 0)
            continue;
        if (node.size < kCutoff) {
            const uint32_t first = uint32_t(miniFat.size());
            const uint32_t count = CeilDiv(node.size, 64);
            // A 100-byte stream takes two mini sectors: the first entry points to the next and the
            // second is kEnd.
            for (uint32_t i = 0; i < count; ++i)
                miniFat.push_back(i + 1 < count ? first + i + 1 : kEnd);
            node.start = first;
            miniStream.insert(miniStream.end(), node.bytes->begin(), node.bytes->end());
            // Padding to whole mini sectors keeps miniStream in step with miniFat, so the next
            // stream starts at the mini sector its index names.
            miniStream.resize(std::size_t(first + count) * 64, 0);
        } else {
            regularSectors += CeilDiv(node.size, sectorSize);
        }
    }
    const uint32_t directorySectors = CeilDiv(nodes.size() * 128, sectorSize);
    const uint32_t miniFatSectors = CeilDiv(miniFat.size() * 4, sectorSize);
    const uint32_t miniStreamSectors = CeilDiv(miniStream.size(), sectorSize);
    const uint32_t fixed = directorySectors + miniFatSectors + miniStreamSectors + regularSectors;
    uint32_t fatSectors = std::max<uint32_t>(layout.minimumFatSectors, 1);
    uint32_t difatSectors;
    // The FAT needs entries for its own sectors and the DIFAT's, so its size is raised until it
    // suffices. With 128 entries a sector and 128 other sectors, one FAT sector must cover 129, so
    // it becomes two, which cover the resulting 130.
    for (;;) {
        // The header lists 109 FAT sectors; each DIFAT sector lists perSector - 1 more and keeps
        // its last slot for the link. A minimum of 110 FAT sectors therefore brings in one DIFAT
        // sector.
        difatSectors = fatSectors > 109 ? CeilDiv(fatSectors - 109, perSector - 1) : 0;
        const uint32_t needed = CeilDiv(uint64_t(fixed) + fatSectors + difatSectors, perSector);
        if (needed <= fatSectors)
            break;
        fatSectors = needed;
    }
    const uint32_t total = fixed + fatSectors + difatSectors;

    std::vector<uint32_t> fat(std::size_t(fatSectors) * perSector, kFree);
    uint32_t next = 0;
    // Takes the next count sectors and returns the first, or kEnd for none. A nonzero mark fills
    // all their entries; 0 chains them. Three sectors from 5 give 5 to 6, 6 to 7, 7 to kEnd.
    auto place = [&](uint32_t count, uint32_t mark) {
        const uint32_t first = next;
        for (uint32_t i = 0; i < count; ++i)
            fat[first + i] = mark != 0 ? mark : (i + 1 < count ? first + i + 1 : kEnd);
        next += count;
        return count ? first : kEnd;
    };
    // Each area is one unbroken run, which the writing below relies on when it addresses sectors
    // as start plus index. The areas placed must add up to total.
    const uint32_t fatStart = place(fatSectors, kFatMark);
    const uint32_t difatStart = place(difatSectors, kDifatMark);
    const uint32_t directoryStart = place(directorySectors, 0);
    const uint32_t miniFatStart = place(miniFatSectors, 0);
    // The root entry's start and size describe the mini stream, so they are set before the
    // directory is written.
    nodes[0].start = place(miniStreamSectors, 0);
    nodes[0].size = uint32_t(miniStream.size());
    for (Node &node : nodes)
        if (node.type == 2 && node.size >= kCutoff)
            node.start = place(CeilDiv(node.size, sectorSize), 0);

    Bytes file(std::size_t(total + 1) * sectorSize, 0);
    // The header fills the first sector-sized slot, so sector 0 begins one sectorSize into the
    // file.
    auto sector = [&](uint32_t n) { return std::size_t(n + 1) * sectorSize; };

    // Header.
    static const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(file.data(), signature, 8);
    Put16(file, 0x18, 0x3E);
    Put16(file, 0x1A, layout.sectorShift == 12 ? 4 : 3);
    Put16(file, 0x1C, 0xFFFE);
    Put16(file, 0x1E, uint16_t(layout.sectorShift));
    // The mini sector size as a shift: 1 << 6 is the 64 used above.
    Put16(file, 0x20, 6);
    // The directory sector count is stored only with 4096-byte sectors; with 512-byte ones the
    // field must be 0.
    Put32(file, 0x28, layout.sectorShift == 12 ? directorySectors : 0);
    Put32(file, 0x2C, fatSectors);
    Put32(file, 0x30, directoryStart);
    Put32(file, 0x38, kCutoff);
    Put32(file, 0x3C, miniFatSectors ? miniFatStart : kEnd);
    Put32(file, 0x40, miniFatSectors);
    Put32(file, 0x44, difatSectors ? difatStart : kEnd);
    Put32(file, 0x48, difatSectors);
    for (uint32_t i = 0; i < 109; ++i)
        Put32(file, 0x4C + 4 * i, i < fatSectors ? fatStart + i : kFree);

    // DIFAT sectors: the FAT sectors after the first 109, then the link.
    for (uint32_t d = 0; d < difatSectors; ++d) {
        for (uint32_t k = 0; k + 1 < perSector; ++k) {
            // With 512-byte sectors the first DIFAT sector lists FAT sectors 109 to 235, and the
            // second starts at 236.
            const uint32_t index = 109 + d * (perSector - 1) + k;
            Put32(file, sector(difatStart + d) + 4 * k, index < fatSectors ? fatStart + index : kFree);
        }
        // The layout chooses the value that ends the chain.
        Put32(file, sector(difatStart + d) + 4 * (perSector - 1),
              d + 1 < difatSectors ? difatStart + d + 1 : layout.lastDifatLink);
    }
    for (std::size_t i = 0; i < fat.size(); ++i)
        Put32(file, sector(fatStart) + 4 * i, fat[i]);
    for (std::size_t i = 0; i < miniFat.size(); ++i)
        Put32(file, sector(miniFatStart) + 4 * i, miniFat[i]);
    // The file starts zeroed, and a 0 here would read as a link to mini sector 0, so unused
    // entries are marked free.
    for (std::size_t i = miniFat.size(); i < std::size_t(miniFatSectors) * perSector; ++i)
        Put32(file, sector(miniFatStart) + 4 * i, kFree);
    // An empty mini stream has kEnd as its start, which is no place in the file.
    if (!miniStream.empty())
        std::memcpy(&file[sector(nodes[0].start)], miniStream.data(), miniStream.size());

    // Directory: every node, then free entries to the end of the sector.
    for (std::size_t i = 0; i < std::size_t(directorySectors) * sectorSize / 128; ++i) {
        const std::size_t at = sector(directoryStart) + 128 * i;
        if (i >= nodes.size()) {
            // Zero would name the root entry, so the links of a free entry need kNone; its type
            // stays 0 from the zeroed file.
            Put32(file, at + 0x44, kNone);
            Put32(file, at + 0x48, kNone);
            Put32(file, at + 0x4C, kNone);
            continue;
        }
        const Node &node = nodes[i];
        for (std::size_t u = 0; u < node.name.size() && u < 31; ++u)
            Put16(file, at + 2 * u, uint16_t(node.name[u]));
        // The length is in bytes and counts the terminator: "Root Entry" has 10 units and stores
        // 22. A name is cut at 31 units so that the terminator fits in the 64-byte field.
        Put16(file, at + 0x40, uint16_t(2 * (std::min<std::size_t>(node.name.size(), 31) + 1)));
        file[at + 0x42] = node.type;
        file[at + 0x43] = 1; // black
        Put32(file, at + 0x44, node.left);
        Put32(file, at + 0x48, node.right);
        Put32(file, at + 0x4C, node.child);
        Put32(file, at + 0x74, node.type == 1 ? 0 : node.start);
        Put32(file, at + 0x78, node.size);
        Put32(file, at + 0x7C, layout.junkInHighSizes && layout.sectorShift == 9 ? 0xDEAD0000u + uint32_t(i) : 0);
        // Small streams were already copied as part of the mini stream, and their start is no
        // regular sector.
        if (node.type == 2 && node.size >= kCutoff)
            std::memcpy(&file[sector(node.start)], node.bytes->data(), node.size);
    }
    return file;
}

} // namespace oa2::test
