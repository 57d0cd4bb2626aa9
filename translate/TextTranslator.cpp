// SPDX-License-Identifier: Apache-2.0
// The text walk.
#include "translate/TextTranslator.h"

#include "reader/HostServices.h"
#include "translate/TextPairClass.h"

namespace oa2 {

// With position at -1 and end at 0, TranslateText reports TextFailed until LocateText or
// SetTextRange has supplied a range.
TextTranslator::TextTranslator(ReaderContext *readerContext)
    : FormatBase(readerContext), lineReader(readerContext), stepStart(nullptr), position(-1), end(0),
      interpreter(nullptr)
{
}

bool TextTranslator::OpenTranslator()
{
    // TranslateLine calls the interpreter without a null test, so this must have succeeded before
    // any text is translated; CloseTranslator gives the object back.
    interpreter = MakeHostObject<ControlCodeInterpreter>(context, context);
    if (!interpreter)
        return false;
    runWriter.ResetRun();
    return true;
}

void TextTranslator::SetRangeFrom(const RecordGroup &doc)
{
    position = static_cast<int32_t>(doc.bodyOffset);
    end = static_cast<int32_t>(doc.bodyOffset + doc.bodyLength);
}

bool TextTranslator::LocateText()
{
    // A map that already has its DOC group is used as it stands. When the structure pass fails,
    // the old position and end stay in place.
    StructureMap &map = context->structureMap;
    if (!map.doc.present && !lineReader.ReadStructure(map))
        return false;
    SetRangeFrom(map.doc);
    return true;
}

bool TextTranslator::IsSuppressedCode(uint16_t code)
{
    return text_pair::IsSuppressedCode(code);
}

bool TextTranslator::TranslateLine(uint8_t *&cursor, const uint8_t *line, uint32_t length)
{
    uint32_t i = 0;
    while (i < length) {
        // Runs of ordinary characters in one go; then one step of the walk.
        i = runWriter.AppendOrdinary(cursor, line, length, i);
        if (i >= length)
            break;
        // After the line's last byte comes the line buffer's cleared byte.
        const uint8_t b0 = line[i];
        const uint8_t b1 = line[i + 1];
        // Both bytes are stepped over first, and AppendCharacter takes one back for a one-byte
        // character: from i = 0, i becomes 2, then 1. A dropped pair such as ED DF keeps the full
        // two.
        i += 2;
        const PairClass pair = text_pair::Classify(b0, b1);
        const uint16_t code = static_cast<uint16_t>(b0 << 8 | b1);
        if (pair == PairClass::Character) {
            if (!runWriter.AppendCharacter(cursor, code, i))
                return false;
        } else if (pair == PairClass::Control) {
            // Text gathered before the control code must reach the output ahead of whatever the
            // interpreter writes.
            runWriter.FlushRun(cursor);
            interpreter->InterpretControlCode(cursor, code, line, length, i);
        }
    }
    return true;
}

uint8_t *TextTranslator::TranslateText(uint8_t *cursor, int32_t &status)
{
    status = TextMore;
    stepStart = cursor;
    if (position < 0 || end <= 0) {
        status = TextFailed;
        return cursor;
    }
    // Nothing read ahead outlives a step: the stream may change between
    // fill calls.
    lineReader.DropBlock();
    EmitParagraphMark(cursor, 0);
    while (position < end) {
        if (!lineReader.ReadTextLine(end, position)) {
            status = TextFailed;
            return cursor;
        }
        uint32_t length = 0;
        const uint8_t *line = lineReader.CurrentLine(length);
        if (!line) {
            // An empty line is the format's end of text.
            runWriter.FlushRun(cursor);
            status = TextFinished;
            return cursor;
        }
        if (!TranslateLine(cursor, line, length)) {
            status = TextFailed;
            return cursor;
        }
        // Tested only between lines, so a step can pass 2,048 bytes. Text still pending in the run
        // is not counted, since cursor moves only on a flush; it stays in runWriter for the next
        // step. If position has already reached end here, that next step skips the loop, flushes
        // and reports TextFinished.
        if (cursor - stepStart >= StepShareBytes) {
            status = TextMore;
            return cursor;
        }
    }
    runWriter.FlushRun(cursor);
    status = TextFinished;
    return cursor;
}

void TextTranslator::CloseTranslator()
{
    // Makes a later TranslateText fail until a new range is set.
    position = -1;
    ReleaseHostObject(context, interpreter);
    runWriter.ReleaseRun();
}

} // namespace oa2
