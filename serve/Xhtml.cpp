// SPDX-License-Identifier: Apache-2.0
// The XHTML writer and its escaping.
#include "serve/Xhtml.h"

#include "output/TextUnits.h"

namespace oa2::serve {

namespace {

// Whether XML 1.0 allows code point c (its Char production); surrogates
// never come from the decoder.
bool XmlAllows(uint32_t c)
{
    return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0xFFFE) || c >= 0x10000;
}

} // namespace

void AppendXml(std::string &out, std::string_view utf8, bool attribute)
{
    std::size_t run = 0; // bytes from here on that stand for themselves go out whole
    const auto flush = [&](std::size_t at) { out.append(utf8.substr(run, at - run)); };
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char byte = static_cast<unsigned char>(utf8[i]);
        // Printable ASCII but the four references stands for itself, and so
        // does a three-byte sequence whose lead rules out an overlong form,
        // a surrogate and U+FFFE/U+FFFF (most of Japanese text).
        if (byte >= 0x20 && byte < 0x80 && byte != '&' && byte != '<' && byte != '>' && byte != '"') {
            ++i;
            continue;
        }
        if (byte >= 0xE1 && byte <= 0xEE && byte != 0xED && i + 2 < utf8.size() &&
            (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80 &&
            (static_cast<unsigned char>(utf8[i + 2]) & 0xC0) == 0x80) {
            i += 3;
            continue;
        }
        uint32_t c = 0;
        std::size_t length = host::DecodeUtf8(utf8, i, c);
        const char *reference = nullptr;
        switch (c) {
        case '&': reference = "&amp;"; break;
        case '<': reference = "&lt;"; break;
        case '>': reference = "&gt;"; break;
        case '"': reference = "&quot;"; break;
        case '\t': reference = attribute ? "&#9;" : nullptr; break;
        case '\n': reference = attribute ? "&#10;" : nullptr; break;
        case '\r': reference = "&#13;"; break; // a parser makes a bare CR a LF
        default: break;
        }
        const bool replaced = length == 0 || !XmlAllows(c);
        if (!reference && !replaced) {
            i += length;
            continue;
        }
        flush(i);
        if (reference)
            out += reference;
        else if (length == 0 || c != 0)
            out += "\xEF\xBF\xBD";
        i += length == 0 ? 1 : length;
        run = i;
    }
    flush(utf8.size());
}

void XhtmlWriter::WriteHead(const host::DocumentModel &head)
{
    out_.clear();
    if (declaration_)
        out_ += kXmlDeclaration;
    out_ += "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n";
    for (const auto &[name, content] : metadata_) {
        out_ += "<meta name=\"";
        AppendXml(out_, name, true);
        out_ += "\" content=\"";
        AppendXml(out_, content, true);
        out_ += "\"/>\n";
    }
    // The summary's first slot, as dc:title.
    const std::optional<std::string> &title = head.summary[0];
    if (title && !title->empty()) {
        out_ += "<title>";
        AppendXml(out_, *title, false);
        out_ += "</title>\n";
    } else {
        out_ += "<title/>\n";
    }
    out_ += "</head>\n<body>";
    Sink().Write(out_);
}

void XhtmlWriter::OpenParagraph()
{
    Sink().Write("<p", 2);
    startTagOpen_ = true;
}

void XhtmlWriter::EndStartTag()
{
    if (startTagOpen_)
        Sink().Write(">", 1);
    startTagOpen_ = false;
}

void XhtmlWriter::BeginRun(const host::Run &run)
{
    EndStartTag();
    if (run.kind == host::RunKind::LineBreak)
        Sink().Write("<br/>", 5);
}

void XhtmlWriter::RunText(const std::string &text)
{
    EndStartTag();
    out_.clear();
    AppendXml(out_, text, false);
    Sink().Write(out_);
}

void XhtmlWriter::CloseParagraph(bool empty, bool endsWithBreak)
{
    (void)empty;
    (void)endsWithBreak;
    if (startTagOpen_)
        Sink().Write("/>\n", 3);
    else
        Sink().Write("</p>\n", 5);
    startTagOpen_ = false;
}

bool XhtmlWriter::WriteTail(bool complete)
{
    // A document cut short says so in its metadata (oa2:complete); the
    // markup closes alike.
    (void)complete;
    Sink().Write("</body></html>\n", 15);
    return Sink().Error().empty();
}

} // namespace oa2::serve
