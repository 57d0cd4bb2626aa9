// SPDX-License-Identifier: Apache-2.0
// The man page and the MIME declarations against the tool: every option a
// command's --help lists, every failure reason, exit status, MIME type and
// summary name is documented under the name the code uses.
#include "tests/cli/ToolTest.h"

#include "convert/Batch.h"
#include "convert/BatchManifest.h"
#include "convert/Detect.h"
#include "convert/Failure.h"
#include "output/DocumentInfo.h"
#include "output/JsonWriter.h"
#include "output/OutputFormat.h"
#include "output/Rendering.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace oa2::clitest {
namespace {

std::string ReadDoc(const std::string &name)
{
    std::ifstream in(std::string(OA2_DOCS_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The man page with its escapes taken out: "\\-\\-json" reads "--json".
std::string ManText()
{
    const std::string roff = ReadDoc("oa2.1");
    std::string text;
    for (std::size_t i = 0; i < roff.size(); ++i) {
        if (roff.compare(i, 2, "\\-") == 0) {
            text += '-';
            ++i;
        } else if (roff.compare(i, 2, "\\f") == 0 && i + 2 < roff.size()) {
            i += 2; // a font change
        } else {
            text += roff[i];
        }
    }
    return text;
}

// Every "--name" in text.
std::vector<std::string> LongOptions(const std::string &text)
{
    std::vector<std::string> options;
    for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
        std::size_t end = at + 2;
        while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-'))
            ++end;
        if (end > at + 2)
            options.push_back(text.substr(at, end - at));
        at = end - 2;
    }
    return options;
}

TEST(DocumentationTest, TheManPageHasEveryOptionOfEveryHelp)
{
    const std::string man = ManText();
    ASSERT_FALSE(man.empty());
    for (const char *command : {"text", "html", "json", "pandoc", "info", "detect", "dump", "convert", "serve"}) {
        const ToolResult help = RunTool({command, "--help"});
        const std::vector<std::string> options = LongOptions(help.out);
        EXPECT_FALSE(options.empty());
        for (const std::string &option : options) {
            SCOPED_TRACE(std::string(command) + " " + option);
            EXPECT_TRUE(Holds(man, option)) << "not in the man page";
        }
        EXPECT_TRUE(Holds(man, std::string("oa2 ") + command));
    }
}

TEST(DocumentationTest, TheManPageNamesWhatTheCodeNames)
{
    const std::string man = ManText();
    for (host::FailureReason reason : host::kFailureReasons)
        EXPECT_TRUE(Holds(man, std::string(".B ") + host::FailureName(reason))) << host::FailureName(reason);
    for (const char *status : {".B 0\n", ".B 1\n", ".B 2\n", ".B 3\n", ".B 130\n", ".B 141\n"})
        EXPECT_TRUE(Holds(man, status)) << status;
    for (const char *type : {host::kMimeType, host::kOa3MimeType, host::kCompoundFileMimeType})
        EXPECT_TRUE(Holds(man, type)) << type;
    for (const host::SummaryField &field : host::kSummaryFields) {
        EXPECT_TRUE(Holds(man, field.dublinCore)) << field.dublinCore;
        EXPECT_TRUE(Holds(man, field.oasysName)) << field.oasysName;
    }
    EXPECT_TRUE(Holds(man, std::string(host::kCodePageName) + " (" + host::kCodePageAlias + ")"));
    EXPECT_FALSE(Holds(man, "Shift_JIS"));
    for (const char *file : {host::kManifestFileName, host::kManifestJournalName, host::kLockFileName})
        EXPECT_TRUE(Holds(man, std::string("OUTDIR/") + file)) << file;
}

TEST(DocumentationTest, TheMimeDeclarationsUseTheSameNames)
{
    const std::string xml = ReadDoc("oa2-mime.xml");
    EXPECT_TRUE(Holds(xml, std::string("<mime-type type=\"") + host::kMimeType + "\">"));
    EXPECT_TRUE(Holds(xml, std::string("<mime-type type=\"") + host::kOa3MimeType + "\">"));
    EXPECT_TRUE(Holds(xml, std::string("<sub-class-of type=\"") + host::kCompoundFileMimeType + "\"/>"));
    EXPECT_TRUE(Holds(xml, R"(value="\xf1\x10\x80\x00")"));
    EXPECT_TRUE(Holds(xml, std::string("<glob pattern=\"*") + std::string(host::kOa3Extension) + "\"/>"));
    EXPECT_TRUE(Holds(ReadDoc("oasys.magic"), std::string("!:mime\t") + host::kMimeType + "\n"));
}

TEST(DocumentationTest, TheRenderingPageHasTheTablesOfTheCode)
{
    const std::string page = ReadDoc("rendering.md");
    ASSERT_FALSE(page.empty());
    for (const host::AttributeLook &look : host::kAttributeLooks) {
        const std::string row = "| " + std::to_string(look.bit) + " | " + look.name + " | `<" + look.htmlElement +
                                ">` | `" + look.pandocElement + "` |";
        EXPECT_TRUE(Holds(page, row)) << row;
    }
    for (const host::ShadingLook &look : host::kShadingLooks) {
        const std::string row = "| " + std::to_string(look.pattern) + " | " + look.name + " |";
        EXPECT_TRUE(Holds(page, row)) << row;
    }
}

TEST(DocumentationTest, TheJsonPageAndTheManPageNameTheOutputs)
{
    const std::string page = ReadDoc("json.md");
    ASSERT_FALSE(page.empty());
    EXPECT_TRUE(Holds(page, std::string("\"format\": \"") + host::kJsonModelFormat + "\""));
    EXPECT_TRUE(Holds(page, std::string("\"format\": \"") + host::kJsonTokensFormat + "\""));
    EXPECT_TRUE(Holds(page, "\"version\": " + std::to_string(host::kJsonVersion)));
    for (const char *schema : {"oa2-document.schema.json", "oa2-tokens.schema.json", "oa2-info.schema.json"}) {
        EXPECT_TRUE(Holds(page, schema));
        EXPECT_FALSE(ReadDoc(schema).empty()) << schema;
    }
    const std::string man = ManText();
    for (const host::OutputFormat &format : host::OutputFormats()) {
        EXPECT_TRUE(Holds(man, std::string("oa2 ") + format.name)) << format.name;
        EXPECT_TRUE(Holds(man, format.extension)) << format.extension;
    }
}

} // namespace
} // namespace oa2::clitest
