// SPDX-License-Identifier: Apache-2.0
// Output tokens written compactly, so that a test states a whole token
// sequence in one line: [P] paragraph start, [E] paragraph end, [L] line
// break, "text" a run (UTF-8), {description} any other token.
#pragma once

#include "host/TokenDecoder.h"

#include <string>
#include <vector>

namespace oa2::testdoc {

inline std::string CompactTokens(const std::vector<host::Token> &tokens, size_t from = 0)
{
    std::string out;
    for (size_t i = from; i < tokens.size(); ++i) {
        const host::Token &token = tokens[i];
        switch (token.opcode) {
        case host::Opcode::ParagraphStart: out += "[P]"; break;
        case host::Opcode::ParagraphEnd: out += "[E]"; break;
        case host::Opcode::LineBreak: out += "[L]"; break;
        case host::Opcode::TextRun: out += "\"" + host::Utf16ToUtf8(token.text) + "\""; break;
        default: out += "{" + host::DescribeToken(token) + "}"; break;
        }
    }
    return out;
}

} // namespace oa2::testdoc
