// SPDX-License-Identifier: Apache-2.0
// Golden documents: the bundled sample read through the plug-in must give
// the token dump kept beside it, fill-call boundaries included. After a
// deliberate change, rewrite the dumps with OA2_UPDATE_GOLDEN=1 and review
// the difference.
#include "tests/reader/ReaderSession.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace oa2::readertest {
namespace {

// Reads each bundled sample through the plug-in, turns the run into text and compares that with
// the dump stored next to the sample. TokenDump writes each fill call followed by its own tokens,
// then the shadings, so a moved call boundary shows up as a difference just as a changed token
// does. A file that cannot be opened reads as empty, which the test rejects for a document and
// reports as a mismatch for a dump.
std::string ReadFile(const std::string &path, bool binary = false)
{
    std::ifstream in(path, binary ? std::ios::binary : std::ios::in);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fills and their tokens, a line each.
std::string TokenDump(const host::RunResult &run)
{
    std::string dump;
    for (const host::FillCall &call : run.fills) {
        dump += host::FormatFillCall(call) + "\n";
        const size_t begin = call.offset;
        // A negative byte count is taken as an empty range; cast to size_t it would become a huge
        // one.
        const size_t end = begin + static_cast<size_t>(call.byteCount > 0 ? call.byteCount : 0);
        const host::DecodeResult decoded = host::DecodeTokens(run.output.data() + begin, end - begin, begin);
        for (const host::Token &token : decoded.tokens)
            dump += host::FormatToken(token) + "\n";
        // Undecodable bytes become a line of the dump, after the tokens decoded before them, so
        // the comparison shows where it went wrong.
        if (decoded.error)
            dump += "malformed: " + host::FormatDecodeError(*decoded.error) + "\n";
    }
    for (size_t i = 0; i < run.shadings.size(); ++i) {
        const ShadingRecord &s = run.shadings[i];
        dump += "shading " + std::to_string(i + 1) + ": pattern " + std::to_string(s.pattern) + ", level " +
                std::to_string(s.level) + ", foreground " + std::to_string(s.foreground) + ", background " +
                std::to_string(s.background) + "\n";
    }
    return dump;
}

TEST(GoldenTest, SampleGivesItsKeptDump)
{
    const std::string samples = OA2_SAMPLES_DIR;
    for (const char *name : {"sample", "sample-compound"}) {
        SCOPED_TRACE(name);
        const std::string document = ReadFile(samples + "/" + name + ".oa2", true);
        ASSERT_FALSE(document.empty());
        host::RunOptions options;
        options.askSummary = false;
        const host::RunResult run = RunWhole(Bytes(document.begin(), document.end()), options);
        ASSERT_TRUE(run.ok()) << run.message;
        const std::string dumpPath = samples + "/" + name + ".tokens";
        const std::string dump = TokenDump(run);
        // Only a value starting with 1 rewrites the dump, and that sample is then not compared.
        if (const char *update = std::getenv("OA2_UPDATE_GOLDEN"); update && *update == '1') {
            std::ofstream(dumpPath) << dump;
            continue;
        }
        EXPECT_EQ(dump, ReadFile(dumpPath)) << "compare with " << dumpPath;
    }
}

} // namespace
} // namespace oa2::readertest
