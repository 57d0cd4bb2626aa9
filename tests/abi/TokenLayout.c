/* SPDX-License-Identifier: Apache-2.0 */
/* The token sizes of <oa2/tokens.h> as their payloads add up: the head, then
 * each field the opcode's comment names. Compiled as C, so the header is
 * shown to work from C too. */
#include <oa2/tokens.h>

#define U8 1
#define U32 4
#define SIZE(size, payload) _Static_assert((size) == OA2_TOKEN_HEADER_SIZE + (payload), #size " is head + " #payload)

_Static_assert(OA2_TOKEN_HEADER_SIZE == U8 + U32, "head: opcode and total size");
SIZE(OA2_TEXT_RUN_OVERHEAD, U32);
SIZE(OA2_PARAGRAPH_START_SIZE, 3 * U32 + U8);
SIZE(OA2_CHAR_ATTRIBUTE_SIZE, U32);
SIZE(OA2_LINE_BREAK_SIZE, 0);
SIZE(OA2_PARAGRAPH_END_SIZE, 0);
SIZE(OA2_FONT_SIZE_SIZE, 2 * U32);
SIZE(OA2_PAGE_LAYOUT_SIZE, U8 + 8 * U32);
SIZE(OA2_SETUP_FLAG_SIZE, U8);
SIZE(OA2_TEXT_COLOUR_SIZE, U8 + U32);
SIZE(OA2_SHADING_SIZE, U8 + U32);
SIZE(OA2_CHARACTER_SET_SIZE, U32);
_Static_assert(OA2_TEXT_RUN_MAX_BYTES % 2 == 0, "a run holds whole UTF-16 units");
_Static_assert(OA2_MIN_FONT_SIZE <= OA2_MAX_FONT_SIZE, "font-size bounds in order");
