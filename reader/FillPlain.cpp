// SPDX-License-Identifier: Apache-2.0
// The reading path of plain files, one step machine run per fill call:
//   0 create the reader and translator   3 page setup
//   1 read the header                    4 text, a share per call
//   2 locate the text                    5 release, complete
#include "decode/DocumentReader.h"
#include "reader/DocumentDriver.h"
#include "reader/HostServices.h"
#include "translate/TextTranslator.h"

namespace oa2 {

namespace {
enum PlainStep : int32_t {
    PlainCreate = 0,
    PlainHeader = 1,
    PlainTextRange = 2,
    PlainPageSetup = 3,
    PlainText = 4,
    PlainEnd = 5,
};
} // namespace

// Must accept null pointers: ReleaseDriver calls this for compound documents too, whose plain
// reader and translator were never made.
void ReleasePlainObjects(DocumentDriver &driver)
{
    DocumentDriver::PlainPart &part = driver.plain;
    ReleaseHostObject(part.context, part.reader);
    if (part.translator)
        part.translator->CloseTranslator();
    ReleaseHostObject(part.context, part.translator);
}

uint8_t *FillPlain(DocumentDriver &driver, uint8_t *cursor, StepStatus &status)
{
    DocumentDriver::PlainPart &part = driver.plain;
    // Captures cursor by reference, so a failure after TranslateText returns the position it
    // reached, not the one the call began with.
    auto fail = [&]() {
        status = StepFailed;
        ReleasePlainObjects(driver);
        return cursor;
    };
    for (;;) {
        status = StepMore;
        switch (part.step) {
        case PlainCreate:
            part.reader = MakeHostObject<DocumentReader>(part.context, part.context);
            // Nothing has been made at this point, so there is nothing to release; the later
            // failures go through fail.
            if (!part.reader) {
                status = StepFailed;
                return cursor;
            }
            part.translator = MakeHostObject<TextTranslator>(part.context, part.context);
            if (!part.translator || !part.translator->OpenTranslator())
                return fail();
            part.step = PlainHeader;
            break;
        case PlainHeader:
            if (!part.reader->ReadHeader())
                return fail();
            part.step = PlainTextRange;
            break;
        case PlainTextRange:
            if (!part.translator->LocateText())
                return fail();
            part.step = PlainPageSetup;
            break;
        case PlainPageSetup:
            // The loop goes on without returning, so page setup and the first share of text belong
            // to the same fill call.
            part.step = PlainText;
            part.translator->EmitPageSetup(cursor);
            break;
        case PlainText: {
            int32_t text = TextFailed;
            cursor = part.translator->TranslateText(cursor, text);
            if (text == TextFailed)
                return fail();
            // The step stays at PlainText, so the next call comes straight back here with the same
            // translator. Status is already StepMore from the top of the loop.
            if (text == TextMore)
                return cursor;
            // Finished text runs on into the end step within this call, so the last share is
            // returned together with StepComplete; the compound path needs one more call for that.
            part.step = PlainEnd;
            break;
        }
        default: // PlainEnd, or any later number
            // Back to the first step, so a fill after completion makes new objects and reads the
            // document again from its header.
            part.step = PlainCreate;
            ReleasePlainObjects(driver);
            status = StepComplete;
            return cursor;
        }
    }
}

} // namespace oa2
