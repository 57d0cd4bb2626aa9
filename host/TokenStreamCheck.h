// SPDX-License-Identifier: Apache-2.0
// Checks the shape of a reader's whole token stream, which the strict
// decoder cannot see token by token: the four set-up tokens first and in
// order (CharacterSet, SetupFlag, FontSize, PageLayout) and never again,
// every fill's text opening with a ParagraphStart, every ParagraphEnd
// followed at once by a ParagraphStart, every fill ending on a token
// boundary with sizes that add up, and a stream that reaches its end.
#ifndef OA2_HOST_TOKENSTREAMCHECK_H
#define OA2_HOST_TOKENSTREAMCHECK_H

#include "host/DocumentRunner.h"
#include "host/TokenDecoder.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace oa2::host {

class TokenStreamChecker {
public:
    // At most this many problems are kept; the count goes on.
    static constexpr std::size_t kKeptProblems = 50;

    // One fill's bytes, in the order they came.
    void Fill(const FillCall &call, const uint8_t *bytes, std::size_t size);
    // After the last fill; complete when the reader reported status 100.
    void End(bool complete);

    bool WellFormed() const { return problemCount_ == 0; }
    const std::vector<std::string> &Problems() const { return problems_; }
    std::size_t ProblemCount() const { return problemCount_; }

private:
    void Problem(std::size_t offset, const std::string &what);
    void Check(const Token &token);

    std::size_t setupSeen_ = 0;         // set-up tokens seen in order, 0..4
    bool setupBroken_ = false;          // reported once
    bool afterParagraphEnd_ = false;    // the previous token was a ParagraphEnd
    std::size_t paragraphEndAt_ = 0;    // its offset
    bool expectParagraphStart_ = false; // the next token must open the fill's text
    std::size_t expected_ = 0;          // where the next fill should begin
    std::vector<std::string> problems_;
    std::size_t problemCount_ = 0;
};

} // namespace oa2::host

#endif
