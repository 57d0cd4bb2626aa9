// SPDX-License-Identifier: Apache-2.0
// A damaged document in every command: the failure line names the damage,
// info shows what is intact, and --salvage writes the text before the
// damage, never more, while a whole document comes out as without it.
#include "tests/cli/ToolTest.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace oa2::clitest {
namespace {

// Opened as binary, so that no byte is translated on the way. The iterators read the buffer
// directly and skip no white space. A sample that can't be opened gives no bytes.
Bytes SampleBytes(const std::string &name)
{
    std::ifstream in(Sample(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// length must not exceed the number of bytes, or the end lies behind the data.
Bytes Cut(const Bytes &bytes, std::size_t length)
{
    return Bytes(bytes.begin(), bytes.begin() + long(length));
}

// text without its last UTF-8 character, which the cut may have split.
std::string DropLastCharacter(std::string text)
{
    // Bytes of the form 10xxxxxx continue a character; they go first, then the byte that leads
    // them. "A" and the first two bytes of 見, E8 A6, become "A": A6 is a continuation, E8 the
    // lead. A last character that is whole is dropped as well, and an empty text stays empty.
    while (!text.empty() && (uint8_t(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    if (!text.empty())
        text.pop_back();
    return text;
}

TEST(SalvageTest, EveryCommandNamesTheDamageAfterTheReason)
{
    TestFolder folder;
    folder.Write("cut.oa2", Cut(SampleBytes("long.oa2"), 6000));
    folder.Write("random.bin", Bytes(3000, 0x5A));
    const struct {
        std::vector<std::string> args;
        const char *line;  // how standard error begins
        bool readersWords; // the line gives the reader's own account too, as a listing of the reader's run
    } rows[] = {
        {{"text", "cut.oa2"}, "oa2: cut.oa2: damaged: truncated at byte 6,000 (a text chunk at ", false},
        {{"html", "cut.oa2"}, "oa2: cut.oa2: damaged: truncated at byte 6,000 (", false},
        {{"json", "cut.oa2"}, "oa2: cut.oa2: damaged: truncated at byte 6,000 (", false},
        {{"pandoc", "cut.oa2"}, "oa2: cut.oa2: damaged: truncated at byte 6,000 (", false},
        {{"info", "cut.oa2"}, "oa2: cut.oa2: damaged: truncated at byte 6,000 (", false},
        {{"convert", "-q", "-o", "out", "cut.oa2"}, "oa2: cut.oa2: damaged: truncated at byte 6,000 (", false},
        {{"dump", "cut.oa2"}, "oa2: cut.oa2: damaged: truncated at byte 6,000 (", true},
        {{"dump", "random.bin"}, "oa2: random.bin: not-oasys: neither the plain file mark F1 10 80 00 nor ", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.args.front() + " " + row.args.back());
        const ToolResult result = RunTool(row.args, "", folder.Path());
        EXPECT_STATUS(result, 1);
        EXPECT_EQ(result.err.rfind(row.line, 0), 0u) << result.err;
        EXPECT_EQ(Holds(result.err, "the reader rejected it: fill call 1 failed with result 4"), row.readersWords)
            << result.err;
    }
}

TEST(SalvageTest, TheTextIsABeginningOfTheWholeText)
{
    const Bytes whole = SampleBytes("long.oa2");
    const ToolResult wholeText = RunTool({"text", Sample("long.oa2")});
    ASSERT_EQ(wholeText.status, 0);
    TestFolder folder;
    std::size_t longest = 0;
    for (std::size_t length : {3000u, 6000u, 9001u, 12000u}) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        folder.Write("cut.oa2", Cut(whole, length));
        const ToolResult plain = RunTool({"text", "cut.oa2"}, "", folder.Path());
        const ToolResult salvaged = RunTool({"text", "--salvage", "cut.oa2"}, "", folder.Path());
        EXPECT_STATUS(salvaged, 1);
        EXPECT_GT(salvaged.out.size(), plain.out.size());
        EXPECT_GT(salvaged.out.size(), longest) << "a later cut gives more";
        longest = salvaged.out.size();
        const std::string kept = DropLastCharacter(salvaged.out);
        EXPECT_EQ(wholeText.out.compare(0, kept.size(), kept), 0) << salvaged.out;
        // Without --salvage the line names the damage and the characters
        // --salvage recovers; with it, the same damage, what was recovered,
        // and that the text is partial.
        const std::size_t hint = plain.err.find("; ");
        ASSERT_NE(hint, std::string::npos) << plain.err;
        const std::string damage = plain.err.substr(0, hint);
        const std::size_t count = plain.err.find(' ', hint + 2);
        const std::string characters = plain.err.substr(hint + 2, count - hint - 2);
        EXPECT_EQ(plain.err.substr(count), " characters before the damage can be recovered with --salvage\n");
        EXPECT_EQ(salvaged.err.rfind(damage + "; salvaged " + characters + " characters from ", 0), 0u)
            << salvaged.err << "\n"
            << plain.err;
        EXPECT_TRUE(Holds(salvaged.err, "the text written to standard output is partial")) << salvaged.err;
    }
}

// The damage's words in a line "oa2: NAME: damaged: WORDS; ...".
std::string DamageWords(const std::string &line, const std::string &name)
{
    const std::string head = "oa2: " + name + ": damaged: ";
    if (line.rfind(head, 0) != 0)
        return {};
    return line.substr(head.size(), std::min(line.find("; "), line.find('\n')) - head.size());
}

// The number after "words " in text, as written, or nothing.
std::string NumberAfter(const std::string &text, const std::string &words)
{
    const std::size_t at = text.find(words);
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + words.size();
    return text.substr(from, text.find_first_not_of("0123456789,", from) - from);
}

// Where a salvage would give text, every command's line names the damage
// and then how many characters --salvage recovers: as many as it writes
// and as info counts. Where it would give none (damage in the format
// group, a text body that holds no text yet), the line names the damage
// alone.
TEST(SalvageTest, TheLineSaysWhatSalvageWouldRecover)
{
    const Bytes whole = SampleBytes("long.oa2");
    const struct {
        const char *name;
        std::size_t length; // of long.oa2 kept
        bool recovers;
    } rows[] = {
        {"all but the last byte", whole.size() - 1, true},   {"inside a text chunk", 3000, true},
        {"inside the format group's chunk", 1000, false},    {"inside the format group's end", 1426, false},
        {"before the first text chunk's data", 1440, false},
    };
    TestFolder folder;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        folder.Write("cut.oa2", Cut(whole, row.length));
        const ToolResult salvaged = RunTool({"text", "--salvage", "cut.oa2"}, "", folder.Path());
        EXPECT_STATUS(salvaged, 1);
        const std::string words = DamageWords(salvaged.err, "cut.oa2");
        ASSERT_FALSE(words.empty()) << salvaged.err;
        std::string hint;
        if (row.recovers) {
            const std::string characters = NumberAfter(salvaged.err, "; salvaged ");
            ASSERT_FALSE(characters.empty()) << salvaged.err;
            EXPECT_NE(characters, "0");
            const ToolResult info = RunTool({"info", "cut.oa2"}, "", folder.Path());
            std::string counted;
            for (char c : characters)
                if (c != ',')
                    counted += c;
            EXPECT_TRUE(Holds(info.out, "\ncharacters: " + counted + "\n")) << info.out;
            hint = "; " + characters + " characters before the damage can be recovered with --salvage";
        } else {
            EXPECT_EQ(salvaged.out, "");
        }
        const std::string line = "oa2: cut.oa2: damaged: " + words + hint;
        const struct {
            std::vector<std::string> args;
            std::string err;
        } commands[] = {
            {{"text", "cut.oa2"}, line + "\n"},
            {{"html", "cut.oa2"}, line + "\n"},
            {{"json", "cut.oa2"}, line + "\n"},
            {{"pandoc", "cut.oa2"}, line + "\n"},
            {{"info", "cut.oa2"}, line + "; what was read is shown as incomplete\n"},
            {{"convert", "-q", "-o", "out", "cut.oa2"}, line + "\n"},
        };
        for (const auto &command : commands) {
            SCOPED_TRACE(command.args.front());
            const ToolResult result = RunTool(command.args, "", folder.Path());
            EXPECT_STATUS(result, 1);
            EXPECT_EQ(result.err, command.err);
        }
        // failures.tsv's detail is the line's, in its column.
        EXPECT_TRUE(Holds(folder.Read("out/failures.tsv"), "\ncut.oa2\tdamaged\t" + words + hint + "\t\t\n"))
            << folder.Read("out/failures.tsv");
    }
}

TEST(SalvageTest, AWholeDocumentGivesTheSameOutput)
{
    const std::vector<std::vector<std::string>> commands = {
        {"text"}, {"html"}, {"json"}, {"json", "--tokens"}, {"pandoc"}};
    // One sample of each layout.
    for (const char *sample : {"long.oa2", "features-compound.oa2"}) {
        for (const auto &command : commands) {
            SCOPED_TRACE(std::string(sample) + " " + command.front());
            std::vector<std::string> args = command;
            args.push_back(Sample(sample));
            const ToolResult without = RunTool(args);
            // Behind the command and before its other options, as in json --salvage --tokens.
            args.insert(args.begin() + 1, "--salvage");
            const ToolResult with = RunTool(args);
            EXPECT_STATUS(with, 0);
            EXPECT_EQ(with.out, without.out);
            // No word of salvage when there was nothing to recover.
            EXPECT_EQ(with.err, "");
        }
    }
}

// Salvaged or not, a damaged document's outputs end by saying where the
// damage lies.
TEST(SalvageTest, TheOutputsEndWithTheDamage)
{
    TestFolder folder;
    folder.Write("cut.oa2", Cut(SampleBytes("long.oa2"), 6000));
    // The chunk would end at 5,460 + 1,000 = 6,460, which is 460 bytes beyond the cut.
    const std::string words = "truncated at byte 6,000 (a text chunk at 5,460 needs 1,000 bytes)";
    const struct {
        const char *command;
        // pandoc's JSON holds each word as an element of its own, so its row can name only the
        // last word; the kind and the offset are checked after the loop.
        std::string ending; // what the output ends with, its text aside
    } rows[] = {
        {"html", "It is damaged: " + words + ".</p>\n</main>\n</body>\n</html>\n"},
        {"json", "\"complete\": false,\n  \"damage\": {\"kind\": \"truncated\", \"offset\": 6000, \"message\": \"" +
                     words + "\"}\n}\n"},
        {"pandoc", "{\"t\":\"Str\",\"c\":\"bytes).\"}]}]]}]}\n"},
    };
    for (const auto &row : rows) {
        for (const bool salvage : {false, true}) {
            SCOPED_TRACE(std::string(row.command) + (salvage ? " --salvage" : ""));
            std::vector<std::string> args = {row.command, "cut.oa2"};
            if (salvage)
                args.insert(args.begin() + 1, "--salvage");
            const ToolResult result = RunTool(args, "", folder.Path());
            EXPECT_STATUS(result, 1);
            // Must stop the test: if the output were shorter than the ending, the unsigned
            // difference below would wrap round and substr would throw.
            ASSERT_GE(result.out.size(), row.ending.size()) << result.out;
            EXPECT_EQ(result.out.substr(result.out.size() - row.ending.size()), row.ending);
        }
    }
    // pandoc's note is a Div that carries the kind and the offset.
    const ToolResult pandoc = RunTool({"pandoc", "cut.oa2"}, "", folder.Path());
    // Kind and offset are attributes, so a filter can read them without taking the sentence apart.
    EXPECT_TRUE(Holds(pandoc.out, R"({"t":"Div","c":[["",["oa2-damage"],[["kind","truncated"],["offset","6000"]]],)"))
        << pandoc.out;
}

TEST(SalvageTest, InfoShowsWhatIsIntactAndTheDamage)
{
    TestFolder folder;
    folder.Write("cut.oa2", Cut(SampleBytes("long.oa2"), 6000));
    const ToolResult whole = RunTool({"info", Sample("long.oa2")});
    ASSERT_EQ(whole.status, 0);
    const ToolResult lines = RunTool({"info", "cut.oa2"}, "", folder.Path());
    EXPECT_STATUS(lines, 1);
    // The set-up and the summary texts, as the whole document has them.
    for (const char *key : {"\npaper: ", "\nposition 1: ", "\ndefault font size: ", "\ndc:title (oasys:summary1): "}) {
        const std::size_t at = whole.out.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        // The piece begins with that newline, so the search for the line's end starts one
        // character later. It holds the line without its own end, which is added below: a value
        // that is merely longer, or cut short, does not match.
        const std::string line = whole.out.substr(at, whole.out.find('\n', at + 1) - at);
        EXPECT_TRUE(Holds(lines.out, line + "\n")) << lines.out;
    }
    // The damage follows directly on the line that says the document is incomplete.
    EXPECT_TRUE(Holds(lines.out, "\ncomplete: no\ndamage: truncated at byte 6,000 (a text chunk at ")) << lines.out;

    const ToolResult json = RunTool({"info", "--json", "cut.oa2"}, "", folder.Path());
    EXPECT_STATUS(json, 1);
    EXPECT_TRUE(Holds(json.out,
                      "\"complete\": false,\n  \"damage\": {\"kind\": \"truncated\", \"offset\": 6000, "
                      "\"message\": \"truncated at byte 6,000 (a text chunk at "))
        << json.out;
    // What was read before the damage stays in the JSON too.
    EXPECT_TRUE(Holds(json.out, "\"paper\": {\"name\": \"A4\"")) << json.out;
}

TEST(SalvageTest, ConvertKeepsTheSalvagedTextAndListsWhatWasRecovered)
{
    TestFolder folder;
    folder.Write("in/cut.oa2", Cut(SampleBytes("long.oa2"), 6000));
    folder.Write("in/whole.oa2", SampleBytes("sample.oa2"));
    // The reference for the text and for the count that convert must report for the same file.
    const ToolResult salvaged = RunTool({"text", "--salvage", "in/cut.oa2"}, "", folder.Path());
    const ToolResult run = RunTool({"convert", "--salvage", "-q", "-o", "out", "in"}, "", folder.Path());
    // One damaged document is enough for status 1, though the other one is converted in full, as
    // the two files below show.
    EXPECT_STATUS(run, 1);
    EXPECT_EQ(folder.Read("out/in/cut.oa2.txt"), salvaged.out);
    EXPECT_EQ(folder.Read("out/in/whole.oa2.txt"), SampleText());
    EXPECT_TRUE(Holds(run.err, "what came before the damage was kept in out/in/cut.oa2.txt")) << run.err;

    // The old columns, then the characters and bytes of text recovered.
    const std::string tsv = folder.Read("out/failures.tsv");
    // The newline before the name makes this a row below the first line of the table, and its
    // first column the path as convert found it.
    const std::size_t row = tsv.find("\nin/cut.oa2\tdamaged\ttruncated at byte 6,000 (");
    ASSERT_NE(row, std::string::npos) << tsv;
    // Without the newline at either end: row + 1 is the first character, and the length leaves out
    // the one that was skipped.
    const std::string line = tsv.substr(row + 1, tsv.find('\n', row + 1) - row - 1);
    // 9 is the length of "salvaged ", so words points at the first digit; the number goes on to
    // the next space.
    const std::size_t words = salvaged.err.find("salvaged ") + 9;
    const std::string characters = salvaged.err.substr(words, salvaged.err.find(' ', words) - words);
    // The message groups its digits, the table does not: 1,234 there is 1234 here.
    std::string unGrouped;
    for (char c : characters)
        if (c != ',')
            unGrouped += c;
    // A tab on both sides, so that the number must fill a column and can't match part of a longer
    // one.
    EXPECT_NE(line.find("\t" + unGrouped + "\t"), std::string::npos) << line;
    // Four tabs make five columns: the file, the kind, the message, the characters and the bytes.
    // A tab within the message would show here as one too many.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 4) << line;

    // Without --salvage the document leaves no output, and its columns are empty.
    const ToolResult plain = RunTool({"convert", "-q", "-o", "plain", "in"}, "", folder.Path());
    EXPECT_STATUS(plain, 1);
    // An empty string is also what a file that does not exist gives.
    EXPECT_EQ(folder.Read("plain/in/cut.oa2.txt"), "");
    const std::string plainTsv = folder.Read("plain/failures.tsv");
    const std::size_t plainRow = plainTsv.find("\nin/cut.oa2\tdamaged\t");
    ASSERT_NE(plainRow, std::string::npos) << plainTsv;
    // The last three characters of the row: a tab before each of the two empty columns and the
    // newline. The columns stay in place, so every row has the same number of them.
    EXPECT_EQ(plainTsv.compare(plainTsv.find('\n', plainRow + 1) - 2, 3, "\t\t\n"), 0) << plainTsv;
}

} // namespace
} // namespace oa2::clitest
