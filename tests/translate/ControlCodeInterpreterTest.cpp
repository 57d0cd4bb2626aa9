// SPDX-License-Identifier: Apache-2.0
// The eight control codes: the tokens each writes, how far each moves the
// walk, and the shading records handed to the host.
#include "translate/ControlCodeInterpreter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace oa2 {
namespace {

using Bytes = std::vector<uint8_t>;

// These tests feed single control codes to ControlCodeInterpreter and compare the bytes it writes,
// the walk position it leaves and the shading records it passes to the callback. Small builders
// produce the expected tokens, and a table of rows pairs each input line with its results. The
// fixture supplies a zeroed context whose callback stores records and answers with their count.
// Most cases go through Run, which makes a new interpreter each time; one test keeps a single
// interpreter over two blocks to show that nothing carries over.
Bytes Ascii(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Two pieces in a row, 5 and 18 bytes long, each with its own size in its second byte. A paragraph
// end must write both, 23 bytes in all.
const Bytes kParagraph = {0x0D, 0x05, 0, 0, 0, 0x01, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Writes the low 16 bits, low byte first: 0x8004 becomes 04 80. In the table, 0x8000 is set when a
// letter turns an attribute on and absent when it turns it off.
Bytes Attribute(uint32_t value)
{
    return {0x04, 0x09, 0, 0, 0, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), 0, 0};
}
// Red sits in the lowest byte, so the text FF8000 is expected as 0x0080FF and its bytes come out
// as FF 80 00.
Bytes Colour(uint32_t c)
{
    return {
        0x13, 0x0A, 0, 0, 0, 0, static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
        0};
}
Bytes FontSize(uint32_t points)
{
    return {0x0F, 0x0D, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(points), 0, 0, 0};
}
// Keeps only the low byte of the reference, enough for the 0 and 1 used here.
Bytes Shading(uint32_t reference)
{
    return {0x17, 0x0A, 0, 0, 0, 0, static_cast<uint8_t>(reference), 0, 0, 0};
}

// Stands in for the host. Keep is static so that it can serve as a plain function pointer, and it
// finds its object again through the context argument. It copies the record and returns the new
// count, so the first reference is 1 and 0 stays free to mean no shading.
struct Callbacks {
    std::vector<ShadingRecord> records;
    static uint32_t Keep(void *context, int32_t kind, const ShadingRecord *record)
    {
        auto *self = static_cast<Callbacks *>(context);
        EXPECT_EQ(kind, 10);
        self->records.push_back(*record);
        return static_cast<uint32_t>(self->records.size());
    }
};

struct Row {
    const char *name;
    Bytes line; // the code's two bytes, then what follows it in the line
    Bytes output;
    // Index into the line where reading goes on, counted from the start of the code itself.
    uint32_t walkAfter;
    std::vector<ShadingRecord> shadings;
};

class ControlCodeInterpreterTest : public ::testing::Test {
protected:
    ControlCodeInterpreterTest()
    {
        // Must come before the two assignments, which it would otherwise wipe out.
        std::memset(&context, 0, sizeof context);
        context.callbackContext = &callbacks;
        context.objectCallback = Callbacks::Keep;
    }

    // The line needs at least two bytes, since the code is built from them, high byte first. Only
    // the bytes between buffer and the advanced cursor are returned, so a code that writes nothing
    // gives an empty result.
    Bytes Run(const Bytes &line, uint32_t &walk)
    {
        ControlCodeInterpreter interpreter(&context);
        // The interpreter is given no buffer size, so this must exceed the longest output; the
        // longest expected here is 23 bytes.
        uint8_t buffer[512];
        uint8_t *cursor = buffer;
        // The walk enters just past the two code bytes.
        walk = 2;
        interpreter.InterpretControlCode(cursor, static_cast<uint16_t>(line[0] << 8 | line[1]), line.data(),
                                         static_cast<uint32_t>(line.size()), walk);
        return Bytes(buffer, cursor);
    }

    ReaderContext context;
    Callbacks callbacks;
};

TEST_F(ControlCodeInterpreterTest, CodesWriteTheirTokensAndSkipTheirParameters)
{
    // An EF CC block opens with its length as two hex digits, which count themselves: "08" moves
    // the walk from 2 to 10. The kind letter follows. Font sizes are hex tenths of a point, cut to
    // whole points: 0064 is 100, giving 10, and 0120 is 288, giving 28. In the shading row 0081,
    // 0x80 swaps the colours and the remaining 1 gives pattern 2, as in row 0001. The block ends
    // after FF0000, so the absent background is white, and the swap makes white the foreground.
    const Row rows[] = {
        {"EF A0 paragraph end", {0xEF, 0xA0}, kParagraph, 2, {}},
        {"EF A9 as EF A0", {0xEF, 0xA9, 0x41}, kParagraph, 2, {}},
        {"EF A1 line break", {0xEF, 0xA1}, {0x0C, 0x05, 0, 0, 0}, 2, {}},
        {"EF AF skips three", {0xEF, 0xAF, 0xEF, 0xA0, 0x41, 0x42}, {}, 5, {}},
        {"EF BF keeps three", {0xEF, 0xBF, 1, 2, 3}, {}, 5, {}},
        {"EF CD skips one", {0xEF, 0xCD, 0xEF, 0xA0}, {}, 3, {}},
        {"letter ! on bit 4", {0xEF, 0xC0, 0x21}, Attribute(0x8004), 3, {}},
        {"letter & on bit 4", {0xEF, 0xC0, 0x26}, Attribute(0x8004), 3, {}},
        {"letter ( off bit 4", {0xEF, 0xC0, 0x28}, Attribute(4), 3, {}},
        {"letter + on bit 8", {0xEF, 0xC0, 0x2B}, Attribute(0x8008), 3, {}},
        {"letter , off bit 8", {0xEF, 0xC0, 0x2C}, Attribute(8), 3, {}},
        {"letter X on bit 2", {0xEF, 0xC0, 0x58}, Attribute(0x8002), 3, {}},
        {"letter [ off bit 2", {0xEF, 0xC0, 0x5B}, Attribute(2), 3, {}},
        {"letter r on bit 1", {0xEF, 0xC0, 0x72}, Attribute(0x8001), 3, {}},
        {"letter s off bit 1", {0xEF, 0xC0, 0x73}, Attribute(1), 3, {}},
        {"letter ` blue", {0xEF, 0xC0, 0x60}, Colour(0xFF0000), 3, {}},
        {"letter a red", {0xEF, 0xC0, 0x61}, Colour(0xFF), 3, {}},
        {"letter b", {0xEF, 0xC0, 0x62}, Colour(0x8080FF), 3, {}},
        {"letter d", {0xEF, 0xC0, 0x64}, Colour(0xFFFF80), 3, {}},
        {"letter o black", {0xEF, 0xC0, 0x6F}, Colour(0), 3, {}},
        {"letter O shading off, host not called", {0xEF, 0xC0, 0x4F}, Shading(0), 3, {}},
        {"letter ' writes nothing", {0xEF, 0xC0, 0x27}, {}, 3, {}},
        {"letter at the line end reads 0", {0xEF, 0xC0}, {}, 3, {}},
        {"font size 0064 is 10 points", Concat({{0xEF, 0xCC}, Ascii("08`_0064")}), FontSize(10), 10, {}},
        {"font size 0032 clamps to 6", Concat({{0xEF, 0xCC}, Ascii("08`_0032")}), FontSize(6), 10, {}},
        {"font size 0000 is the default", Concat({{0xEF, 0xCC}, Ascii("08`_0000")}), FontSize(9), 10, {}},
        {"font size without digits is the default", Concat({{0xEF, 0xCC}, Ascii("08`_zzzz")}), FontSize(9), 10, {}},
        {"colour FF8000", Concat({{0xEF, 0xCC}, Ascii("0Ff______FF8000")}), Colour(0x80FF), 17, {}},
        {"colour without digits is black", Concat({{0xEF, 0xCC}, Ascii("0Ff______ZZZZZZ")}), Colour(0), 17, {}},
        {"negative colour keeps 24 bits", Concat({{0xEF, 0xCC}, Ascii("0Ff______-00001")}), Colour(0xFFFFFF), 17, {}},
        {"shading 129 exchanges colours, no background white",
         Concat({{0xEF, 0xCC}, Ascii("11r____0081FF0000")}),
         Shading(1),
         19,
         {{2, 0, 0xFFFFFF, 0xFF}}},
        {"shading 7 falls back to pattern 0, level 100",
         Concat({{0xEF, 0xCC}, Ascii("17r____0007112233445566")}),
         Shading(1),
         25,
         {{0, 100, 0x332211, 0x665544}}},
        {"shading 3 keeps colours",
         Concat({{0xEF, 0xCC}, Ascii("17r____0003112233445566")}),
         Shading(1),
         25,
         {{30, 0, 0x332211, 0x665544}}},
        {"negative shading colours keep 24 bits",
         Concat({{0xEF, 0xCC}, Ascii("17r____0003-00001-00002")}),
         Shading(1),
         25,
         {{30, 0, 0xFFFFFF, 0xFEFFFF}}},
        {"shading fields without digits stay white",
         Concat({{0xEF, 0xCC}, Ascii("17r____0001!!!!!!!!!!!!")}),
         Shading(1),
         25,
         {{2, 0, 0xFFFFFF, 0xFFFFFF}}},
        {"block length FF is walked as text", Concat({{0xEF, 0xCC}, Ascii("FFf")}), {}, 2, {}},
        {"block length without digits is 0", Concat({{0xEF, 0xCC}, Ascii("zz`_0064")}), {}, 2, {}},
        {"block of another kind writes nothing", Concat({{0xEF, 0xCC}, Ascii("08q_0064")}), {}, 10, {}},
        {"block past the line end reads zeros", Concat({{0xEF, 0xCC}, Ascii("20`_0120")}), FontSize(28), 34, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Keep answers with the record count, so without this the second shading row would get
        // reference 2 instead of 1.
        callbacks.records.clear();
        uint32_t walk = 0;
        EXPECT_EQ(Run(row.line, walk), row.output);
        EXPECT_EQ(walk, row.walkAfter);
        // Stops before the loop indexes a record that was not delivered.
        ASSERT_EQ(callbacks.records.size(), row.shadings.size());
        for (size_t i = 0; i < row.shadings.size(); ++i) {
            EXPECT_EQ(callbacks.records[i].pattern, row.shadings[i].pattern);
            EXPECT_EQ(callbacks.records[i].level, row.shadings[i].level);
            EXPECT_EQ(callbacks.records[i].foreground, row.shadings[i].foreground);
            EXPECT_EQ(callbacks.records[i].background, row.shadings[i].background);
        }
    }
}

TEST_F(ControlCodeInterpreterTest, ShortBlockReadsZerosNotAnEarlierBlock)
{
    // One interpreter serves both calls, unlike Run, so block bytes left from the first could
    // reach the second.
    ControlCodeInterpreter interpreter(&context);
    uint8_t buffer[64];
    uint8_t *cursor = buffer;
    const Bytes colour = Concat({{0xEF, 0xCC}, Ascii("0Ff______FF8000")});
    uint32_t walk = 2;
    interpreter.InterpretControlCode(cursor, 0xEFCC, colour.data(), static_cast<uint32_t>(colour.size()), walk);
    // Three bytes long: its colour field lies past the block, where the
    // earlier block's FF8000 stood.
    const Bytes shortBlock = Concat({{0xEF, 0xCC}, Ascii("03f______FF8000")});
    // Rewinding the cursor drops the first block's token, so the comparison sees the second call's
    // output alone.
    cursor = buffer;
    walk = 2;
    interpreter.InterpretControlCode(cursor, 0xEFCC, shortBlock.data(), static_cast<uint32_t>(shortBlock.size()), walk);
    EXPECT_EQ(Bytes(buffer, cursor), Colour(0));
    EXPECT_EQ(walk, 5u);
}

TEST_F(ControlCodeInterpreterTest, NullCallbackGivesReferenceZero)
{
    // Overrides what the fixture set up. The token must still be written, with the same reference
    // 0 as shading switched off.
    context.objectCallback = nullptr;
    uint32_t walk = 0;
    EXPECT_EQ(Run(Concat({{0xEF, 0xCC}, Ascii("11r____0001FF0000")}), walk), Shading(0));
}

TEST(ControlCodeSetTest, ExactlyTheEightCodes)
{
    int count = 0;
    // The counter is wider than a code because a 16-bit one would wrap from 0xFFFF to 0 and never
    // end the loop.
    for (uint32_t code = 0; code <= 0xFFFF; ++code)
        count += ControlCodeInterpreter::IsControlCode(static_cast<uint16_t>(code)) ? 1 : 0;
    // Eight accepted values in total, together with the eight distinct codes checked below, leave
    // no room for another.
    EXPECT_EQ(count, 8);
    for (uint16_t code :
         std::initializer_list<uint16_t>{0xEFA0, 0xEFA1, 0xEFA9, 0xEFAF, 0xEFBF, 0xEFC0, 0xEFCC, 0xEFCD})
        EXPECT_TRUE(ControlCodeInterpreter::IsControlCode(code)) << std::hex << code;
}

} // namespace
} // namespace oa2
