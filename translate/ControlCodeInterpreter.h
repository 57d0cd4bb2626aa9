// SPDX-License-Identifier: Apache-2.0
// The eight EF-led control codes of the document text: paragraph and line
// breaks, character attributes, colours, font sizes and shading.
//
//   EF A0, EF A9   paragraph end (ParagraphEnd, then ParagraphStart)
//   EF A1          line break
//   EF AF + 3      skipped
//   EF BF + 3      kept in the parameter buffer, nothing written
//   EF C0 + letter attribute, colour or shading off
//   EF CC + block  parameter block: font size, colour or shading
//   EF CD + 1      skipped
#pragma once

#include "decode/FormatBase.h"

#include <cstdint>

namespace oa2 {

class ControlCodeInterpreter : public FormatBase {
public:
    enum : uint32_t { ParameterBufferSize = 256 };

    explicit ControlCodeInterpreter(ReaderContext *readerContext);

    static bool IsControlCode(uint16_t code)
    {
        if (code >> 8 != 0xEF)
            return false;
        switch (code & 0xFF) {
        case 0xA0:
        case 0xA1:
        case 0xA9:
        case 0xAF:
        case 0xBF:
        case 0xC0:
        case 0xCC:
        case 0xCD: return true;
        default: return false;
        }
    }

    // Performs the code and moves the walk index past its parameter bytes.
    // The caller has stepped over the code and written the pending text.
    void InterpretControlCode(uint8_t *&cursor, uint16_t code, const uint8_t *line, uint32_t lineLength,
                              uint32_t &walkIndex);

private:
    void ApplyAttributeCode(uint8_t *&cursor, const uint8_t *line, uint32_t lineLength, uint32_t &walkIndex);
    void ApplyParameterBlock(uint8_t *&cursor, const uint8_t *line, uint32_t lineLength, uint32_t &walkIndex);
    void EmitShading(uint8_t *&cursor, const ShadingRecord &record);
    // Copies count line bytes from index into the parameter buffer; bytes
    // at or past the line's end read as 0.
    void CopyParameters(const uint8_t *line, uint32_t lineLength, uint32_t index, uint32_t count);

    uint8_t parameters[ParameterBufferSize]; // the last code's parameter bytes
};

} // namespace oa2
