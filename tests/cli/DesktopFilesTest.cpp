// The files that tell a desktop what an OASYS document is: the libmagic
// entry docs/oasys.magic through `file -m`, and docs/oa2-mime.xml through
// update-mime-database in a user's own data folder, read back by xdg-mime
// (without a desktop, through libfile-mimeinfo-perl's mimetype) and by GIO's
// content-type guess (from file, shared-mime-info, xdg-utils,
// libfile-mimeinfo-perl and libglib2.0-bin).
#include "tests/cli/ToolTest.h"

#include <cstdlib>
#include <filesystem>

namespace oa2::clitest {
namespace {

std::string Docs(const std::string &name)
{
    return std::string(OA2_DOCS_DIR) + "/" + name;
}

TEST(DesktopFilesTest, TheMagicEntryNamesThePlainLayoutAndItsPaper)
{
    const std::string file = FindProgram("file");
    OA2_NEED_PROGRAM(!file.empty(), "no file: install Debian's file");
    TestFolder folder;
    const Bytes sample = PlainDocumentOf({"one"});
    // Ten bytes are enough to recognise the layout but end before the paper, so the description
    // expected below stops after "plain layout".
    folder.Write("cut.oa2", Bytes(sample.begin(), sample.begin() + 10));
    folder.Write("text.txt", NotOasys());
    // Descriptions are compared whole, so a custom paper must also come without an orientation,
    // and the cut file without a paper.
    const struct {
        std::string path;
        const char *description; // empty: not ours
    } rows[] = {
        {Sample("sample.oa2"), "OASYS word-processor document, plain layout, A4, portrait"},
        {Sample("features.oa2"), "OASYS word-processor document, plain layout, A3, landscape"},
        {Sample("paper-b4.oa2"), "OASYS word-processor document, plain layout, JIS B4, portrait"},
        {Sample("paper-a5-landscape.oa2"), "OASYS word-processor document, plain layout, A5, landscape"},
        {Sample("paper-postcard.oa2"), "OASYS word-processor document, plain layout, postcard, portrait"},
        {Sample("paper-custom.oa2"), "OASYS word-processor document, plain layout, custom paper"},
        {Sample("paper-b3.oa2"), "OASYS word-processor document, plain layout, JIS B3, portrait"},
        {folder / "cut.oa2", "OASYS word-processor document, plain layout"},
        {Sample("sample-compound.oa2"), ""},
        {folder / "text.txt", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        // -m puts this entry in place of the system's magic, so a match can only come from it.
        // --brief leaves the path out of the output, which would otherwise stand before the
        // description.
        const ToolResult named = RunProgram(file, {"--brief", "-m", Docs("oasys.magic"), row.path});
        const ToolResult typed = RunProgram(file, {"--brief", "--mime-type", "-m", Docs("oasys.magic"), row.path});
        EXPECT_EQ(named.status, 0) << named.err;
        // file complains on standard error about an entry it cannot parse, so this also checks the
        // syntax of oasys.magic.
        EXPECT_EQ(named.err, "");
        // An empty description marks a row that must not match. The two checks below differ in
        // case because the description writes OASYS and the type oasys.
        if (*row.description) {
            EXPECT_EQ(named.out, std::string(row.description) + "\n");
            EXPECT_EQ(typed.out, "application/vnd.fujitsu.oasys2\n");
        } else {
            EXPECT_FALSE(Holds(named.out, "OASYS")) << named.out;
            EXPECT_FALSE(Holds(typed.out, "oasys")) << typed.out;
        }
    }
}

TEST(DesktopFilesTest, SharedMimeInfoGivesTheRegisteredTypes)
{
    const std::string update = FindProgram("update-mime-database");
    const std::string xdgMime = FindProgram("xdg-mime");
    const std::string gio = FindProgram("gio");
    OA2_NEED_PROGRAM(!update.empty(), "no update-mime-database: install Debian's shared-mime-info");
    OA2_NEED_PROGRAM(!xdgMime.empty(), "no xdg-mime: install Debian's xdg-utils");
    // Its path is not kept: xdg-mime calls mimetype by itself, found through the PATH handed on
    // below.
    OA2_NEED_PROGRAM(!FindProgram("mimetype").empty(), "no mimetype: install Debian's libfile-mimeinfo-perl");
    OA2_NEED_PROGRAM(!gio.empty(), "no gio: install Debian's libglib2.0-bin");
    // Ours in a user's data folder, as a user without root installs it; the
    // common database of the system knows compound files.
    TestFolder folder;
    // update-mime-database reads the packages folder under the folder it is given, and "home"
    // serves later as the user's data folder, where the readers look for "mime".
    std::filesystem::create_directories(folder / "home/mime/packages");
    std::filesystem::copy_file(Docs("oa2-mime.xml"), folder / "home/mime/packages/oa2-mime.xml");
    // The type application/x-ole-storage comes from this system package. Without it the compound
    // rows would fail for a reason that has nothing to do with our file.
    ASSERT_TRUE(std::filesystem::exists("/usr/share/mime/packages/freedesktop.org.xml"));
    // Writes the merged database next to packages, including the subclasses and generic-icons
    // files read below.
    const ToolResult built = RunProgram(update, {folder / "home/mime"});
    ASSERT_EQ(built.status, 0) << built.err;
    // Only a complaint that names our file counts; the status was checked above.
    EXPECT_FALSE(Holds(built.err, "oa2-mime.xml")) << built.err;
    // Declaring .oa3 a kind of compound file lets its name refine what the magic finds: the bytes
    // say compound file, the name says which one.
    EXPECT_TRUE(
        Holds(folder.Read("home/mime/subclasses"), "application/vnd.fujitsu.oasys3 application/x-ole-storage\n"));
    EXPECT_TRUE(Holds(folder.Read("home/mime/generic-icons"), "application/vnd.fujitsu.oasys2:x-office-document\n"));

    // Each sample is copied under the name in "file", so rows with the same bytes show what the
    // name adds. The compound sample goes from oasys2 to oasys3 by its extension alone, in either
    // case, and falls back to the general compound type as .bin.
    const struct {
        const char *sample;
        const char *file;
        const char *type;
    } rows[] = {
        {"sample.oa2", "plain.oa2", "application/vnd.fujitsu.oasys2"},
        {"sample.oa2", "plain.bin", "application/vnd.fujitsu.oasys2"}, // by its file mark alone
        {"sample-compound.oa2", "compound.oa2", "application/vnd.fujitsu.oasys2"},
        {"sample-compound.oa2", "compound.oa3", "application/vnd.fujitsu.oasys3"},
        {"sample-compound.oa2", "COMPOUND.OA3", "application/vnd.fujitsu.oasys3"},
        // Magic cannot look for the stream list.
        {"sample-compound.oa2", "compound.bin", "application/x-ole-storage"},
    };
    // Only the folders and PATH: no desktop, so xdg-mime asks mimetype.
    const char *path = std::getenv("PATH");
    // -i clears the environment, so no variable of a running desktop gets through. HOME names a
    // folder that is never made, which keeps the settings of whoever runs the test out; our
    // database comes from XDG_DATA_HOME, the system's from XDG_DATA_DIRS.
    const std::vector<std::string> environment = {"-i", std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
                                                  "HOME=" + folder / "none", "XDG_DATA_HOME=" + folder / "home",
                                                  "XDG_DATA_DIRS=/usr/share"};
    // env takes its options and assignments first and the program after them, hence the insertion
    // at the front. The command is taken by value, so the caller's list is not changed.
    auto run = [&environment](std::vector<std::string> command) {
        command.insert(command.begin(), environment.begin(), environment.end());
        return RunProgram("/usr/bin/env", command);
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        // copy_file throws if the target exists, so no name may occur twice in the table.
        // compound.oa3 and COMPOUND.OA3 also need a file system that tells case apart.
        std::filesystem::copy_file(Sample(row.sample), folder / row.file);
        const ToolResult queried = run({xdgMime, "query", "filetype", folder / row.file});
        EXPECT_EQ(queried.status, 0) << queried.err;
        EXPECT_EQ(queried.out, std::string(row.type) + "\n");
        // A second, independent reader of the same database must agree with xdg-mime. gio prints
        // more than this line, so it is searched for, with the newline to fix where the type ends.
        const ToolResult guessed = run({gio, "info", "-a", "standard::content-type", folder / row.file});
        EXPECT_EQ(guessed.status, 0) << guessed.err;
        EXPECT_TRUE(Holds(guessed.out, std::string("standard::content-type: ") + row.type + "\n")) << guessed.out;
    }
}

} // namespace
} // namespace oa2::clitest
