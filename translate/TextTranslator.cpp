// The text walk.
#include "translate/TextTranslator.h"

#include "reader/HostServices.h"

namespace oa2 {

namespace {
constexpr uint8_t kEndOfFile = 0x1A;

// Codes dropped without output, as closed ranges; most are box-drawing
// pieces of the format's own rows.
struct CodeRange {
    uint16_t first, last;
};
const CodeRange kSuppressedCodes[] = {
    {0xEDDF, 0xEDE3}, {0xEE40, 0xEE4A}, {0xEE51, 0xEE52}, {0xEE5D, 0xEE5D}, {0xEE60, 0xEE6A},
    {0xEE71, 0xEE72}, {0xEE7D, 0xEE7D}, {0xEE81, 0xEE8F}, {0xEE92, 0xEE93}, {0xEE9E, 0xEE9E},
    {0xEEDF, 0xEEDF}, {0xEEE2, 0xEEE3}, {0xEEE5, 0xEEE7}, {0xEEEA, 0xEEEA}, {0xEEFA, 0xEEFA},
};
} // namespace

TextTranslator::TextTranslator(ReaderContext *readerContext)
    : FormatBase(readerContext), lineReader(readerContext), stepStart(nullptr), position(-1), end(0),
      interpreter(nullptr)
{
}

bool TextTranslator::OpenTranslator()
{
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
    StructureMap &map = context->structureMap;
    if (!map.doc.present && !lineReader.ReadStructure(map))
        return false;
    SetRangeFrom(map.doc);
    return true;
}

bool TextTranslator::IsSuppressedCode(uint16_t code)
{
    if (code < kSuppressedCodes[0].first)
        return false;
    for (const CodeRange &range : kSuppressedCodes)
        if (code >= range.first && code <= range.last)
            return true;
    return false;
}

bool TextTranslator::TranslateLine(uint8_t *&cursor, const uint8_t *line, uint32_t length)
{
    uint32_t i = 0;
    while (i < length) {
        // After the line's last byte comes the line buffer's cleared byte.
        const uint8_t b0 = line[i];
        const uint8_t b1 = line[i + 1];
        i += 2;
        if (b0 == kEndOfFile || (b0 == 0xEF && (b1 == 0xA2 || b1 == 0xA3)))
            continue;
        const uint16_t code = static_cast<uint16_t>(b0 << 8 | b1);
        if (ControlCodeInterpreter::IsControlCode(code)) {
            runWriter.FlushRun(cursor);
            interpreter->InterpretControlCode(cursor, code, line, length, i);
        } else if (!IsSuppressedCode(code)) {
            if (!runWriter.AppendCharacter(cursor, code, i))
                return false;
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
    position = -1;
    ReleaseHostObject(context, interpreter);
    runWriter.ReleaseRun();
}

} // namespace oa2
