// SPDX-License-Identifier: Apache-2.0
// manifest.tsv as the batch engine keeps it on the disk (ManifestStore) and
// as front ends that plan whole read it (Manifest): the journal of a killed
// run taken in, rows merged sorted with the later winning, earlier rows
// kept, empty claims dropped, look-ups through the index.
#include "convert/BatchManifest.h"
#include "convert/BatchPlan.h"

#include "tests/builders/TestFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oa2::clitest {
namespace {

using host::ManifestRow;

// Checks the manifest by writing files into a temporary folder, running a store over them and
// comparing the saved text byte for byte. Line and Manifest build both the files put in and the
// text expected, through the same ManifestLine the library offers, so the tests fix the order and
// choice of rows rather than their format. Each store is opened on the folder first, then given
// rows or asked for them, and saved last. The last test opens a second store to read back what the
// first one saved.
std::string Line(const std::string &input, const std::string &output, const char *status, uint64_t outputSize = 0)
{
    ManifestRow row;
    row.input = input;
    row.output = output;
    row.status = status;
    row.inputSize = 7;
    row.inputTime = "1.000000002";
    row.outputSize = outputSize;
    return host::ManifestLine(row);
}

// Each line brings its own line end, so the lines are joined with nothing between them.
std::string Manifest(const std::vector<std::string> &lines)
{
    std::string text = host::kManifestHeader;
    for (const std::string &line : lines)
        text += line;
    return text;
}

// Runs each case through a fresh folder: the old manifest and journal go in, the store opens and
// adds the rows, and the saved file must equal the expected text.
TEST(ManifestStoreTest, RowsOfARunAreMergedInSortedTheLaterWinning)
{
    struct Case {
        const char *name;
        std::string manifest; // before; empty: none
        std::string journal;  // a killed run's; empty: none
        std::vector<std::string> added;
        std::string expected;
    };
    // Rows are keyed and sorted by output, not input. In the fourth case z.txt comes twice and the
    // later row, from y, stays. In the last, b.txt precedes b/x.txt because a dot sorts before a
    // slash. The tab and the backslash in the fourth case's added row must survive being written,
    // parsed and written again.
    const Case cases[] = {
        {"a run's rows join the earlier ones",
         Manifest({Line("a", "a.txt", "converted", 3), Line("c", "c.txt", "converted", 4)}),
         "",
         {Line("d", "d.txt", "pending"), Line("b", "b.txt", "pending"), Line("d", "d.txt", "converted", 9)},
         Manifest({Line("a", "a.txt", "converted", 3), Line("b", "b.txt", "pending"),
                   Line("c", "c.txt", "converted", 4), Line("d", "d.txt", "converted", 9)})},
        {"a row of the run replaces the earlier one of its output",
         Manifest({Line("a", "a.txt", "converted", 3)}),
         "",
         {Line("a", "a.txt", "pending"), Line("a", "a.txt", "failed")},
         Manifest({Line("a", "a.txt", "failed")})},
        {"a killed run's journal, its torn last line left out",
         Manifest({Line("a", "a.txt", "converted", 3)}),
         Line("b", "b.txt", "pending") + Line("a", "a.txt", "converted", 5) + "torn\tlin",
         {},
         Manifest({Line("a", "a.txt", "converted", 5), Line("b", "b.txt", "pending")})},
        {"a manifest out of order, an output twice",
         Manifest(
             {Line("z", "z.txt", "converted", 1), Line("a", "a.txt", "converted", 2), Line("y", "z.txt", "failed")}),
         "",
         {Line("m\tn", "m\\n.txt", "converted", 4)},
         Manifest({Line("a", "a.txt", "converted", 2), Line("m\tn", "m\\n.txt", "converted", 4),
                   Line("y", "z.txt", "failed")})},
        {"no manifest yet",
         "",
         "",
         {Line("b", "b/x.txt", "converted", 1), Line("a", "b.txt", "converted", 2)},
         Manifest({Line("a", "b.txt", "converted", 2), Line("b", "b/x.txt", "converted", 1)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        if (!c.manifest.empty())
            folder.Write("out/manifest.tsv", c.manifest);
        if (!c.journal.empty())
            folder.Write(std::string("out/") + host::kManifestJournalName, c.journal);
        // This makes the out folder exist even in the case with neither a manifest nor a journal.
        folder.Write("out/.keep", "");
        // Front ends that plan whole read the same.
        if (c.added.empty()) {
            // Only a case that adds no rows can be checked this way, since its expected text comes
            // from the manifest and journal alone. The result is saved to another folder, so that
            // this Save does not replace the manifest the store opens next.
            host::Manifest whole;
            std::string error;
            ASSERT_TRUE(whole.Load(folder / "out", error)) << error;
            TestFolder copy;
            ASSERT_TRUE(whole.Save(copy.Path(), error)) << error;
            EXPECT_EQ(copy.Read("manifest.tsv"), c.expected);
        }
        host::ManifestStore store;
        std::string error;
        ASSERT_TRUE(store.Open(folder / "out", error)) << error;
        for (const std::string &line : c.added) {
            ManifestRow row;
            // ParseManifestLine is given the row without its line end, so the last character is
            // cut off.
            ASSERT_TRUE(host::ParseManifestLine(line.substr(0, line.size() - 1), row));
            store.Add(row);
        }
        // With false, pending rows stay although their outputs are not in the folder, as b.txt in
        // the first case shows.
        ASSERT_TRUE(store.Save(false, error)) << error;
        EXPECT_EQ(folder.Read("out/manifest.tsv"), c.expected);
        // The journal's rows are in the manifest by now, so the journal must be gone after the
        // save.
        EXPECT_FALSE(folder.Exists(std::string("out/") + host::kManifestJournalName));
        EXPECT_EQ(folder.Files("out"), (std::vector<std::string>{".keep", "manifest.tsv"})) << "no sorted run is left";
    }
}

// Two claims are added and one is already in the manifest, but only there.txt exists on the disk.
// Saving with true must drop gone.txt and also earlier.txt, which an earlier run left behind.
TEST(ManifestStoreTest, ClaimsWhoseOutputIsMissingAreDroppedAtTheEnd)
{
    TestFolder folder;
    folder.Write("out/there.txt", "x");
    folder.Write("out/manifest.tsv", Manifest({Line("e", "earlier.txt", "pending")}));
    host::ManifestStore store;
    std::string error;
    ASSERT_TRUE(store.Open(folder / "out", error)) << error;
    for (const char *output : {"there.txt", "gone.txt"}) {
        ManifestRow claim;
        claim.input = output;
        claim.output = output;
        claim.status = host::kManifestPending;
        store.Add(claim);
    }
    ASSERT_TRUE(store.Sync(error)) << error;
    ASSERT_TRUE(store.Save(true, error)) << error;
    // The claim that stays is still pending: the save looks at whether the output exists and does
    // not mark it converted.
    ManifestRow there;
    there.input = there.output = "there.txt";
    there.status = host::kManifestPending;
    EXPECT_EQ(folder.Read("out/manifest.tsv"), host::kManifestHeader + host::ManifestLine(there));
}

// More rows than one sorted run holds, looked up through the index and
// merged from several runs.
TEST(ManifestStoreTest, ManyRowsAreFoundAndMerged)
{
    // The long input names alone come to 2,400,000 bytes over these rows.
    constexpr int kRows = 40000;
    const std::string longName(60, 'n');
    // Row 100 becomes d3/100.txt. Neighbouring rows fall in different folders, so they are added
    // out of sorted order and the store has to sort them.
    const auto output = [](int i) { return "d" + std::to_string(i % 97) + "/" + std::to_string(i) + ".txt"; };
    TestFolder folder;
    folder.Write("out/.keep", "");
    {
        host::ManifestStore store;
        std::string error;
        ASSERT_TRUE(store.Open(folder / "out", error)) << error;
        for (int i = 0; i < kRows; ++i) {
            ManifestRow row;
            row.input = longName + std::to_string(i);
            row.output = output(i);
            row.status = host::kManifestConverted;
            row.outputSize = uint64_t(i);
            store.Add(row);
        }
        ASSERT_TRUE(store.Save(false, error)) << error;
    }
    // A new store, opened after the first is destroyed, can find the rows only from what was saved
    // on the disk.
    host::ManifestStore store;
    std::string error;
    ASSERT_TRUE(store.Open(folder / "out", error)) << error;
    // Steps of 7 still reach all 97 folders, with 5715 look-ups instead of 40000.
    for (int i = 0; i < kRows; i += 7) {
        ManifestRow row;
        ASSERT_TRUE(store.Find(output(i), row)) << output(i);
        EXPECT_EQ(row.input, longName + std::to_string(i));
        EXPECT_EQ(row.outputSize, uint64_t(i));
    }
    ManifestRow row;
    // The empty name and "a" sort before every row and "zz" after them all. "d0/0.txt0" falls just
    // behind the first row, d0/0.txt, so a match on the beginning alone would wrongly find it.
    for (const char *absent : {"", "a", "d0/0.txt0", "zz"})
        EXPECT_FALSE(store.Find(absent, row)) << absent;
    // The whole-file reader must find rows in the same merged manifest; a null pointer is its
    // answer for a missing one.
    host::Manifest whole;
    ASSERT_TRUE(whole.Load(folder / "out", error)) << error;
    for (int i = 0; i < kRows; i += 1009)
        EXPECT_NE(whole.Find(output(i)), nullptr);
}

} // namespace
} // namespace oa2::clitest
