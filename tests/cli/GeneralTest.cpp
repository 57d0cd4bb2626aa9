// SPDX-License-Identifier: Apache-2.0
// The tool as a whole: help and version as GNU asks, every usage error
// ending with status 2 and a pointer to the right help, and every command
// ending as SIGPIPE ends a filter when its pipe's reader has gone, and
// what it writes beside a document checked as a document's output is.
#include "tests/cli/ToolTest.h"

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

namespace oa2::clitest {

namespace {

// The longest line of a help text, in characters, so that it reads in an
// 80-column terminal.
std::size_t WidestLine(const std::string &text)
{
    // width counts the line being read and widest keeps the largest finished one; a line break
    // closes a line and starts again from zero.
    std::size_t widest = 0, width = 0;
    for (const char c : text) {
        if (c == '\n') {
            widest = std::max(widest, width);
            width = 0;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            // UTF-8 continuation bytes have the form 10xxxxxx, so masking them with 0xC0 gives
            // 0x80 and they are skipped. A three-byte character such as E8 A6 8B therefore adds 1,
            // not 3.
            ++width;
        }
    }
    // The last line may have no line break after it, so its width has not been compared yet.
    return std::max(widest, width);
}

TEST(GeneralTest, HelpAndVersion)
{
    const ToolResult version = RunTool({"--version"});
    EXPECT_STATUS(version, 0);
    // The three literals are joined at compile time, which needs OA2_VERSION to be a string
    // literal macro.
    EXPECT_EQ(version.out, "oa2 " OA2_VERSION "\n");

    for (const char *help : {"--help", "-h", "help"}) {
        SCOPED_TRACE(help);
        const ToolResult result = RunTool({help});
        EXPECT_STATUS(result, 0);
        // rfind with position 0 can match only at the start, so 0 means that the text begins with
        // the usage line; anything printed before it gives npos.
        EXPECT_EQ(result.out.rfind("Usage: oa2 COMMAND", 0), 0u);
        EXPECT_EQ(result.err, "");
        EXPECT_LE(WidestLine(result.out), 80u) << result.out;
    }
    for (const char *command : {"text", "html", "json", "pandoc", "info", "detect", "dump", "convert", "serve"}) {
        // "--he" is an abbreviation of --help, which GNU option parsing accepts as long as no
        // other option begins the same way. A new option starting with "he" in one of these
        // commands would make it ambiguous and fail here.
        for (const char *help : {"--help", "-h", "--he"}) {
            SCOPED_TRACE(std::string(command) + " " + help);
            const ToolResult result = RunTool({command, help});
            EXPECT_STATUS(result, 0);
            EXPECT_EQ(result.out.rfind(std::string("Usage: oa2 ") + command + " ", 0), 0u) << result.out;
            EXPECT_TRUE(Holds(result.out, "Exit status"));
            EXPECT_LE(WidestLine(result.out), 80u) << result.out;
        }
    }
}

TEST(GeneralTest, UsageErrors)
{
    // message is a fragment of standard error, while hint is the command named in the closing "Try
    // ..." line. An error made before a command is known points to the tool's help, and one made
    // within a command to that command's own.
    const struct {
        std::vector<std::string> args;
        const char *message;
        const char *hint;
    } rows[] = {
        {{}, "missing command", "oa2 --help"},
        {{"frobnicate"}, "unknown command 'frobnicate'", "oa2 --help"},
        {{"text"}, "oa2 text: missing FILE", "oa2 text --help"},
        {{"text", "a", "b"}, "one FILE only", "oa2 text --help"},
        {{"text", "--frob", "a"}, "unrecognized option '--frob'", "oa2 text --help"},
        {{"text", "-x", "a"}, "invalid option -- 'x'", "oa2 text --help"},
        {{"text", "a", "-o"}, "option requires an argument -- 'o'", "oa2 text --help"},
        {{"text", "--output"}, "option '--output' requires an argument", "oa2 text --help"},
        {{"info", "--json=yes", "a"}, "doesn't allow an argument", "oa2 info --help"},
        {{"info"}, "oa2 info: missing FILE", "oa2 info --help"},
        {{"detect"}, "oa2 detect: missing FILE", "oa2 detect --help"},
        {{"detect", "-", "-"}, "only once", "oa2 detect --help"},
        {{"dump"}, "oa2 dump: missing FILE", "oa2 dump --help"},
        {{"convert", "in"}, "missing -o OUTDIR", "oa2 convert --help"},
        {{"convert", "-o", "out"}, "missing PATH", "oa2 convert --help"},
        {{"html"}, "oa2 html: missing FILE", "oa2 html --help"},
        {{"json", "--tokens=yes", "a"}, "doesn't allow an argument", "oa2 json --help"},
        {{"pandoc", "a", "b"}, "one FILE only", "oa2 pandoc --help"},
        {{"pandoc", "--pandoc-api", "1.x", "a"}, "invalid pandoc API version '1.x'", "oa2 pandoc --help"},
        {{"convert", "-o", "out", "--to", "pdf", "in"},
         "unknown format 'pdf' (known: text, html, json, pandoc)",
         "oa2 convert --help"},
        {{"convert", "-o", "out", "-j", "0", "in"}, "invalid number of jobs '0'", "oa2 convert --help"},
        {{"convert", "-o", "out", "-jx", "in"}, "invalid number of jobs 'x'", "oa2 convert --help"},
        {{"convert", "-o", "out", "-", "-"}, "only once", "oa2 convert --help"},
    };
    for (const auto &row : rows) {
        std::string line;
        // The arguments joined by spaces name the row in a failure message; the row without
        // arguments gives an empty trace.
        for (const std::string &arg : row.args)
            line += arg + " ";
        SCOPED_TRACE(line);
        const ToolResult result = RunTool(row.args);
        // Status 2 is kept for usage errors. The rows name operands such as "a" and "in" that this
        // test never creates, so the complaint about the command line has to come before one about
        // a missing file.
        EXPECT_STATUS(result, 2);
        // Nothing may reach standard output, or a script would take the complaint for a converted
        // document.
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(Holds(result.err, row.message)) << result.err;
        EXPECT_TRUE(Holds(result.err, std::string("Try '") + row.hint + "' for more information.")) << result.err;
    }
}

TEST(GeneralTest, OptionsTakeTheirValuesEveryGnuWay)
{
    TestFolder folder;
    folder.Write("doc.oa2", PlainDocumentOf({"hello"}));
    // The first list names its type because the loop deduces the element type from it; the bare
    // braces after it have no type of their own. The forms covered are a separate value, a joined
    // value, "=", a shortened long name, an option after the operand, and "--" before the operand.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"text", "-o", "a.txt", "doc.oa2"},
                                                 {"text", "-oa.txt", "doc.oa2"},
                                                 {"text", "--output=a.txt", "doc.oa2"},
                                                 {"text", "--out", "a.txt", "doc.oa2"},
                                                 {"text", "doc.oa2", "-o", "a.txt"},
                                                 {"text", "-o", "a.txt", "--", "doc.oa2"}}) {
        // Every row has at least three arguments, which these two indexes need.
        SCOPED_TRACE(args[1] + " " + args[2]);
        const ToolResult result = RunTool(args, "", folder.Path());
        EXPECT_STATUS(result, 0);
        EXPECT_EQ(folder.Read("a.txt"), "hello\n");
    }
    // After "--" a leading dash is a file name.
    folder.Write("-o", PlainDocumentOf({"dashed"}));
    // No -o option is in force here, since "-o" is the operand, so the text comes out on standard
    // output.
    const ToolResult dashed = RunTool({"text", "--", "-o"}, "", folder.Path());
    EXPECT_STATUS(dashed, 0);
    EXPECT_EQ(dashed.out, "dashed\n");
}

