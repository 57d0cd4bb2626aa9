// SPDX-License-Identifier: Apache-2.0
// The files that tell a desktop what an OASYS document is: the libmagic
// entry docs/oasys.magic through `file -m`, and docs/oa2-mime.xml through
// update-mime-database and GIO's content-type guess (from file,
// shared-mime-info and libglib2.0-bin).
#include "tests/cli/ToolTest.h"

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
    folder.Write("cut.oa2", Bytes(sample.begin(), sample.begin() + 10));
    folder.Write("text.txt", NotOasys());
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
        const ToolResult named = RunProgram(file, {"--brief", "-m", Docs("oasys.magic"), row.path});
        const ToolResult typed = RunProgram(file, {"--brief", "--mime-type", "-m", Docs("oasys.magic"), row.path});
        EXPECT_EQ(named.status, 0) << named.err;
        EXPECT_EQ(named.err, "");
        if (*row.description) {
            EXPECT_EQ(named.out, std::string(row.description) + "\n");
            EXPECT_EQ(typed.out, "application/x-oasys\n");
        } else {
            EXPECT_FALSE(Holds(named.out, "OASYS")) << named.out;
            EXPECT_FALSE(Holds(typed.out, "x-oasys")) << typed.out;
        }
    }
}

TEST(DesktopFilesTest, SharedMimeInfoTellsBothLayouts)
{
    const std::string update = FindProgram("update-mime-database");
    const std::string gio = FindProgram("gio");
    OA2_NEED_PROGRAM(!update.empty(), "no update-mime-database: install Debian's shared-mime-info");
    OA2_NEED_PROGRAM(!gio.empty(), "no gio: install Debian's libglib2.0-bin");
    // A database of ours and the common one, which knows compound files.
    TestFolder folder;
    std::filesystem::create_directories(folder / "share/mime/packages");
    std::filesystem::copy_file(Docs("oa2-mime.xml"), folder / "share/mime/packages/oa2-mime.xml");
    const std::string common = "/usr/share/mime/packages/freedesktop.org.xml";
    ASSERT_TRUE(std::filesystem::exists(common));
    std::filesystem::copy_file(common, folder / "share/mime/packages/freedesktop.org.xml");
    const ToolResult built = RunProgram(update, {folder / "share/mime"});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_FALSE(Holds(built.err, "oa2-mime.xml")) << built.err;
    EXPECT_TRUE(
        Holds(folder.Read("share/mime/subclasses"), "application/x-oasys-compound application/x-ole-storage\n"));
    EXPECT_TRUE(Holds(folder.Read("share/mime/generic-icons"), "application/x-oasys:x-office-document\n"));

    std::filesystem::copy_file(Sample("sample.oa2"), folder / "plain.oa2");
    std::filesystem::copy_file(Sample("sample.oa2"), folder / "plain.bin");
    std::filesystem::copy_file(Sample("sample-compound.oa2"), folder / "compound.oa2");
    std::filesystem::copy_file(Sample("sample-compound.oa2"), folder / "compound.bin");
    const struct {
        const char *file;
        const char *type;
    } rows[] = {
        {"plain.oa2", "application/x-oasys"},
        {"plain.bin", "application/x-oasys"}, // by its file mark alone
        {"compound.oa2", "application/x-oasys-compound"},
        {"compound.bin", "application/x-ole-storage"}, // magic cannot look for the stream list
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        // GIO reads the database from XDG_DATA_DIRS; env(1) sets it for it alone.
        const ToolResult info =
            RunProgram("/usr/bin/env", {"XDG_DATA_DIRS=" + folder / "share", "XDG_DATA_HOME=" + folder / "none", gio,
                                        "info", "-a", "standard::content-type", folder / row.file});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_TRUE(Holds(info.out, std::string("standard::content-type: ") + row.type + "\n")) << info.out;
    }
}

} // namespace
} // namespace oa2::clitest
