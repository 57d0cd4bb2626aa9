// SPDX-License-Identifier: Apache-2.0
// The stream-level check behind `oa2 dump --check`: streams given as their
// fills, each row with the fault it must find or none.
#include "host/TokenStreamCheck.h"

#include "tests/host/TokenBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oa2::clitest {
namespace {

using namespace oa2::testing;

// The opening that the checker accepts, in the order it demands: CharacterSet, SetupFlag,
// FontSize, PageLayout. The rows on faulty set-up spell out their own tokens instead.
Bytes SetupTokens()
{
    return Join({CharacterSet(), SetupFlag(1), FontSize(10), PageLayout()});
}

// One stream, with each entry of fills handed over in its own call. complete is what End is told
// about the reader, so a stream with sound tokens can still fail.
struct Row {
    const char *name;
    std::vector<Bytes> fills;
    bool complete;
    // An empty string matches whatever message comes first, which suits a row that only needs some
    // problem to be found.
    const char *problem; // a part of the first problem; null when well formed
};

TEST(TokenStreamCheckTest, Streams)
{
    const Bytes text = TextRun(u"abc");
    // Rows that expect a problem are compared with the first one reported, so a stream may cause
    // more after it. The accepted rows mark the limits of a rule: a FontSize may return after the
    // set-up where a PageLayout may not, and a ParagraphEnd may close a fill if the next one opens
    // with ParagraphStart.
    const Row rows[] = {
        {"the reader's shape",
         {Join({SetupTokens(), ParagraphStart(), text, ParagraphEnd(), ParagraphStart()}),
          Join({ParagraphStart(), text})},
         true,
         nullptr},
        {"an empty last fill", {Join({SetupTokens(), ParagraphStart(), text}), {}}, true, nullptr},
        {"set-up out of order",
         {Join({SetupFlag(1), CharacterSet(), FontSize(10), PageLayout(), ParagraphStart()})},
         true,
         "expects CharacterSet here, not SetupFlag"},
        {"set-up cut short",
         {Join({CharacterSet(), SetupFlag(1), ParagraphStart()})},
         true,
         "expects FontSize here, not ParagraphStart"},
        {"no set-up at all", {Join({ParagraphStart(), text})}, true, "expects CharacterSet"},
        {"set-up twice", {Join({SetupTokens(), ParagraphStart(), PageLayout()})}, true, "PageLayout after the set-up"},
        {"a later font size is text", {Join({SetupTokens(), ParagraphStart(), FontSize(20), text})}, true, nullptr},
        {"text before the paragraph start", {Join({SetupTokens(), text})}, true, "opens with TextRun"},
        {"a later fill without its start",
         {Join({SetupTokens(), ParagraphStart(), text}), text},
         true,
         "opens with TextRun"},
        {"paragraph end without a start after it",
         {Join({SetupTokens(), ParagraphStart(), ParagraphEnd(), text})},
         true,
         "followed by TextRun"},
        {"a start may open the next fill",
         {Join({SetupTokens(), ParagraphStart(), ParagraphEnd()}), ParagraphStart()},
         true,
         nullptr},
        {"a stream ending on a paragraph end",
         {Join({SetupTokens(), ParagraphStart(), ParagraphEnd()})},
         true,
         "ends after a ParagraphEnd"},
        {"a size that runs past the fill", {Join({SetupTokens(), ParagraphStart(), Header(13, 9)})}, true, ""},
        {"an unknown opcode", {Join({SetupTokens(), ParagraphStart(), Header(99, 5)})}, true, "unknown"},
        {"no completion",
         {Join({SetupTokens(), ParagraphStart(), text})},
         false,
         "without the reader reporting completion"},
    };
    // A new checker for each row, as it carries its state from one fill to the next.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        host::TokenStreamChecker checker;
        host::FillCall call;
        for (const Bytes &fill : row.fills) {
            // Fills are numbered from 1, so the index goes up before the call.
            ++call.index;
            checker.Fill(call, fill.data(), fill.size());
            // Moved on only after the call: offset is where the current fill starts in the stream.
            // With fills of 84 and 33 bytes the calls get 0 and then 84.
            call.offset += fill.size();
        }
        // Some problems can only be known here, such as a stream that stops on a ParagraphEnd or a
        // reader that never reported completion.
        checker.End(row.complete);
        if (!row.problem) {
            EXPECT_TRUE(checker.WellFormed()) << (checker.Problems().empty() ? "" : checker.Problems().front());
            // Leaves before the checks below, which call front() and so need at least one problem.
            continue;
        }
        ASSERT_FALSE(checker.WellFormed());
        EXPECT_NE(checker.Problems().front().find(row.problem), std::string::npos) << checker.Problems().front();
    }
}

TEST(TokenStreamCheckTest, AFillThatDoesNotFollowOnIsCaught)
{
    host::TokenStreamChecker checker;
    const Bytes first = Join({SetupTokens(), ParagraphStart()});
    host::FillCall call;
    call.index = 1;
    checker.Fill(call, first.data(), first.size());
    call.index = 2;
    // The first fill is 66 bytes of set-up and an 18-byte ParagraphStart, so the next should begin
    // at 84. Claiming 88 leaves a gap of 4.
    call.offset = first.size() + 4;
    // A valid way to open a fill, so that the offset is the only thing to complain about.
    const Bytes second = ParagraphStart();
    checker.Fill(call, second.data(), second.size());
    checker.End(true);
    ASSERT_FALSE(checker.WellFormed());
    EXPECT_NE(checker.Problems().front().find("not where the last one ended"), std::string::npos);
}

TEST(TokenStreamCheckTest, KeepsTheFirstProblemsAndCountsTheRest)
{
    host::TokenStreamChecker checker;
    Bytes stream = Join({SetupTokens(), ParagraphStart()});
    // Each pass adds a ParagraphEnd followed by text instead of a ParagraphStart, which is one
    // problem. The total is therefore exactly ten more than the checker keeps.
    for (std::size_t i = 0; i < host::TokenStreamChecker::kKeptProblems + 10; ++i)
        stream = Join({stream, ParagraphEnd(), TextRun(u"x")});
    host::FillCall call;
    call.index = 1;
    checker.Fill(call, stream.data(), stream.size());
    checker.End(true);
    // The list stops growing at the limit while the count goes on, so the number of problems must
    // be taken from ProblemCount and not from the size of the list.
    EXPECT_EQ(checker.Problems().size(), host::TokenStreamChecker::kKeptProblems);
    EXPECT_EQ(checker.ProblemCount(), host::TokenStreamChecker::kKeptProblems + 10);
}

} // namespace
} // namespace oa2::clitest
