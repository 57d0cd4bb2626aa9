// SPDX-License-Identifier: Apache-2.0
// The man page and the MIME declarations against the tool: every option a
// command's --help lists, every failure reason, exit status, MIME type and
// summary name is documented under the name the code uses; the failure
// lines README.md quotes are the tool's own.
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
#include <iterator>
#include <sstream>

namespace oa2::clitest {
namespace {

// A file that cannot be opened gives an empty string, not an error. Tests that depend on the
// content therefore check that it is not empty, which makes a missing page show up as such.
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
    // compare clips its length at the end of the string, so a lone backslash in last place is
    // copied like any other character. Requests such as ".B " are kept as well, and later tests
    // search for them.
    for (std::size_t i = 0; i < roff.size(); ++i) {
        if (roff.compare(i, 2, "\\-") == 0) {
            text += '-';
            ++i;
        } else if (roff.compare(i, 2, "\\f") == 0 && i + 2 < roff.size()) {
            // The loop's own ++i skips the third character, so "\fBtext\fR" becomes "text". This
            // counts on font names of one letter.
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
    // The step adds 2 to the position, and the body sets it to end - 2, so the search goes on
    // exactly behind the name. With "--json " at 0, end is 6, the position becomes 4 and the next
    // search starts at 6; dashes inside a name are not taken for a new option.
    for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
        std::size_t end = at + 2;
        // islower is undefined for negative values, hence the cast. Anything but a lower-case
        // letter or a dash ends the name, so "--output=FILE" yields "--output".
        while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-'))
            ++end;
        // A bare "--" has no name behind it and is dropped.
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

// Whole table rows are rebuilt from the code's tables and searched for literally, so spaces, bars
// and backquotes in rendering.md must match exactly. Only this direction is tested: a row in the
// page that the code lacks goes unnoticed.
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
        // Just the first two cells are compared, so the page may describe each pattern freely in
        // further columns.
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

// text's words, split at spaces.
std::vector<std::string> Words(const std::string &text)
{
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// text with every run of white space one space.
std::string Collapsed(const std::string &text)
{
    std::string out;
    for (const std::string &word : Words(text))
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// An example of a README block: "$ oa2 ARGS" and the lines after it, what
// the tool writes to standard error (its standard output is sent to a
// file, or is empty).
struct Example {
    std::vector<std::string> args;
    std::string err;
};

// The README's blocks of examples, run in folder: "$ head -c N
// samples/NAME > CUT" writes the sample cut as head(1) cuts it (a negative
// N keeps all but the last -N bytes); "$ oa2 ..." gives an example.
std::vector<Example> ReadmeExamples(const std::string &readme, const TestFolder &folder)
{
    std::vector<Example> examples;
    bool open = false; // the lines that follow belong to the last example
    std::istringstream lines(readme);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("    ", 0) != 0) {
            open = false;
            continue;
        }
        const std::string text = line.substr(4);
        if (text.rfind("$ ", 0) != 0) {
            if (open)
                examples.back().err += text + "\n";
            continue;
        }
        open = false;
        std::vector<std::string> words = Words(text.substr(2));
        if (words.size() == 6 && words[0] == "head" && words[1] == "-c" && words[3].rfind("samples/", 0) == 0 &&
            words[4] == ">") {
            std::ifstream in(Sample(words[3].substr(8)), std::ios::binary);
            const Bytes whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            const long count = std::stol(words[2]);
            const long kept = count < 0 ? long(whole.size()) + count : std::min(count, long(whole.size()));
            folder.Write(words[5], Bytes(whole.begin(), whole.begin() + std::max(kept, 0L)));
        } else if (!words.empty() && words[0] == "oa2") {
            if (words.size() > 2 && words[words.size() - 2] == ">")
                words.resize(words.size() - 2); // standard output is read apart
            examples.push_back({std::vector<std::string>(words.begin() + 1, words.end()), ""});
            open = true;
        }
    }
    return examples;
}

// README.md shows damaged documents' lines as the tool writes them for
// cuts of a sample, so that neither can change without the other: each
// example's standard error is its lines. The guide to oa2 serve and the
// man page quote the same lines.
TEST(DocumentationTest, TheReadmesDamageLinesAreTheTools)
{
    const std::string readme = ReadDoc("../README.md");
    ASSERT_FALSE(readme.empty());
    TestFolder folder;
    const std::vector<Example> examples = ReadmeExamples(readme, folder);
    std::string lines; // every line the examples wrote
    for (const Example &example : examples) {
        std::string command = "oa2";
        for (const std::string &arg : example.args)
            command += " " + arg;
        SCOPED_TRACE(command);
        const ToolResult result = RunTool(example.args, "", folder.Path());
        EXPECT_EQ(result.err, example.err);
        lines += result.err;
    }
    EXPECT_TRUE(Holds(lines, ": damaged: ")) << "README.md shows no damaged document's line";
    EXPECT_TRUE(Holds(lines, " can be recovered with --salvage\n")) << lines;

    std::istringstream quoted(ReadDoc("serve.md"));
    for (std::string line; std::getline(quoted, line);) {
        if (line.rfind("    oa2: ", 0) == 0) {
            EXPECT_TRUE(Holds(lines, line.substr(4) + "\n")) << "serve.md: " << line;
        }
    }
    const std::string man = Collapsed(ManText());
    const std::size_t first = lines.find('\n');
    EXPECT_TRUE(Holds(man, "\\(lq" + lines.substr(0, first) + "\\(rq")) << lines.substr(0, first);
}

} // namespace
} // namespace oa2::clitest
