// SPDX-License-Identifier: Apache-2.0
// Tokens as the decoder gives them, for the tests of the document model and
// of the writers that render it: the set-up of an A4 page, text, marks and
// the state tokens.
#pragma once

#include "host/TokenDecoder.h"
#include "output/DocumentModel.h"
#include "output/WriterReplay.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace oa2::clitest {

inline host::Token Mark(host::Opcode opcode, uint32_t value = 0)
{
    host::Token token;
    token.opcode = opcode;
    token.value = value;
    return token;
}

inline host::Token Text(const std::u16string &text)
{
    host::Token token = Mark(host::Opcode::TextRun);
    token.text = text;
    return token;
}

inline host::Token Page(uint32_t width, uint32_t height, uint32_t position1, uint32_t position2, int32_t position3)
{
    host::Token token = Mark(host::Opcode::PageLayout);
    token.page = {width, height, position1, position2, position3};
    return token;
}

inline const host::Token kStart = Mark(host::Opcode::ParagraphStart);
inline const host::Token kEnd = Mark(host::Opcode::ParagraphEnd);
inline const host::Token kBreak = Mark(host::Opcode::LineBreak);

inline host::Token On(uint32_t bit)
{
    return Mark(host::Opcode::CharAttribute, 0x8000 | bit);
}
inline host::Token Off(uint32_t bit)
{
    return Mark(host::Opcode::CharAttribute, bit);
}
inline host::Token Colour(uint32_t bgr)
{
    return Mark(host::Opcode::TextColour, bgr);
}
inline host::Token Size(uint32_t points)
{
    return Mark(host::Opcode::FontSize, points);
}
inline host::Token Shading(uint32_t reference)
{
    return Mark(host::Opcode::Shading, reference);
}

// What the reader writes before the text of the bundled sample: A4 portrait,
// 10 points, then the first ParagraphStart.
inline std::vector<host::Token> SetUp()
{
    return {Mark(host::Opcode::CharacterSet, 51), Mark(host::Opcode::SetupFlag, 1), Size(10),
            Page(11970, 16929, 1716, 1140, 24756), kStart};
}

// SetUp() and then the tokens given.
inline std::vector<host::Token> Document(const std::vector<host::Token> &text)
{
    std::vector<host::Token> tokens = SetUp();
    tokens.insert(tokens.end(), text.begin(), text.end());
    return tokens;
}

inline host::SummaryTexts Summary(const std::u16string &title, const std::u16string &description,
                                  const std::u16string &creator)
{
    host::SummaryTexts summary;
    summary.headerText = title;
    summary.summaryText80 = description;
    summary.summaryText30 = creator;
    return summary;
}

// Hands a document to writer in the order of a conversion: the summary
// first when the writer wants it so, each shading record before the token
// that names it. summary may be null.
inline void Feed(host::DocumentWriter &writer, const host::DocumentSource &source,
                 const std::vector<host::Token> &tokens, const host::SummaryTexts *summary,
                 const std::vector<ShadingRecord> &shadings, bool complete)
{
    const std::optional<host::SummaryTexts> given = summary ? std::optional<host::SummaryTexts>(*summary)
                                                            : std::nullopt;
    EXPECT_EQ(host::Replay({source, tokens, shadings, given, complete}, writer), host::ReplayResult::Written);
}

} // namespace oa2::clitest
