// SPDX-License-Identifier: Apache-2.0
// Damaged compound files: a good file with one field patched, or cut short.
// Each gives a null root, a failed OpenStream or a short read, never a
// crash, a hang, a leak, or an allocation the file's size does not allow.
#include "CompoundLibrary.h"
#include "CompoundWriter.h"
#include "FileImage.h"
#include "GsfFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace oa2::test {
namespace {

// Small and S/inner and S/T/deep are mini streams; Large is regular.
std::vector<StreamContent> Streams()
{
    // The sizes decide what the damage rows can patch. In 64-byte mini sectors Small takes two,
    // S/inner five and S/T/deep four. Large takes ten sectors of 512 bytes or two of 4,096, so a
    // row that patches the fourth sector of its chain needs a base with 512-byte sectors.
    return {
        {"Small", Pattern(100, 1)},
        {"Large", Pattern(5000, 2)},
        {"S/inner", Pattern(300, 3)},
        {"S/T/deep", Pattern(200, 4)},
    };
}

// The values are also map keys in EachDamageFailsWhereItShould. That test builds the bases from
// its own list, and a value used in a row but absent from the list makes bases.at throw.
enum class Base {
    Gsf512,  // libgsf, version 3: data first, tables at the end
    Gsf4096, // libgsf, version 4
    Own,     // the tests' writer: tables first, Large's sectors last
    Difat    // the tests' writer with 300 FAT sectors: two DIFAT sectors
};

// Builds the file anew on each call, so callers that need a base many times keep the result. The
// two layouts for the tests' writer name only their first members; the rest keep the defaults of
// CompoundLayout, such as the end-of-chain marker as the last DIFAT link.
Bytes BaseFile(Base base)
{
    switch (base) {
    case Base::Gsf512: return GsfWrite(Streams(), 512);
    case Base::Gsf4096: return GsfWrite(Streams(), 4096);
    case Base::Own: return WriteCompound(Streams(), {9, TreeShape::Balanced});
    // The header lists 109 FAT sectors, which leaves 191 of the 300. A 512-byte DIFAT sector lists
    // 127 and keeps its last four bytes for the link, so 191 need two: the first full, the second
    // with 64. The DIFAT rows rely on there being exactly a first and a second.
    case Base::Difat: return WriteCompound(Streams(), {9, TreeShape::Balanced, 300});
    }
    // Reached only with a value outside the enum, since each case above returns.
    return {};
}

// What a row expects of one stream in a storage that has opened. A row whose storage must not open
// lists no streams.
enum class Outcome {
    Reads, // the whole stream, as written
    Fails, // OpenStream gives 0
    Short  // opens; the bytes the file still holds, Row::missing fewer than written
};

// The members are filled in by position in kRows, so their order matters. The damage function gets
// its own copy of the base and must change at least one byte, or the test stops at that row. One
// value of missing serves every Short stream of the row.
struct Row {
    const char *name;
    Base base;
    std::function<void(FileImage &)> damage;
    bool storageOpens;
    std::map<std::string, Outcome> streams; // unlisted streams: anything but a crash
    uint32_t missing = 0;                   // for Short
};

// name is that of a single directory entry, not a path: "inner", not "S/inner". For a stream under
// 4,096 bytes the number returned counts mini sectors, so it belongs with MiniFatEntry; for Large
// it counts sectors of the file and belongs with FatEntry.
uint32_t Start(const FileImage &image, const char *name)
{
    return image.Get32(image.Entry(name, kEntryStart));
}

// Counts the slots in the directory's sectors, used or not. The root, two storages and four
// streams fill seven entries, while 512-byte sectors hold four each, so the directory has room for
// at least eight and its last slot is unused. The row "sibling link to an unused entry" depends on
// that; one more stream in Streams would fill the eighth.
uint32_t DirectoryEntries(const FileImage &image)
{
    return uint32_t(image.Chain(image.Get32(kHeaderFirstDirectory)).size() * image.SectorSize() / 128);
}

// Looks only in the first mini FAT sector, so miniSector must be below 128 with 512-byte sectors.
// The streams here use eleven mini sectors in all, well within it.
std::size_t MiniFatEntry(const FileImage &image, uint32_t miniSector)
{
    return image.SectorOffset(image.Get32(kHeaderFirstMiniFat)) + 4 * miniSector;
}

// size must not exceed the present size, or resize would add zero bytes instead. Anything to be
// looked up in the image has to be read before the cut, because the lookups need the header and
// the tables.
void Cut(FileImage &image, std::size_t size)
{
    image.Data().resize(size);
}

const Outcome R = Outcome::Reads, F = Outcome::Fails, S = Outcome::Short;

// Each damage function finds its offsets while the image is still good and only then writes, since
// a walk through a damaged chain would give other places or throw. Except for the cuts and the row
// on version-3 sizes, a row changes a single field, so a failure points to one check in the
// reader.
const Row kRows[] = {
    // Header.
    {"bad signature", Base::Gsf512, [](FileImage &f) { f.Data()[0] ^= 1; }, false, {}},
    {"signature's last byte", Base::Gsf512, [](FileImage &f) { f.Data()[7] = 0; }, false, {}},
    {"bad byte order", Base::Gsf512, [](FileImage &f) { f.Put16(kHeaderByteOrder, 0xFEFF); }, false, {}},
    {"sector shift 10", Base::Gsf512, [](FileImage &f) { f.Put16(kHeaderSectorShift, 10); }, false, {}},
    {"version 3 with 4,096-byte sectors",
     Base::Gsf512,
     [](FileImage &f) { f.Put16(kHeaderSectorShift, 12); },
     false,
     {}},
    {"version 4 with 512-byte sectors", Base::Gsf512, [](FileImage &f) { f.Put16(kHeaderVersion, 4); }, false, {}},
    {"version 2", Base::Gsf512, [](FileImage &f) { f.Put16(kHeaderVersion, 2); }, false, {}},
    {"mini sector shift 7", Base::Gsf512, [](FileImage &f) { f.Put16(kHeaderMiniShift, 7); }, false, {}},
    {"mini stream cutoff 8192", Base::Gsf512, [](FileImage &f) { f.Put32(kHeaderMiniCutoff, 8192); }, false, {}},
    {"no FAT sectors", Base::Gsf512, [](FileImage &f) { f.Put32(kHeaderFatSectors, 0); }, false, {}},
    {"huge FAT sector count", Base::Gsf512, [](FileImage &f) { f.Put32(kHeaderFatSectors, 0xFFFFFFFF); }, false, {}},
    {"FAT sector count one more than the file's sectors",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(kHeaderFatSectors, f.SectorCount() + 1); },
     false,
     {}},
    {"huge directory sector count",
     Base::Gsf4096,
     [](FileImage &f) { f.Put32(kHeaderDirectorySectors, 0xFFFFFFFF); },
     false,
     {}},
    {"huge mini FAT sector count",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(kHeaderMiniFatSectors, 0x7FFFFFFF); },
     false,
     {}},
    {"huge DIFAT sector count",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(kHeaderDifatSectors, 0x40000000); },
     false,
     {}},
    {"FAT sector past the end", Base::Gsf512, [](FileImage &f) { f.Put32(kHeaderDifat, 0x00100000); }, false, {}},
    {"FAT sector given as the free marker",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(kHeaderDifat, kFreeSector); },
     false,
     {}},

    // DIFAT.
    {"DIFAT loop",
     Base::Difat,
     [](FileImage &f) {
         // The last four bytes of a DIFAT sector, at 508 of 512, link to the next one. The first
         // sector now links to itself, so the second, with the last 64 FAT sectors, is never
         // reached.
         const uint32_t first = f.DifatSectors().at(0);
         f.Put32(f.SectorOffset(first) + f.SectorSize() - 4, first);
     },
     false,
     {}},
    {"DIFAT link past the end",
     Base::Difat,
     [](FileImage &f) { f.Put32(f.SectorOffset(f.DifatSectors().at(0)) + f.SectorSize() - 4, 0x00FFFFFF); },
     false,
     {}},
    {"DIFAT chain ends too soon",
     Base::Difat,
     [](FileImage &f) { f.Put32(f.SectorOffset(f.DifatSectors().at(0)) + f.SectorSize() - 4, kEndOfChain); },
     false,
     {}},
    {"no DIFAT sector where one is needed",
     Base::Difat,
     [](FileImage &f) { f.Put32(kHeaderFirstDifat, kEndOfChain); },
     false,
     {}},
    // Tolerated: what only concerns sectors past the end is not looked at.
    {"last DIFAT sector links back to the first",
     Base::Difat,
     [](FileImage &f) {
         // Both DIFAT sectors that the header counts have been read before this link would matter,
         // so a reader that goes by the count never follows it, and the streams must read whole.
         const std::vector<uint32_t> difat = f.DifatSectors();
         f.Put32(f.SectorOffset(difat.at(1)) + f.SectorSize() - 4, difat.at(0));
     },
     true,
     {{"Small", R}, {"Large", R}, {"S/T/deep", R}}},
    {"a FAT sector that covers only sectors past the end lies past the end",
     Base::Difat,
     [](FileImage &f) { f.Put32(f.SectorOffset(f.DifatSectors().at(1)), 0x00FFFFFF); },
     true,
     {{"Small", R}, {"Large", R}}},

    // Directory sectors and tree.
    {"first directory sector past the end",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(kHeaderFirstDirectory, 0x10000); },
     false,
     {}},
    {"no directory", Base::Gsf512, [](FileImage &f) { f.Put32(kHeaderFirstDirectory, kEndOfChain); }, false, {}},
    {"cyclic directory chain",
     Base::Gsf512,
     [](FileImage &f) {
         // The chain is taken before the patch. Its last entry, which held the end marker, then
         // leads back to the first sector, so every link is a valid sector number and only a limit
         // on the length can end the walk.
         const std::vector<uint32_t> chain = f.Chain(f.Get32(kHeaderFirstDirectory));
         f.Put32(f.FatEntry(chain.back()), chain.front());
     },
     false,
     {}},
    {"directory chain ends in the free marker",
     Base::Gsf512,
     [](FileImage &f) {
         // The sectors are the same as in the good file and only the terminator differs. The
         // storage must still be refused: a free marker inside a chain does not count as its end.
         const std::vector<uint32_t> chain = f.Chain(f.Get32(kHeaderFirstDirectory));
         f.Put32(f.FatEntry(chain.back()), kFreeSector);
     },
     false,
     {}},
    {"root entry is a storage", Base::Gsf512, [](FileImage &f) { f.Data()[f.EntryAt(0, kEntryType)] = 1; }, false, {}},
    {"child pointing back to the root",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(f.Entry("T", kEntryChild), 0); },
     false,
     {}},
    {"storage that is its own child",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(f.Entry("S", kEntryChild), f.EntryIndex("S")); },
     false,
     {}},
    {"entry that is its own sibling",
     Base::Own,
     [](FileImage &f) { f.Put32(f.Entry("Small", kEntryLeft), f.EntryIndex("Small")); },
     false,
     {}},
    {"two links to one entry",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(f.Entry("Small", kEntryLeft), f.EntryIndex("inner")); },
     false,
     {}},
    {"sibling link to the root",
     Base::Gsf4096,
     [](FileImage &f) { f.Put32(f.Entry("Large", kEntryRight), 0); },
     false,
     {}},
    {"sibling link past the directory",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(f.Entry("Small", kEntryLeft), 5000); },
     false,
     {}},
    {"sibling link to an unused entry",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(f.Entry("Small", kEntryLeft), DirectoryEntries(f) - 1); },
     false,
     {}},

    // Mini stream and mini FAT.
    {"mini stream starts past the end",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(f.EntryAt(0, kEntryStart), 0x10000); },
     false,
     {}},
    {"mini stream longer than its chain",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(f.EntryAt(0, kEntrySize), 0x00FFFFFF); },
     false,
     {}},
    {"version-4 mini stream of 4 GiB or more",
     Base::Gsf4096,
     [](FileImage &f) { f.Put32(f.EntryAt(0, kEntrySizeHigh), 1); },
     false,
     {}},
    {"no mini FAT: only mini streams fail",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(kHeaderFirstMiniFat, kEndOfChain); },
     true,
     {{"Small", F}, {"Large", R}}},
    {"cyclic mini FAT chain",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(MiniFatEntry(f, Start(f, "Small")), Start(f, "Small")); },
     true,
     {{"Small", F}, {"S/inner", R}, {"Large", R}}},
    {"mini stream size larger than its mini chain",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(f.Entry("Small", kEntrySize), 4000); },
     true,
     {{"Small", F}, {"Large", R}}},
    {"mini start past the mini stream",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(f.Entry("Small", kEntryStart), 1000); },
     true,
     {{"Small", F}, {"S/inner", R}}},

    // Regular stream chains and sizes.
    {"cyclic FAT chain",
     Base::Gsf512,
     [](FileImage &f) {
         // With the sectors numbered from 0 along the chain, the walk becomes 0, 1, 2, 1, 2 and so
         // on, and never gets to the ten sectors that 5,000 bytes need. Small still reads, as its
         // own links are in the mini FAT.
         const std::vector<uint32_t> chain = f.Chain(Start(f, "Large"));
         f.Put32(f.FatEntry(chain.at(2)), chain.at(1));
     },
     true,
     {{"Large", F}, {"Small", R}}},
    {"FAT chain past the end",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(f.FatEntry(Start(f, "Large")), 0x00FFFFFF); },
     true,
     {{"Large", F}}},
    {"FAT chain ends too soon",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(f.FatEntry(f.Chain(Start(f, "Large")).at(3)), kEndOfChain); },
     true,
     {{"Large", F}, {"Small", R}}},
    {"FAT chain into the free marker",
     Base::Gsf4096,
     [](FileImage &f) { f.Put32(f.FatEntry(Start(f, "Large")), kFreeSector); },
     true,
     {{"Large", F}}},
    {"start sector past the end",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(f.Entry("Large", kEntryStart), 0x00FFFFFF); },
     true,
     {{"Large", F}}},
    {"start sector is the end-of-chain marker",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(f.Entry("Large", kEntryStart), kEndOfChain); },
     true,
     {{"Large", F}}},
    {"oversized stream size",
     Base::Gsf512,
     [](FileImage &f) { f.Put32(f.Entry("Large", kEntrySize), 0x7FFFFFFF); },
     true,
     {{"Large", F}, {"Small", R}}},
    {"stream size of 4 GiB less one",
     Base::Gsf4096,
     [](FileImage &f) { f.Put32(f.Entry("Large", kEntrySize), 0xFFFFFFFF); },
     true,
     {{"Large", F}}},
    {"version-4 stream size of 4 GiB or more",
     Base::Gsf4096,
     [](FileImage &f) { f.Put32(f.Entry("Large", kEntrySizeHigh), 1); },
     true,
     {{"Large", F}, {"Small", R}}},
    // Tolerated: version-3 writers leave junk there.
    {"junk in the high half of version-3 sizes",
     Base::Gsf512,
     [](FileImage &f) {
         // If the high half counted, Small would have a size of 4 GiB and 100 bytes. The root
         // entry is patched as well because its size is the length of the mini stream, on which
         // Small depends. In version 4 the same field does count, as the rows on sizes of 4 GiB or
         // more show.
         f.Put32(f.Entry("Large", kEntrySizeHigh), 0xDEADBEEF);
         f.Put32(f.Entry("Small", kEntrySizeHigh), 0x00000001);
         f.Put32(f.EntryAt(0, kEntrySizeHigh), 0x80000000);
     },
     true,
     {{"Large", R}, {"Small", R}}},

    // Cut short.
    {"empty file", Base::Gsf512, [](FileImage &f) { Cut(f, 0); }, false, {}},
    {"half a header", Base::Gsf512, [](FileImage &f) { Cut(f, 256); }, false, {}},
    {"the header alone", Base::Own, [](FileImage &f) { Cut(f, 512); }, false, {}},
    {"tables at the end cut off", Base::Gsf512, [](FileImage &f) { Cut(f, f.Data().size() - 512); }, false, {}},
    // Large's last sector holds 392 bytes and 120 of padding.
    {"the last sector cut short",
     Base::Own,
     [](FileImage &f) { Cut(f, f.Data().size() - 300); },
     true,
     {{"Large", S}, {"Small", R}, {"S/T/deep", R}},
     300 - 120},
    {"the last sector missing",
     Base::Own,
     [](FileImage &f) { Cut(f, f.Data().size() - 512); },
     true,
     {{"Large", F}, {"Small", R}}},
};

