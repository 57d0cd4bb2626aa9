// SPDX-License-Identifier: Apache-2.0
// `oa2 dump`: the token listing, and --check on sound streams and on the
// faulty ones a stand-in reader writes.
#include "tests/cli/ToolTest.h"

#include "convert/Failure.h"

#include <sstream>

namespace oa2::clitest {
namespace {

// Picks single lines out of the listing instead of comparing all of it, and stops at "status 1, "
// and "2 fill calls, " so that the figures after those commas may change without breaking the
// test.
TEST(DumpCommandTest, ListsTheTokensOfEachFill)
{
    const ToolResult result = RunTool({"dump", Sample("sample.oa2")});
    EXPECT_STATUS(result, 0);
    EXPECT_TRUE(Holds(result.out, "format text: \"oa2 document in a plain file\"\n"));
    EXPECT_TRUE(Holds(result.out, "--- fill 1: result 0, status 1, "));
    EXPECT_TRUE(Holds(result.out, "       0  CharacterSet 51\n"));
    EXPECT_TRUE(Holds(result.out, "--- end: 2 fill calls, "));
    // The same string that `oa2 info` shows as oasys:summary3 of this sample.
    EXPECT_TRUE(Holds(result.out, "summary text 30  \"見本文書\"\n"));
}

TEST(DumpCommandTest, CheckFindsBothSamplesWellFormed)
{
    for (const char *sample : {"sample.oa2", "sample-compound.oa2"}) {
        SCOPED_TRACE(sample);
        const ToolResult result = RunTool({"dump", "--check", Sample(sample)});
        EXPECT_STATUS(result, 0);
        EXPECT_TRUE(Holds(result.out, "check: well formed\n"));
        // A TextRun line is the mark of the token listing, so its absence shows that --check
        // prints the verdict in place of the tokens.
        EXPECT_FALSE(Holds(result.out, "TextRun")) << "--check lists no tokens";
    }
}

TEST(DumpCommandTest, CheckRejectsAFaultyStream)
{
    TestFolder folder;
    folder.Write("doc", std::string(300, 'x'));
    const struct {
        const char *format;
        const char *problem;
    } rows[] = {
        {"fake badtoken", "unknown opcode"},
        {"fake chunk=100 fail=2", "without the reader reporting completion"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.format);
        const ToolResult result =
            RunTool({"dump", "--check", "--reader", OA2_FAKE_READER, "--format", row.format, "doc"}, "", folder.Path());
        // The verdict and the problem found go to standard output as the result of the check; the
        // failure line goes to standard error, and the status is 1 as for any damaged document.
        EXPECT_STATUS(result, 1);
        EXPECT_TRUE(Holds(result.out, "check: not well formed\n")) << result.out;
        EXPECT_TRUE(Holds(result.out, row.problem)) << result.out;
        EXPECT_TRUE(Holds(result.err, "not well formed")) << result.err;
    }
    // The counterpart of the second row: the same reader and chunk size with only "fail=2" left
    // out must pass, so the rejection above comes from the fault and not from the reader.
    const ToolResult sound =
        RunTool({"dump", "--check", "--reader", OA2_FAKE_READER, "--format", "fake chunk=100", "doc"}, "",
                folder.Path());
    EXPECT_STATUS(sound, 0);
}

TEST(DumpCommandTest, EveryFailureLineCarriesAReason)
{
    TestFolder folder;
    folder.Write("doc", std::string(300, 'x'));
    const struct {
        const char *name;
        std::vector<std::string> options; // with --format, for the stand-in reader
        const char *line;                 // the start of the line on standard error
    } rows[] = {
        {"not a document", {}, "oa2: doc: not-oasys: "},
        {"the reader fails", {"--format", "fake chunk=100 fail=2"}, "oa2: doc: damaged: "},
        {"a malformed token",
         {"--format", "fake badtoken"},
         "oa2: doc: damaged: the reader wrote a malformed token at "},
        {"a block never freed", {"--format", "fake leak"}, "oa2: doc: damaged: the reader left 1 blocks"},
        {"a block freed twice", {"--format", "fake doublefree"}, "oa2: doc: damaged: host fault: "},
        {"a stream not well formed",
         {"--check", "--format", "fake chunk=100 fail=2"},
         "oa2: doc: damaged: the token stream is not well formed\n"},
    };
    // Each row becomes "dump [--reader R] OPTIONS doc". A row without options leaves --reader out
    // too, so the 300 x's meet the tool's own detection.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {"dump"};
        if (!row.options.empty())
            args.insert(args.end(), {"--reader", OA2_FAKE_READER});
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.push_back("doc");
        const ToolResult result = RunTool(args, "", folder.Path());
        EXPECT_STATUS(result, 1);
        // A line break put before the text anchors the match to the start of a line, the first one
        // included: "oa2: doc: ..." at the very top is found as "\noa2: doc: ...".
        EXPECT_TRUE(Holds("\n" + result.err, std::string("\n") + row.line)) << result.err;
        // Every other line is a failure with its reason too, or a warning.
        std::istringstream lines(result.err);
        for (std::string line; std::getline(lines, line);) {
            bool known = line.rfind("oa2: doc: warning: ", 0) == 0;
            // A match at position 0 is a prefix match. The names come from host::kFailureReasons,
            // so a reason added there is accepted here without a change to the test.
            for (host::FailureReason reason : host::kFailureReasons)
                known |= line.rfind(std::string("oa2: doc: ") + host::FailureName(reason) + ": ", 0) == 0;
            EXPECT_TRUE(known) << line;
        }
    }
}

TEST(DumpCommandTest, ReadsStandardInputAndWritesAFile)
{
    TestFolder folder;
    const Bytes document = PlainDocumentOf({"abc"});
    // "-" reads the document from the third argument, given as standard input; dump.txt is
    // relative and so lands in the test folder, the tool's working directory.
    const ToolResult result =
        RunTool({"dump", "-o", "dump.txt", "-"}, std::string(document.begin(), document.end()), folder.Path());
    EXPECT_STATUS(result, 0);
    // With -o the whole listing goes to the file, and nothing may be copied to standard output.
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(Holds(folder.Read("dump.txt"), "TextRun 3 \"abc\"\n"));
}

} // namespace
} // namespace oa2::clitest