TEST(GeneralTest, NoCommandWritesOverItsInput)
{
    const Bytes document = PlainDocumentOf({"keep me"});
    // Each row reaches doc.oa2 a second time by another route. The last one has no -o: its output
    // is the standard output that the setup ties to the file.
    const struct {
        const char *name;
        const char *input;
        std::vector<std::string> output; // the -o option; none for standard output
        // In the braces below, the first member is the file given as standard input and the second
        // the file that standard output is sent to; an empty string leaves the stream as it is.
        ToolSetup setup;
        const char *message;
    } rows[] = {
        {"by the same path", "doc.oa2", {"-o", "doc.oa2"}, {}, "the output doc.oa2 is the input doc.oa2"},
        {"by a symbolic link", "doc.oa2", {"-o", "link"}, {}, "the output link is the input doc.oa2"},
        {"by a hard link", "doc.oa2", {"-o", "hard"}, {}, "the output hard is the input doc.oa2"},
        {"standard input is the file", "-", {"-o", "hard"}, {"doc.oa2", "", {}}, "the output hard is standard input"},
        {"standard output appends to it", "doc.oa2", {}, {"", "doc.oa2", {}}, "standard output is the input doc.oa2"},
    };
    // convert and serve are not in the list: convert takes a directory after -o, not an output
    // file.
    for (const char *command : {"text", "html", "json", "pandoc", "info", "dump", "detect"}) {
        for (const auto &row : rows) {
            SCOPED_TRACE(std::string(command) + " " + row.name);
            // Each case needs a folder of its own, because symlink and link fail when the name
            // already exists.
            TestFolder folder;
            folder.Write("doc.oa2", document);
            // The link's target is relative, so it resolves beside the link, inside the folder.
            ASSERT_EQ(::symlink("doc.oa2", (folder / "link").c_str()), 0);
            // A hard link has nothing in its name or path that leads to doc.oa2. Only the identity
            // of the file, its device and inode, tells that both are one.
            ASSERT_EQ(::link((folder / "doc.oa2").c_str(), (folder / "hard").c_str()), 0);
            std::vector<std::string> args = {command, row.input};
            args.insert(args.end(), row.output.begin(), row.output.end());
            const ToolResult result = RunToolWith(row.setup, args, "", folder.Path());
            // Refusing is a usage error, status 2, and not an io-error: the command line itself
            // asks for the impossible.
            EXPECT_STATUS(result, 2);
            EXPECT_TRUE(Holds(result.err, std::string("oa2 ") + command + ": " + row.message)) << result.err;
            // The check has to come before the output is opened for writing, since truncating it
            // would already have emptied the input.
            EXPECT_EQ(folder.Read("doc.oa2"), std::string(document.begin(), document.end()));
            // The three are doc.oa2, link and hard. A temporary output left by the refused command
            // would make a fourth.
            EXPECT_EQ(folder.Files().size(), 3u) << "no other file, hidden or not";
        }
    }
}

