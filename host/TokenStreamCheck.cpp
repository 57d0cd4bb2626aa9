// SPDX-License-Identifier: Apache-2.0
// The stream-level rules of the token stream.
#include "host/TokenStreamCheck.h"

namespace oa2::host {

namespace {

// The order is the rule: setupSeen_ indexes this array, so each set-up token must arrive in
// exactly this place.
constexpr Opcode kSetup[] = {Opcode::CharacterSet, Opcode::SetupFlag, Opcode::FontSize, Opcode::PageLayout};
constexpr std::size_t kSetupTokens = sizeof kSetup / sizeof kSetup[0];

// FontSize is left out, so one that comes after the set-up is not reported.
bool IsSetupOnly(Opcode opcode)
{
    return opcode == Opcode::CharacterSet || opcode == Opcode::SetupFlag || opcode == Opcode::PageLayout;
}

} // namespace

void TokenStreamChecker::Problem(std::size_t offset, const std::string &what)
{
    // Counts each problem, even when the list of kept messages is full.
    ++problemCount_;
    if (problems_.size() < kKeptProblems)
        problems_.push_back("offset " + std::to_string(offset) + ": " + what);
}

void TokenStreamChecker::Fill(const FillCall &call, const uint8_t *bytes, std::size_t size)
{
    if (call.offset != expected_)
        Problem(call.offset, "fill call " + std::to_string(call.index) + " begins at offset " +
                                 std::to_string(call.offset) + ", not where the last one ended (" +
                                 std::to_string(expected_) + ")");
    // Follows the call's own offset, so a gap is reported once and not again for each later call.
    expected_ = call.offset + size;
    // While the set-up is still running, Check raises this flag itself when the last set-up token
    // arrives.
    expectParagraphStart_ = setupSeen_ == kSetupTokens || setupBroken_;
    const DecodeResult decoded = DecodeTokens(bytes, size, call.offset);
    // Tokens before a fault are checked first, which keeps the problems in stream order.
    for (const Token &token : decoded.tokens)
        Check(token);
    if (decoded.error)
        Problem(decoded.error->offset, decoded.error->reason);
}

void TokenStreamChecker::Check(const Token &token)
{
    const char *name = OpcodeName(token.opcode);
    if (setupSeen_ < kSetupTokens && !setupBroken_) {
        if (token.opcode == kSetup[setupSeen_]) {
            if (++setupSeen_ == kSetupTokens)
                expectParagraphStart_ = true;
            return;
        }
        Problem(token.offset,
                std::string("the set-up expects ") + OpcodeName(kSetup[setupSeen_]) + " here, not " + name);
        // Reported once; from here on the set-up is no longer matched, and this same token goes on
        // to the paragraph rule below.
        setupBroken_ = true;
    } else if (IsSetupOnly(token.opcode)) {
        Problem(token.offset, std::string(name) + " after the set-up");
    }

    // This state outlives a fill call, so a ParagraphEnd that closes one fill still needs a
    // ParagraphStart to open the next. The else keeps a token from being reported under both
    // rules.
    if (afterParagraphEnd_ && token.opcode != Opcode::ParagraphStart)
        Problem(token.offset, std::string("a ParagraphEnd (at ") + std::to_string(paragraphEndAt_) +
                                  ") is followed by " + name + ", not a ParagraphStart");
    else if (expectParagraphStart_ && !afterParagraphEnd_ && token.opcode != Opcode::ParagraphStart)
        Problem(token.offset, std::string("the fill's text opens with ") + name + ", not a ParagraphStart");
    expectParagraphStart_ = false;
    afterParagraphEnd_ = token.opcode == Opcode::ParagraphEnd;
    // Overwritten by each token that gets here, but read only while afterParagraphEnd_ is set,
    // when it is the offset of that ParagraphEnd.
    paragraphEndAt_ = token.offset;
}

void TokenStreamChecker::End(bool complete)
{
    // A broken set-up was already reported by Check, so it is not reported again here.
    if (setupSeen_ < kSetupTokens && !setupBroken_)
        Problem(expected_, std::string("the stream ends before the set-up's ") + OpcodeName(kSetup[setupSeen_]));
    if (afterParagraphEnd_)
        Problem(paragraphEndAt_, "the stream ends after a ParagraphEnd without its ParagraphStart");
    if (!complete)
        Problem(expected_, "the stream ends without the reader reporting completion");
}

} // namespace oa2::host
