// SPDX-License-Identifier: Apache-2.0
// The reading path of documents kept inside a compound file, one step
// machine run per fill call. Steps run in the order 0 1 2 3 5 4 6 ... 6 7 8:
//   0 create the reader and translator    5 page setup
//   1 bind the library, open the storage  4 locate the text
//   2 stream list, choose the streams     6 text, a share per call, entering
//   3 header from the FMT stream            and leaving the DOC stream
//   7 close the storage                   8 release, complete (a call of its own)
#include "compound/CompoundDocumentReader.h"
#include "compound/StreamSelection.h"
#include "reader/DocumentDriver.h"
#include "reader/HostServices.h"
#include "translate/CompoundTextTranslator.h"

namespace oa2 {

namespace {
enum CompoundStep : int32_t {
    CompoundCreate = 0,
    CompoundOpen = 1,
    CompoundStreams = 2,
    CompoundHeader = 3,
    CompoundTextRange = 4,
    CompoundPageSetup = 5,
    CompoundText = 6,
    CompoundClose = 7,
    CompoundEnd = 8,
};
} // namespace

void ReleaseCompoundObjects(DocumentDriver &driver)
{
    DocumentDriver::CompoundPart &part = driver.compound;
    // Destroying the reader leaves an entered stream and closes the storage.
    ReleaseHostObject(part.context, part.reader);
    if (part.translator)
        part.translator->CloseTranslator();
    ReleaseHostObject(part.context, part.translator);
}

uint8_t *FillCompound(DocumentDriver &driver, uint8_t *cursor, StepStatus &status)
{
    DocumentDriver::CompoundPart &part = driver.compound;
    StructureMap &map = part.context->structureMap;
    auto fail = [&]() {
        status = StepFailed;
        ReleaseCompoundObjects(driver);
        return cursor;
    };
    for (;;) {
        status = StepMore;
        switch (part.step) {
        case CompoundCreate:
            // A document read again enters its DOC stream at the start.
            part.savedTextPosition = 0;
            part.reader = MakeHostObject<CompoundDocumentReader>(part.context, part.context);
            if (!part.reader) {
                status = StepFailed;
                return cursor;
            }
            part.translator = MakeHostObject<CompoundTextTranslator>(part.context, part.context);
            if (!part.translator || !part.translator->OpenTranslator())
                return fail();
            part.step = CompoundOpen;
            break;
        case CompoundOpen:
            if (!part.reader->OpenCompound())
                return fail();
            part.step = CompoundStreams;
            break;
        case CompoundStreams:
            if (!ReadStreamList(*part.reader, part.translator->LineReader(), driver.streamList) ||
                !SelectStreams(*part.reader, driver.streamList, map))
                return fail();
            part.step = CompoundHeader;
            break;
        case CompoundHeader:
            if (!part.reader->ReadCompoundHeader())
                return fail();
            part.headerRead = true;
            part.step = CompoundPageSetup;
            break;
        case CompoundPageSetup:
            part.translator->EmitPageSetup(cursor);
            part.step = CompoundTextRange;
            break;
        case CompoundTextRange:
            if (!part.translator->LocateText())
                return fail();
            part.step = CompoundText;
            break;
        case CompoundText: {
            // A line end or chunk header straddling the range's end leaves the
            // position up to three bytes past it; the stream is entered at
            // its end then, and the step writes what is pending and finishes.
            const uint32_t rangeEnd = map.doc.bodyOffset + map.doc.bodyLength;
            const uint32_t entry = part.savedTextPosition < rangeEnd ? part.savedTextPosition : rangeEnd;
            if (!part.reader->EnterStream(StreamNameOf(map.doc), entry))
                return fail();
            int32_t text = TextFailed;
            cursor = part.translator->TranslateText(cursor, text);
            if (text == TextFailed)
                return fail();
            part.savedTextPosition = static_cast<uint32_t>(part.translator->TextPosition());
            if (!part.reader->LeaveStream())
                return fail();
            if (text == TextFinished)
                part.step = CompoundClose;
            return cursor;
        }
        case CompoundClose:
            part.reader->CloseCompound();
            part.step = CompoundEnd;
            break;
        default: // CompoundEnd, or any later number
            part.step = CompoundCreate;
            ReleaseCompoundObjects(driver);
            status = StepComplete;
            return cursor;
        }
    }
}

} // namespace oa2