// `oa2 COMMAND | head -c 0`: each command ends as SIGPIPE ends cat, with
// no message and nothing of its own left behind (no spooled input, no
// hidden output), whether it started with SIGPIPE ignored or not; never
// with success, never with an io-error line.
TEST(GeneralTest, AClosedPipeEndsEveryCommandAsSigpipeDoes)
{
    const Bytes document = PlainDocumentOf({"one", "two"});
    // The default values let most rows give only a name and arguments. closed is a file descriptor
    // number: 1 for standard output, 2 for standard error.
    struct Row {
        std::string name;
        std::vector<std::string> args;
        int closed = 1; // the stream whose reader is gone
        Bytes input = {};
    };
    // The rows cover commands that read a file, that spool standard input first, that fail
    // part-way, and that print without any document. The last one closes standard error instead:
    // the folder "in" holds notes.txt, which is no document, so convert has a failure line to
    // write there.
    std::vector<Row> rows = {
        {"text", {"text", "doc.oa2"}},
        {"text of standard input, spooled first", {"text", "-"}, 1, document},
        {"text to -o -", {"text", "-o", "-", "doc.oa2"}},
        {"text to a pipe that -o names", {"text", "-o", "/dev/stdout", "doc.oa2"}},
        {"text of a document damaged part-way", {"text", "damaged.oa2"}},
        {"html", {"html", "doc.oa2"}},
        {"json", {"json", "doc.oa2"}},
        {"json --tokens", {"json", "--tokens", "doc.oa2"}},
        {"pandoc", {"pandoc", "doc.oa2"}},
        {"info", {"info", "doc.oa2"}},
        {"info --json of standard input", {"info", "--json", "-"}, 1, document},
        {"detect", {"detect", "doc.oa2", "in/notes.txt"}},
        {"dump", {"dump", "doc.oa2"}},
        {"dump --check", {"dump", "--check", "doc.oa2"}},
        {"the tool's help", {"--help"}},
        {"the version", {"--version"}},
        {"convert's summary", {"convert", "-o", "out", "in/a.oa2", "in/z.oa2"}},
        {"convert's failure lines", {"convert", "-j", "1", "-o", "out", "in"}, 2},
    };
    for (const char *command : {"text", "html", "json", "pandoc", "info", "detect", "dump", "convert", "serve"})
        rows.push_back({std::string(command) + " --help", {command, "--help"}});
    for (const Row &row : rows) {
        // An ignored SIGPIPE stays ignored across exec, and a write to the broken pipe then
        // returns EPIPE instead of killing the process. The tool must end by the signal in that
        // case as well, so both settings share the same expectations.
        for (const bool ignored : {false, true}) {
            SCOPED_TRACE(row.name + (ignored ? ", SIGPIPE ignored" : ""));
            TestFolder folder;
            folder.Write("doc.oa2", document);
            folder.Write("damaged.oa2", DamagedPartWay());
            folder.Write("in/a.oa2", document);
            folder.Write("in/notes.txt", "not a document");
            folder.Write("in/z.oa2", document);
            // The .keep file makes the folder tmp exist before TMPDIR names it, and gives the
            // check at the end a known content to compare with.
            folder.Write("tmp/.keep", "");
            ToolSetup setup;
            setup.closedPipe = row.closed;
            setup.pipeSignalIgnored = ignored;
            setup.environment = {{"TMPDIR", folder / "tmp"}};
            const ToolResult result =
                RunToolWith(setup, row.args, std::string(row.input.begin(), row.input.end()), folder.Path());
            // signalled tells a process killed by the signal from one that merely exits with the
            // number 141, which a shell would show alike.
            EXPECT_TRUE(result.signalled) << result.status;
            EXPECT_EQ(result.status, 128 + SIGPIPE);
            // The closed stream has no reader left to collect it, so the other one is examined: it
            // must be empty, without any message about the pipe.
            EXPECT_EQ(row.closed == 1 ? result.err : result.out, "");
            // A hidden output has ".oa2-" in its name. The documents themselves do not match, as
            // "doc.oa2" has no dash after the extension.
            for (const std::string &file : folder.Files())
                EXPECT_EQ(file.find(".oa2-"), std::string::npos) << file << " is left";
            // Only .keep may remain: a spooled copy of standard input left in TMPDIR would show up
            // here.
            EXPECT_EQ(folder.Files("tmp"), (std::vector<std::string>{".keep"}));
        }
    }
}

