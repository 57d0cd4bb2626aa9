// Tokens to UTF-8 lines.
#include "host/TextRenderer.h"

namespace oa2::host {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

bool TextRenderer::Token(const oa2::host::Token &token)
{
    switch (token.opcode) {
    case Opcode::TextRun:
        for (char16_t unit : token.text)
            AppendUnit(unit);
        break;
    case Opcode::ParagraphEnd:
    case Opcode::LineBreak:
        EndLine();
        break;
    default:
        break;
    }
    return Send();
}

bool TextRenderer::End(bool complete)
{
    DropPendingHigh();
    if (complete && lineOpen_)
        EndLine();
    return Send() && sink_.Flush();
}

void TextRenderer::AppendUnit(char16_t unit)
{
    if (pendingHigh_) {
        if (IsLowSurrogate(unit)) {
            AppendCodePoint(0x10000 + ((uint32_t(pendingHigh_) - 0xD800) << 10) + (uint32_t(unit) - 0xDC00));
            pendingHigh_ = 0;
            return;
        }
        DropPendingHigh();
    }
    if (IsHighSurrogate(unit)) {
        pendingHigh_ = unit;
        lineOpen_ = true;
    } else if (IsLowSurrogate(unit)) {
        AppendCodePoint(kReplacement);
    } else if (unit == 0) {
        // dropped
    } else if (unit < 0x20 && unit != u'\t' && unit != u'\n') {
        AppendCodePoint(kReplacement);
    } else {
        AppendCodePoint(unit);
    }
}

void TextRenderer::AppendCodePoint(uint32_t c)
{
    if (c < 0x80) {
        out_ += char(c);
    } else if (c < 0x800) {
        out_ += char(0xC0 | (c >> 6));
        out_ += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out_ += char(0xE0 | (c >> 12));
        out_ += char(0x80 | ((c >> 6) & 0x3F));
        out_ += char(0x80 | (c & 0x3F));
    } else {
        out_ += char(0xF0 | (c >> 18));
        out_ += char(0x80 | ((c >> 12) & 0x3F));
        out_ += char(0x80 | ((c >> 6) & 0x3F));
        out_ += char(0x80 | (c & 0x3F));
    }
    // A newline unit inside a run ends the line as far as the text goes.
    lineOpen_ = c != '\n';
}

void TextRenderer::EndLine()
{
    DropPendingHigh();
    out_ += '\n';
    lineOpen_ = false;
}

void TextRenderer::DropPendingHigh()
{
    if (pendingHigh_) {
        pendingHigh_ = 0;
        AppendCodePoint(kReplacement);
    }
}

bool TextRenderer::Send()
{
    const bool ok = sink_.Write(out_);
    out_.clear();
    return ok;
}

} // namespace oa2::host
