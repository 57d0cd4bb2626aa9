// SPDX-License-Identifier: Apache-2.0
// The order in which a document kept in memory reaches a writer again.
#include "output/WriterReplay.h"

#include "tests/output/ModelTokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oa2::host {
namespace {

// Writes down every call it gets, one word each; fails the call named in
// failAt.
class CallLog final : public DocumentWriter {
public:
    // failAt is compared with the logged words, so "token" refuses the first token and "end"
    // refuses End(true) but not End(false), which is logged as "end-partial".
    CallLog(bool summaryFirst, std::string failAt) : summaryFirst_(summaryFirst), failAt_(std::move(failAt)) {}

    bool WantsSummaryFirst() const override { return summaryFirst_; }
    bool Begin(const DocumentSource &) override { return Note("begin"); }
    // Summary and Shading return nothing, so what Note answers is dropped and these two calls
    // cannot stop a replay.
    void Summary(const SummaryTexts &) override { Note("summary"); }
    bool Token(const host::Token &) override { return Note("token"); }
    void Shading(uint32_t reference, const ShadingRecord &) override
    {
        // The reference becomes part of the word, so the log shows which record came, as in
        // "shading2".
        Note(("shading" + std::to_string(reference)).c_str());
    }
    bool End(bool complete) override { return Note(complete ? "end" : "end-partial"); }
    std::string Error() const override { return "refused"; }

    std::string calls;

private:
    // The call is logged before it is refused, so a refused call is the last word in the log if
    // the replay stops there, as in "begin token".
    bool Note(const char *call)
    {
        calls += calls.empty() ? call : std::string(" ") + call;
        return failAt_ != call;
    }

    bool summaryFirst_;
    std::string failAt_;
};

// One replay and what it must give: the flags and failAt set up the writer and the document, calls
// is the whole expected log, and result is what Replay returns.
struct ReplayCase {
    const char *name;
    bool summaryFirst;
    bool withSummary;
    bool complete;
    const char *failAt;
    const char *calls;
    ReplayResult result;
};

TEST(WriterReplay, CallsComeInTheConvertersOrder)
{
    // A refusal before End gives WriterFailed and nothing more is called, not even End. EndFailed
    // means that everything else had been written.
    const ReplayCase cases[] = {
        {"summary last, complete", false, true, true, "",
         "begin token shading1 shading2 token token shading3 summary end", ReplayResult::Written},
        {"summary first, complete", true, true, true, "",
         "begin summary token shading1 shading2 token token shading3 end", ReplayResult::Written},
        // Only a complete document gives its summary at the end.
        {"summary last, partial", false, true, false, "",
         "begin token shading1 shading2 token token shading3 end-partial", ReplayResult::Written},
        {"summary first, partial", true, true, false, "",
         "begin summary token shading1 shading2 token token shading3 end-partial", ReplayResult::Written},
        {"no summary", true, false, true, "", "begin token shading1 shading2 token token shading3 end",
         ReplayResult::Written},
        {"begin fails", false, true, true, "begin", "begin", ReplayResult::WriterFailed},
        {"a token fails", false, true, true, "token", "begin token", ReplayResult::WriterFailed},
        {"end fails", false, true, true, "end", "begin token shading1 shading2 token token shading3 summary end",
         ReplayResult::EndFailed},
    };
    const DocumentSource source;
    // Records go before the token that names them, or one after them; the
    // one never named before the end.
    const std::vector<host::Token> tokens = {clitest::kStart, clitest::Shading(2), clitest::kEnd};
    // References count from 1, so these are records 1 to 3. The token naming record 2 is the
    // second one: after the first token come shading1 and shading2, then the other two tokens,
    // then shading3. The records can be alike because the log notes just their numbers.
    const std::vector<ShadingRecord> shadings(3, ShadingRecord{1, 0, 0, 0});
    for (const ReplayCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The first arm is spelled out as an optional because SummaryTexts and nullopt have no
        // common type. An empty SummaryTexts still counts as a summary and is logged.
        const std::optional<SummaryTexts> summary = c.withSummary ? std::optional<SummaryTexts>(SummaryTexts{})
                                                                  : std::nullopt;
        CallLog log(c.summaryFirst, c.failAt);
        // The result and the log are both checked, since a right result could hide calls in the
        // wrong order.
        EXPECT_EQ(Replay({source, tokens, shadings, summary, c.complete}, log), c.result);
        EXPECT_EQ(log.calls, c.calls);
    }
}

} // namespace
} // namespace oa2::host
