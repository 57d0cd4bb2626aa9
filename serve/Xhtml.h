// SPDX-License-Identifier: Apache-2.0
// The XHTML that Tika server gives for /tika with Accept: text/xml or
// application/xhtml+xml, and as /rmeta/xml's content, in its shape:
//
//     <html xmlns="http://www.w3.org/1999/xhtml">
//     <head>
//     <meta name="dc:title" content="..."/>
//     ...
//     <title>...</title>
//     </head>
//     <body><p>...</p>
//     ...
//     </body></html>
//
// a p a paragraph of the text, a line break inside one as <br/>, the text
// without its styles (the HTML format carries those). It is a
// DocumentWriter over output/'s ParagraphWriter, so that a conversion
// streams into it a paragraph at a time as into the other formats; what
// the head says of the document comes from the caller, which has described
// it before (FlatMetadata). The output is always well-formed XML 1.0: '&',
// '<', '>' and '"' are references, and a character XML does not allow
// (controls but tab and line ends, U+FFFE, U+FFFF, a byte that is not
// UTF-8) is U+FFFD, U+0000 dropped, as the text format drops it.
#ifndef OA2_SERVE_XHTML_H
#define OA2_SERVE_XHTML_H

#include "output/FlatMetadata.h"
#include "output/ParagraphWriter.h"

#include <string>
#include <string_view>
#include <utility>

namespace oa2::serve {

// The declaration an answer that is the XHTML alone begins with.
constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// utf8 appended to out as XML character data (attribute false) or as an
// attribute value in double quotes, where tab and line ends are references
// too, so that a parser gives them back.
void AppendXml(std::string &out, std::string_view utf8, bool attribute);

class XhtmlWriter final : public host::ParagraphWriter {
public:
    // metadata: the head's meta elements in order, none when empty.
    // declaration: begin with kXmlDeclaration, for an answer that is the
    // document alone; without it for content inside JSON (/rmeta/xml).
    XhtmlWriter(host::ByteSink &sink, host::MetadataPairs metadata, bool declaration = false)
        : ParagraphWriter(sink), metadata_(std::move(metadata)), declaration_(declaration)
    {
    }

protected:
    void WriteHead(const host::DocumentModel &head) override;
    void OpenParagraph() override;
    void BeginRun(const host::Run &run) override;
    void RunText(const std::string &text) override;
    void EndRun(const host::Run &run) override { (void)run; }
    void CloseParagraph(bool empty, bool endsWithBreak) override;
    bool WriteTail(bool complete) override;

private:
    // Ends the start tag of the open paragraph before its first content:
    // an empty one is written <p/>.
    void EndStartTag();

    host::MetadataPairs metadata_;
    bool declaration_;
    std::string out_;           // markup on its way, reused
    bool startTagOpen_ = false; // "<p" is written, its ">" not
};

} // namespace oa2::serve

#endif