// What goes to standard output without a document's writer (help, version,
// convert's summary) is checked as a document's output is: a full disk is
// an io-error, never success.
TEST(GeneralTest, StandardOutputOnAFullDeviceIsAnIoError)
{
    TestFolder folder;
    folder.Write("doc.oa2", PlainDocumentOf({"one"}));
    ToolSetup full;
    // On Linux /dev/full opens normally and fails each write with ENOSPC. Buffered text may meet
    // the error only when it is flushed, so the tool has to check the flush as well as the writes.
    full.stdoutFile = "/dev/full";
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"--help"}, {"--version"}, {"text", "--help"}, {"serve", "--help"}, {"convert", "-o", "out", "doc.oa2"}}) {
        SCOPED_TRACE(args.front());
        const ToolResult result = RunToolWith(full, args, "", folder.Path());
        EXPECT_STATUS(result, 3);
        // Comparing the whole text also shows that the error is reported once, and that convert
        // blames standard output and not doc.oa2, whose own output goes to the folder out.
        EXPECT_EQ(result.err, "oa2: standard output: io-error: cannot write: No space left on device\n");
    }
}

TEST(GeneralTest, AMissingPluginIsAnIoError)
{
    for (const char *command : {"text", "info", "detect", "dump"}) {
        SCOPED_TRACE(command);
        // The sample is sound, so the plugin's path is the only thing that can fail. Status 3 sets
        // this apart from status 1, which would put the blame on the document.
        const ToolResult result = RunTool({command, "--reader", "/nonexistent/liboa2reader.so", Sample("sample.oa2")});
        EXPECT_STATUS(result, 3);
        EXPECT_TRUE(Holds(result.err, "io-error")) << result.err;
    }
}

} // namespace
} // namespace oa2::clitest