// The expected bytes by full path, the form that Session::Content takes. Tests look paths up with
// at(), so a misspelt path in a row throws instead of passing unnoticed.
const std::map<std::string, Bytes> &Written()
{
    // Built on the first call and kept until the program ends, so references into the map stay
    // valid across the tests.
    static const std::map<std::string, Bytes> written = [] {
        std::map<std::string, Bytes> byPath;
        // A path given twice in Streams would keep only the later bytes.
        for (const StreamContent &item : Streams())
            byPath[item.path] = item.bytes;
        return byPath;
    }();
    return written;
}

// The size comparison has to come first: it keeps std::equal from reading beyond the end of whole.
// An empty part is a prefix of anything, and so is the whole itself, so a stream that opens and
// gives no bytes passes.
bool IsPrefix(const Bytes &part, const Bytes &whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Opens and reads every stream; afterwards everything must be back and the
// allocations within what the file's size allows: no table is larger than
// the file, and the sector buffer is at most 4,096 bytes.
void ExpectBounded(Session &session)
{
    // The limits follow the damaged file, not the base. For a file cut to 2,048 bytes the largest
    // allocation may be 6,144 bytes and the peak 12,288; for an empty file they are 4,096 and
    // 8,192.
    const uint64_t fileSize = session.File().size();
    // The contents are ignored here, since the callers check them where they are known. This also
    // runs when the storage did not open, so Content is called with a null root too.
    for (const auto &entry : Written())
        session.Content(entry.first);
    // Has to come before the count of live blocks, because an open storage still holds its memory.
    // It also makes this function the last thing a test does with a session.
    session.CloseStorage();
    EXPECT_EQ(session.Host().LiveBlocks(), 0u);
    EXPECT_TRUE(session.Host().Faults().empty());
    EXPECT_LE(session.Meter().Largest(), fileSize + 4096);
    EXPECT_LE(session.Meter().Peak(), 2 * fileSize + 8192);
}

// A failed ASSERT ends the test and leaves out the remaining rows, while a failed EXPECT lets them
// run. The traces add the row's name and the path to either message.
TEST(DamagedFileTest, EachDamageFailsWhereItShould)
{
    std::map<Base, Bytes> bases;
    for (Base base : {Base::Gsf512, Base::Gsf4096, Base::Own, Base::Difat})
        bases[base] = BaseFile(base);
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.name);
        // The constructor takes its bytes by value, so the patch goes into a copy and the base
        // stays good for the next row that uses it.
        FileImage image(bases.at(row.base));
        row.damage(image);
        ASSERT_NE(image.Data(), bases.at(row.base)); // the patch changed something
        Session session(image.Data());
        // Checked in both directions: a storage that opens when it should be refused fails the row
        // just as one that does not open when it should.
        ASSERT_EQ(session.Root() != nullptr, row.storageOpens);
        for (const auto &[path, outcome] : row.streams) {
            SCOPED_TRACE(path);
            const Bytes &written = Written().at(path);
            // An empty optional means that the stream did not open. One that opened and gave no
            // bytes would be an optional holding an empty vector, which is a different outcome.
            const std::optional<Bytes> content = session.Content(path);
            switch (outcome) {
            case Outcome::Reads:
                ASSERT_TRUE(content);
                EXPECT_EQ(*content, written);
                break;
            case Outcome::Fails:
                EXPECT_FALSE(content);
                // Besides giving no content, a failed open must leave no stream behind in the
                // session.
                EXPECT_EQ(session.Stream(), nullptr);
                break;
            case Outcome::Short:
                ASSERT_TRUE(content);
                // For the row that cuts 300 bytes, 120 of them are padding, so 180 bytes of Large
                // are gone and 5,000 - 180 = 4,820 remain: nine full sectors and 212 bytes.
                EXPECT_EQ(content->size(), written.size() - row.missing);
                EXPECT_TRUE(IsPrefix(*content, written));
                break;
            }
        }
        // Runs for refused files as well, so memory taken before an opening failed has to be given
        // back too.
        ExpectBounded(session);
    }
}

