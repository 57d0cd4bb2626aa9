// SPDX-License-Identifier: Apache-2.0
// Turns the DOC text into output tokens, a bounded share per fill step. It
// reads the text range a line at a time, walks each line in two-byte steps,
// drops a few codes, hands control codes to the interpreter and every other
// character to the text-run writer. A step stops after the first line that
// brings its output to 2,048 bytes; the next step resumes at the saved
// position.
#pragma once

#include "decode/FormatBase.h"
#include "translate/ControlCodeInterpreter.h"
#include "translate/TextLineReader.h"
#include "translate/TextRunWriter.h"

#include <cstdint>

namespace oa2 {

// What a text step reports.
enum TextStatus : int32_t {
    TextFinished = 0, // the text has ended
    TextMore = 1,     // this step's share is written; more follows
    TextFailed = 2,   // a read failed or a line was too long
};

class TextTranslator : public FormatBase {
public:
    enum : int32_t { StepShareBytes = 2048 };

    explicit TextTranslator(ReaderContext *readerContext);

    // False when the host gives no block for the interpreter.
    bool OpenTranslator();
    // Takes the DOC body range, running the structure pass first when the
    // map has no DOC group yet. True when the range is set.
    bool LocateText();
    uint8_t *TranslateText(uint8_t *cursor, int32_t &status);
    void CloseTranslator();

    int32_t TextPosition() const { return position; }
    void SetTextRange(int32_t start, int32_t stop)
    {
        position = start;
        end = stop;
    }

    static bool IsSuppressedCode(uint16_t code);

    // The translator's own line reader, which also reads a compound file's
    // stream list.
    TextLineReader &LineReader() { return lineReader; }

protected:
    // The range of a DOC group: bodyLength bytes from bodyOffset.
    void SetRangeFrom(const RecordGroup &doc);

    TextLineReader lineReader;

private:
    // False when a character could not be kept (the run's storage failed).
    bool TranslateLine(uint8_t *&cursor, const uint8_t *line, uint32_t length);

    uint8_t *stepStart;
    int32_t position; // absolute offset of the next text byte; -1 without a range
    int32_t end;      // end of the range, exclusive
    TextRunWriter runWriter;
    ControlCodeInterpreter *interpreter; // from the host allocator; owned
};

} // namespace oa2
