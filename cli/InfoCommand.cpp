// SPDX-License-Identifier: Apache-2.0
// `oa2 info`: what a document is, as lines for a person or as JSON.
#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/InputFile.h"
#include "cli/Interrupt.h"
#include "cli/Messages.h"
#include "cli/OutputFile.h"
#include "cli/ReaderSetup.h"

#include "convert/Detect.h"
#include "convert/DocumentConverter.h"
#include "output/DocumentInfo.h"
#include "output/InfoJson.h"
#include "output/JsonStream.h"
#include "output/Sha256.h"

namespace oa2::cli {

namespace {

// Printed only for --help. The names it gives for the summary slots come from host::kSummaryFields
// in the lines below, so the two have to agree.
const char *const kInfoHelp =
    "Usage: oa2 info [OPTION]... FILE\n"
    "Describe the OASYS document FILE: its layout and MIME type, paper size and\n"
    "orientation, the page positions of its set-up (the reader's twips, 57 to the\n"
    "millimetre, and millimetres), the default font size, the summary texts,\n"
    "counts of paragraphs, line breaks and characters as the outputs show the\n"
    "text, and the file's size and SHA-256. With FILE -, read standard input.\n"
    "\n"
    "The summary texts are named dc:title (slot 1), dc:description (slot 2) and\n"
    "dc:creator (slot 3), each also oasys:summary1..3. The document's character\n"
    "codes are code page CP932 (Windows-31J).\n"
    "\n"
    "A damaged document is described as far as it is intact, the set-up and the\n"
    "summary texts whenever they are, and a line \"damage\" (the JSON's \"damage\"\n"
    "object) says what is damaged and at which byte.\n"
    "\n"
    "      --json         write one JSON object instead of lines\n"
    "  -o, --output=FILE  write to FILE instead of standard output\n"
    "      --reader=PATH  the reader plug-in to load\n"
    "  -h, --help         display this help and exit\n"
    "\n"
    "Exit status: 0 if the whole document was read, 1 if it is not an OASYS\n"
    "document or is damaged (what was read is still shown, as incomplete), 2 on\n"
    "a usage error, 3 if a file could not be read or written or memory ran out,\n"
    "130 if interrupted.\n";

// Uses the JSON number format, so that the lines and --json spell a length alike. At the 57 twips
// to the millimetre the help names, 11970 twips are 210 mm.
std::string Millimetres(double twips)
{
    return host::JsonNumber(host::TwipsToMillimetres(twips));
}

// Builds the whole text in memory before any of it is written. Parts the reader never delivered
// are empty optionals and their lines are left out, so a damaged document gives a shorter list and
// not invented values; the counts and "complete" are always there.
std::string Lines(const std::string &name, const host::DocumentInfo &info)
{
    std::string out;
    auto line = [&](const std::string &key, const std::string &value) { out += key + ": " + value + "\n"; };
    line("file", Printable(name));
    line("size", std::to_string(info.fileSize) + " bytes");
    line("sha256", info.sha256);
    line("layout", host::LayoutName(info.layout));
    // A document that failed before its layout was known has no MIME type.
    const std::string mime = host::MimeTypeWithLayout(info.layout, name);
    // The name can influence the type, so the result goes through Printable like the name itself.
    line("mime type", mime.empty() ? "none" : Printable(mime));
    line("code page", std::string(host::kCodePageName) + " (" + host::kCodePageAlias + ")");
    if (info.page) {
        const host::PageLayoutFields &page = *info.page;
        line("paper", host::PaperName(page.width, page.height) + " " + host::Orientation(page.width, page.height) +
                          ", " + std::to_string(page.width) + " x " + std::to_string(page.height) + " twips (" +
                          Millimetres(page.width) + " x " + Millimetres(page.height) + " mm)");
        // Turned into doubles so that the twips and the millimetres pass through the same number
        // format.
        const double positions[] = {double(page.position1), double(page.position2), double(page.position3)};
        for (int i = 0; i < 3; ++i)
            line("position " + std::to_string(i + 1),
                 host::JsonNumber(positions[i]) + " twips (" + Millimetres(positions[i]) + " mm)");
    }
    if (info.defaultFontSize)
        line("default font size", std::to_string(*info.defaultFontSize) + " pt");
    // Slots count from 1 and the array from 0: the text of slot 1, dc:title, is summary[0]. A slot
    // without a text gets no line.
    for (const host::SummaryField &field : host::kSummaryFields)
        if (const auto &text = info.summary[field.slot - 1])
            line(std::string(field.dublinCore) + " (" + field.oasysName + ")", host::QuoteText(*text));
    line("paragraphs", std::to_string(info.paragraphs));
    line("line breaks", std::to_string(info.lineBreaks));
    line("characters", std::to_string(info.characters));
    line("complete", info.complete ? "yes" : "no");
    if (info.damage)
        line("damage", info.damage->words);
    return out;
}

} // namespace

// Describes the document first and writes afterwards, so the output receives either a full
// description or nothing. A damaged document is both described and reported as a failure; a
// refused one is only reported.
int RunInfo(const std::vector<std::string> &args)
{
    const ParsedArguments parsed =
        ParseArguments("info", args, {{"json", 0, false}, {"output", 'o', true}, {"reader", 0, true}});
    if (parsed.help) {
        WriteStandardOutput(kInfoHelp);
        return ExitOk;
    }
    if (parsed.operands.size() != 1)
        ThrowUsage("info", parsed.operands.empty() ? "missing FILE" : "one FILE only");
    // Needs to run before the OutputFile below is made, so that naming the input as the output is
    // refused while the document is still untouched.
    RefuseOutputOverInput("info", parsed.Value("output"), parsed.operands);

    CatchInterrupts();
    const InputFile input(parsed.operands.front());
    const ReaderSetup reader(parsed.Value("reader"));
    OutputFile output(parsed.Value("output"));

    host::DocumentInfo info;
    // Fills info as far as the reader gets, also when the result is a failure. info is therefore
    // only worth showing after the outcome has been examined.
    const host::ConversionResult result =
        host::DescribeFile(reader.Library(), input.Path(), reader.Options(), input.Name(), info);
    // Asked first, since a cancelled run is also not ok and would otherwise be reported as a
    // failure of the document.
    if (result.outcome == host::ConversionOutcome::Cancelled)
        throw Interrupted{};
    // A document the reader began to read is described as far as it went.
    const bool described = result.ok() || result.failure.reason == host::FailureReason::Damaged;
    if (described) {
        host::Sha256::Digest digest;
        std::string error;
        // A separate pass over the file, made only for a document that will be shown. It reads
        // Path(), which for standard input is the spooled copy, since the input itself is already
        // used up. A failure throws before anything is written.
        if (!host::HashFile(input.Path(), digest, error))
            throw IoFailure{input.Name(), "cannot read: " + error};
        info.sha256 = host::Sha256::Hex(digest);
        if (parsed.Has("json"))
            host::WriteInfoJson(output.Sink(), input.Name(), info);
        else
            output.Sink().Write(Lines(input.Name(), info));
        if (!output.CommitOrReport("the description"))
            return ExitIoError;
    } else {
        // The document was refused, so the output is given up and not committed as an empty
        // description.
        output.Discard();
    }
    if (result.ok())
        return ExitOk;
    // The added words appear only if something was written, so a refused file does not claim a
    // description that is not there.
    Complain(FailureLine(input.Name(), result.failure, described ? "what was read is shown as incomplete" : ""));
    return ExitStatusFor(result.failure.reason);
}

} // namespace oa2::cli