// Every length of a file: a storage that opens gives each stream whole, cut
// short or not at all, never with wrong bytes.
TEST(DamagedFileTest, EveryCutFailsOrReadsAPrefix)
{
    // The two bases lose different things. With the tables first, a cut in Large's data leaves a
    // storage that can open; with the tables last, even a short cut goes into them.
    for (Base base : {Base::Own, Base::Gsf512}) {
        const Bytes file = BaseFile(base);
        std::size_t opened = 0;
        // The upper limit is included, so the last round uses the whole file and the first an
        // empty one.
        for (std::size_t length = 0; length <= file.size(); ++length) {
            SCOPED_TRACE("cut at " + std::to_string(length));
            Session session(Bytes(file.begin(), file.begin() + std::ptrdiff_t(length)));
            opened += session.Root() != nullptr;
            for (const auto &[path, bytes] : Written()) {
                // A stream that does not open is accepted at any length; only bytes that differ
                // from those written, or too many of them, fail.
                const std::optional<Bytes> content = session.Content(path);
                if (content) {
                    ASSERT_TRUE(IsPrefix(*content, bytes)) << path;
                }
            }
            ExpectBounded(session);
            // The checks in ExpectBounded are EXPECTs, which are not fatal, so after one of them
            // fails the next length is still tried.
            if (HasFatalFailure())
                return;
        }
        // Without this the test would pass if no storage ever opened, as there would be no content
        // to compare.
        EXPECT_GT(opened, 0u); // the whole file at least
    }
}

