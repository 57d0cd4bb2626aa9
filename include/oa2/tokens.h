/* SPDX-License-Identifier: Apache-2.0 */
/* The output tokens the reader writes into the host's fill buffer. Every
 * token is an opcode byte, a 32-bit little-endian total size (opcode and
 * size included), then its payload, packed. Shared by the reader that
 * writes the tokens and every host that decodes them. */
#ifndef OA2_TOKENS_H
#define OA2_TOKENS_H

/* The opcodes, each with its payload after the head. */
enum {
    OA2_OP_TEXT_RUN = 0,        /* u32 n, n bytes of UTF-16LE text */
    OA2_OP_PARAGRAPH_START = 1, /* u32 0, u32 0, u32 0, u8 0 */
    OA2_OP_CHAR_ATTRIBUTE = 4,  /* u32 attribute bit, + OA2_ATTRIBUTE_ON when switched on */
    OA2_OP_LINE_BREAK = 12,
    OA2_OP_PARAGRAPH_END = 13,
    OA2_OP_FONT_SIZE = 15,    /* u32 0, u32 points */
    OA2_OP_PAGE_LAYOUT = 16,  /* u8 OA2_PAGE_LAYOUT_KIND, u32 width, height, pos1, pos2, pos3, pos2,
                                   OA2_PAGE_LAYOUT_TAIL, OA2_PAGE_LAYOUT_TAIL */
    OA2_OP_SETUP_FLAG = 18,   /* u8 flag */
    OA2_OP_TEXT_COLOUR = 19,  /* u8 0, u32 0x00BBGGRR */
    OA2_OP_SHADING = 23,      /* u8 0, u32 the host's shading reference */
    OA2_OP_CHARACTER_SET = 27 /* u32 OA2_CHARACTER_SET (reader.h) */
};

/* The head of every token: the opcode byte and the u32 total size. */
enum { OA2_TOKEN_HEADER_SIZE = 5 };

/* A TextRun is its head and n, then n bytes of text, n at most
 * OA2_TEXT_RUN_MAX_BYTES. */
enum { OA2_TEXT_RUN_OVERHEAD = 9, OA2_TEXT_RUN_MAX_BYTES = 256 };

/* Total sizes of the fixed-size tokens. */
enum {
    OA2_PARAGRAPH_START_SIZE = 18,
    OA2_CHAR_ATTRIBUTE_SIZE = 9,
    OA2_LINE_BREAK_SIZE = 5,
    OA2_PARAGRAPH_END_SIZE = 5,
    OA2_FONT_SIZE_SIZE = 13,
    OA2_PAGE_LAYOUT_SIZE = 38,
    OA2_SETUP_FLAG_SIZE = 6,
    OA2_TEXT_COLOUR_SIZE = 10,
    OA2_SHADING_SIZE = 10,
    OA2_CHARACTER_SET_SIZE = 9
};

/* FontSize: the points lie within these bounds. */
enum { OA2_MIN_FONT_SIZE = 6, OA2_MAX_FONT_SIZE = 250 };

/* CharAttribute: added to the attribute's bit when it switches on. */
enum { OA2_ATTRIBUTE_ON = 0x8000 };

/* PageLayout: its leading byte, and the value of its last two fields (as
 * a signed 32-bit number). */
enum { OA2_PAGE_LAYOUT_KIND = 2, OA2_PAGE_LAYOUT_TAIL = -2 };

/* PageLayout lengths are millimetres times 57: the reader's own unit, a
 * little longer than a true twip (1/1440 inch is 1/56.7 mm). */
enum { OA2_PAGE_UNITS_PER_MILLIMETRE = 57 };

#endif