// Salvage: a stream whose chain breaks opens as its units before the break
// (and what the file holds of the next), and the chain check names the
// first unit lost and where the fault lies; the other streams read whole.
TEST(DamagedFileTest, SalvageReadsTheUnitsBeforeABreak)
{
    // Both functions are called below without another check, so the test stops here if either is
    // null.
    ASSERT_TRUE(SalvageOle().OpenStorage && FindBreak());
    // Walks the chain as it stands in the image passed in, so it gives Large's true sectors only
    // before the damage. In the rows the calls are arguments of Put32 and are therefore finished
    // before it writes.
    const auto large = [](const FileImage &f) { return f.Chain(Start(f, "Large")); };
    // The bytes expected are kept units plus extra. Ending the chain at its fourth sector keeps 4
    // * 512 = 2,048 bytes; the cut of 300 bytes keeps nine sectors and 512 - 300 = 212 bytes of
    // the tenth, all of them data, since that sector holds 392. The fault is the offset of the bad
    // link or start field, or, for a cut, the offset where the file now ends.
    const struct {
        const char *name;
        Base base;
        std::function<void(FileImage &)> damage;
        const char *path;
        uint32_t kept;                                       // units wholly readable
        uint32_t extra;                                      // bytes of the next unit the file holds
        std::function<std::size_t(const FileImage &)> fault; // on the undamaged file
    } rows[] = {
        {"FAT chain ends too soon", Base::Gsf512,
         [&](FileImage &f) { f.Put32(f.FatEntry(large(f).at(3)), kEndOfChain); }, "Large", 4, 0,
         [&](const FileImage &f) { return f.FatEntry(large(f).at(3)); }},
        {"cyclic FAT chain", Base::Gsf512, [&](FileImage &f) { f.Put32(f.FatEntry(large(f).at(2)), large(f).at(1)); },
         "Large", 3, 0, [&](const FileImage &f) { return f.FatEntry(large(f).at(2)); }},
        {"FAT chain into the free marker", Base::Gsf4096,
         [](FileImage &f) { f.Put32(f.FatEntry(Start(f, "Large")), kFreeSector); }, "Large", 1, 0,
         [](const FileImage &f) { return f.FatEntry(Start(f, "Large")); }},
        {"start sector past the end", Base::Gsf512,
         [](FileImage &f) { f.Put32(f.Entry("Large", kEntryStart), 0x00FFFFFF); }, "Large", 0, 0,
         [](const FileImage &f) { return f.Entry("Large", kEntryStart); }},
        {"cyclic mini FAT chain", Base::Gsf512,
         [](FileImage &f) { f.Put32(MiniFatEntry(f, Start(f, "Small")), Start(f, "Small")); }, "Small", 1, 0,
         [](const FileImage &f) { return MiniFatEntry(f, Start(f, "Small")); }},
        {"the last sector missing", Base::Own, [](FileImage &f) { Cut(f, f.Data().size() - 512); }, "Large", 9, 0,
         [](const FileImage &f) { return f.Data().size() - 512; }},
        {"the last sector cut short", Base::Own, [](FileImage &f) { Cut(f, f.Data().size() - 300); }, "Large", 9, 212,
         [](const FileImage &f) { return f.Data().size() - 300; }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Kept undamaged beside the patched copy, because row.fault has to walk the chains as they
        // were.
        const FileImage original(BaseFile(row.base));
        FileImage image(original.Data());
        row.damage(image);
        const Bytes &written = Written().at(row.path);
        // Goes by the size as written: a stream under 4,096 bytes lies in the mini stream in units
        // of 64 bytes, and a longer one in whole sectors of its base, 512 or 4,096 bytes.
        const uint32_t unit = written.size() < 4096 ? 64 : uint32_t(original.SectorSize());
        // Later leaves the storage unopened, so that OpenSalvage is what opens it.
        Session session(image.Data(), Session::Opening::Later);
        ASSERT_TRUE(session.OpenSalvage());
        const std::optional<Bytes> content = session.Content(row.path);
        ASSERT_TRUE(content);
        // An exact comparison, so bytes read past the break fail the row just as lost ones do.
        EXPECT_EQ(*content, Bytes(written.begin(), written.begin() + row.kept * unit + row.extra));
        for (const auto &[path, bytes] : Written()) {
            if (path != row.path) {
                // An empty optional is not equal to any bytes, so a stream that does not open
                // fails here as well.
                EXPECT_EQ(session.Content(path), bytes) << path;
            }
        }
        ExpectBounded(session);

        // The chain check gets a stream and a host of its own, apart from the session, whose
        // storage ExpectBounded has closed.
        host::MemoryStream base(image.Data().data(), image.Data().size());
        host::Host host;
        uint32_t sector = 0;
        uint32_t offset = 0;
        ASSERT_EQ(FindBreak()(base.Stream(), host.Allocator(), row.path, &sector, &offset), OA2_CFB_CHAIN_BROKEN);
        // The result is a position in the stream's chain, counted from 0, not a sector number of
        // the file. With nine units kept, the first one lost is number 9.
        EXPECT_EQ(sector, row.kept);
        EXPECT_EQ(offset, row.fault(original));
    }
}

// A whole file reads the same through either table, and its chains are
// whole.
TEST(DamagedFileTest, AWholeFileReadsTheSameInSalvageMode)
{
    // Covers both sector sizes, tables before and after the data, and a FAT found through DIFAT
    // sectors.
    for (Base base : {Base::Gsf512, Base::Gsf4096, Base::Own, Base::Difat}) {
        const Bytes file = BaseFile(base);
        Session normal(file);
        Session salvage(file, Session::Opening::Later);
        ASSERT_TRUE(salvage.OpenSalvage());
        host::MemoryStream stream(file.data(), file.size());
        host::Host host;
        uint32_t sector = 0;
        uint32_t offset = 0;
        // A null path is allowed and gives the same answer for a whole file. A path that is not
        // there has a result of its own, so it cannot be mistaken for a broken chain.
        EXPECT_EQ(FindBreak()(stream.Stream(), host.Allocator(), nullptr, &sector, &offset), OA2_CFB_CHAIN_WHOLE);
        EXPECT_EQ(FindBreak()(stream.Stream(), host.Allocator(), "Absent", &sector, &offset), OA2_CFB_NO_STREAM);
        for (const auto &[path, bytes] : Written()) {
            SCOPED_TRACE(path);
            // Two empty optionals are equal, so this line alone would pass if neither session
            // opened the stream. The comparison with the written bytes rules that out.
            EXPECT_EQ(salvage.Content(path), normal.Content(path));
            EXPECT_EQ(salvage.Content(path), bytes);
            EXPECT_EQ(FindBreak()(stream.Stream(), host.Allocator(), path.c_str(), &sector, &offset),
                      OA2_CFB_CHAIN_WHOLE);
        }
    }
}

// Every byte of the header and the tables set to 0x00 and to 0xFF in turn:
// no crash, no leak, no allocation out of bounds, whatever opens.
TEST(DamagedFileTest, EveryByteOfTheTablesMayBeWrong)
{
    const Bytes file = BaseFile(Base::Own);
    const FileImage image(file);
    // The tests' writer puts the regular streams last and Large is the only one, so its first
    // sector ends the range. The mini stream lies before it and its data bytes are changed too.
    const std::size_t tablesEnd = image.SectorOffset(Start(image, "Large")); // all but Large's data
    for (std::size_t offset = 0; offset < tablesEnd; ++offset) {
        for (const uint8_t value : {uint8_t(0x00), uint8_t(0xFF)}) {
            // Setting a byte to the value it has would test the good file again. A byte that is
            // 0x00 or 0xFF gets one round, any other byte two.
            if (file[offset] == value)
                continue;
            SCOPED_TRACE("byte " + std::to_string(offset) + " set to " + std::to_string(value));
            Bytes damaged = file;
            damaged[offset] = value;
            Session session(std::move(damaged));
            // No content is compared: a changed byte in the mini stream's data rightly gives
            // different bytes. The streams are still read in here, which sends the reader through
            // the damaged tables.
            ExpectBounded(session);
            // Unlike HasFatalFailure, this also sees failed EXPECTs, so the first bad byte ends
            // the test.
            if (HasFailure())
                return;
        }
    }
}

} // namespace
} // namespace oa2::test
