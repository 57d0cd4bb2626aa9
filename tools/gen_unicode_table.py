#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Generates decode/UnicodeTable.cpp, the character table of the code converter.

The JIS rows come from the system's CP932 mapping, read through glibc's iconv
(called with ctypes), with the format's own changes; the single-byte entries
are JIS X 0201 Roman; the extension rows 0xEC-0xEF and row 0xFC are the
format's own and are written out below.

Rerun from the top of the checkout, on a glibc system with the CP932 gconv
module, and commit the result:

    /usr/bin/python3 tools/gen_unicode_table.py -o decode/UnicodeTable.cpp

Without -o the table goes to standard output.
"""

import argparse
import ctypes
import ctypes.util
import sys

ENTRIES = 28088

# Sections: (name, first code, last code, index base). A section owns only the
# codes first..last; index = code - base.
SINGLE = ("single-byte", 0x00, 0x7E, 0)
JIS = ("JIS", 0x8140, 0xEAA4, 0x80C0)
EXTENSION = ("extension", 0xEC50, 0xEFFC, 0x8268)
ROW_FC = ("FC", 0xFCA9, 0xFCC8, 0x8F11)

# Lead bytes of the JIS section whose codes follow CP932; the other leads of
# 0x81-0xEA (0x85-0x87, 0xA0-0xDF) stay 0.
CP932_LEADS = list(range(0x81, 0x85)) + list(range(0x88, 0xA0)) + list(range(0xE0, 0xEB))

# Where the JIS rows depart from CP932.
JIS_CHANGES = {
    0x815F: 0x005C,  # REVERSE SOLIDUS, not the full-width one
    0x8161: 0x2016,  # DOUBLE VERTICAL LINE, not PARALLEL TO
    0x81CA: 0x00AC,  # NOT SIGN, not the full-width one
    0x82F2: 0x30F4,  # KATAKANA LETTER VU, undefined in CP932
}

GETA = 0x3013  # unlisted positions of the extension rows
BOX_SET = [0x250C, 0x2510, 0x2514, 0x2518, 0x2500, 0x2502,
           0x2534, 0x251C, 0x252C, 0x2524, 0x253C]


def span(first, last):
    return list(range(first, last + 1))


# The format's own rows: (first code, values). Consecutive values go to
# consecutive codes, skipping trail byte 0x7F.
OWN_ROWS = [
    (0xEC54, [0x2667, 0x2661, 0x2664, 0x25C7]),
    (0xEC5B, span(0x339C, 0x339E) + span(0x33A0, 0x33A2)
     + [0x33A4, 0x33A5, 0x33AE, 0x338F, 0x33C4, 0x3397, 0x2113, 0x3398,
        0x33B3, 0x33B2, 0x33B1, 0x33B0] + span(0x3385, 0x3387)),
    (0xEC71, [0x33CB, 0x3390, 0x33D4]),
    (0xEC76, [0x3396]),
    (0xEC78, [0x334D, 0x3349, 0x3322, 0x3314, 0x3316, 0x3318, 0x3315, 0x3327,
              0x3303, 0x3336, 0x3326, 0x3323, 0x332B, 0x330D, 0x3357, 0x3342,
              0x334A, 0x3339, 0x333B, 0x3300, 0x3331, 0x3347, 0x331E, 0x332A]),
    (0xEC94, [0x33CD, 0x337F, 0x2121, 0x260E, 0x3036, 0x3020]),
    (0xECA8, span(0x2488, 0x2490)),
    (0xECB2, span(0x2474, 0x2487)),
    (0xECC7, span(0x2460, 0x2473)),
    (0xECDC, span(0x2160, 0x2169)),
    (0xECE9, span(0x2170, 0x2179)),
    (0xED40, span(0x249C, 0x24B5)),
    (0xED68, [0x3243, 0x323D, 0x3239, 0x323F, 0x3234, 0x3238, 0x3232, 0x3233,
              0x323C, 0x3242, 0x323E, 0x3236, 0x3231, 0x3235, 0x323B, 0x3240,
              0x323A]),
    (0xED7C, [0x32B0, 0x32AD, 0x32A9, 0x32AF, 0x3294, 0x32AA, 0x3298, 0x32AB,
              0x3292, 0x3291, 0x3293, 0x32AC, 0x32AE, 0x3296]),
    (0xEDE0, BOX_SET),
    (0xEE40, BOX_SET),
    (0xEE60, BOX_SET),
    (0xEE81, BOX_SET),
    (0xEE50, [0x2534, 0x2534]),
    (0xEE53, [0x251C]),
    (0xEE5D, [0x2534]),
    (0xEE71, [0x2534, 0x2534]),
    (0xEE7D, [0x2534]),
    (0xEE92, [0x2534, 0x2534]),
    (0xEEE6, [0x2534] * 6),
    (0xEEF5, [0x2534]),
    (0xEEFA, [0x2534]),
    (0xEF83, [0x25A0]),
    (0xEF88, [0x25A0] * 5),
    (0xEF8D, [0x2192, 0x2190, 0x2191, 0x2193, 0x33CC, 0x3305]),
    (0xEF95, [0x5F37, 0x6D88]),
    (0xEF9B, [0x25A0] * 4),
    (0xEFA2, [0x3000, 0x3000]),
    (0xEFAE, [0x5927]),
    (0xEFB0, [0x6A19, 0x5C0F]),
    (0xEFB3, [0x00F4, 0x7E26, 0xB2A3, 0x5747, 0x5747, 0x6CE8, 0x6CE8, 0x8FBC,
              0x8FBC, 0x30B4, 0x660E, 0x5747]),
    (0xEFC1, [0x659C, 0x884C, 0x53CD, 0x53CD]),
    (0xEFC7, [0x91CD, 0x6B62, 0x308B, 0x30EB]),
    (0xEFCE, [0x25A1, 0x25A1, 0x5747, 0x6559, 0x25A1]),
    (0xEFD4, [0x25A1, 0x25A1, 0x25A1, 0x66F8]),
    (0xEFD9, [0x3075, 0x3075, 0x8EE2, 0x6BDB, 0x4E38]),
    (0xEFE0, [0x25A1, 0x300C, 0x300D]),
    (0xEFE9, [0x300A, 0x300A, 0x3014, 0x3015, 0x7D22, 0x7D22]),
    (0xEFF2, [0x98FE, 0x98FE, 0x25A1, 0x25A1, 0x7B46, 0x6BDB, 0x25A1, 0x592A,
              0x592A, 0x30DD, 0x30B4]),
    (0xFCA9, [0x00C4, 0x00D6, 0x00DC, 0x00E4, 0x00EB, 0x00EF, 0x00F6, 0x00FC,
              0x00E2, 0x00EA, 0x00EE, 0x00F4, 0x00FB, 0x00E0, 0x00E8, 0x00F9,
              0x00E9, 0x00ED, 0x00DF, 0x00E7, 0x00C7, 0x00D1, 0x00F1, 0x00A2,
              0x00A3, 0x00F3, 0x00FA, 0x00A1, 0x00BF, 0x00BD, 0x0022, 0x00E1]),
]


def valid_trail(trail):
    return 0x40 <= trail <= 0x7E or 0x80 <= trail <= 0xFC


def codes_of(section):
    """The codes a section gives a value to, in order."""
    _, first, last, _ = section
    if section is SINGLE:
        return span(first, last)
    return [c for c in span(first, last) if valid_trail(c & 0xFF)]


class Cp932:
    """CP932 to UTF-16 through glibc's iconv, one code at a time."""

    def __init__(self):
        libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
        self.iconv_open = libc.iconv_open
        self.iconv_open.restype = ctypes.c_void_p
        self.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.iconv = libc.iconv
        self.iconv.restype = ctypes.c_size_t
        self.iconv.argtypes = [ctypes.c_void_p,
                               ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                               ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
        self.iconv_close = libc.iconv_close
        self.iconv_close.argtypes = [ctypes.c_void_p]
        self.handle = self.iconv_open(b"UTF-16LE", b"CP932")
        if self.handle is None or self.handle == ctypes.c_void_p(-1).value:
            sys.exit("gen_unicode_table: glibc iconv has no CP932 converter")
        version = libc.gnu_get_libc_version
        version.restype = ctypes.c_char_p
        self.glibc = version().decode("ascii")

    def unit(self, code):
        """The UTF-16 unit CP932 gives the two-byte code, or None when undefined."""
        self.iconv(self.handle, None, None, None, None)  # stateless, but start clean
        source = bytes([code >> 8, code & 0xFF])
        inbuf = ctypes.create_string_buffer(source, len(source))
        outbuf = ctypes.create_string_buffer(16)
        inptr = ctypes.cast(inbuf, ctypes.c_char_p)
        outptr = ctypes.cast(outbuf, ctypes.c_char_p)
        inleft = ctypes.c_size_t(len(source))
        outleft = ctypes.c_size_t(len(outbuf))
        result = self.iconv(self.handle, ctypes.byref(inptr), ctypes.byref(inleft),
                            ctypes.byref(outptr), ctypes.byref(outleft))
        if result == ctypes.c_size_t(-1).value or inleft.value != 0:
            return None
        written = outbuf.raw[:len(outbuf) - outleft.value]
        if len(written) != 2:
            sys.exit("gen_unicode_table: code 0x%04X gives %d bytes" % (code, len(written)))
        return written[0] | written[1] << 8

    def close(self):
        self.iconv_close(self.handle)


def build_table():
    """The table as a list of entries, and the glibc version it came from."""
    table = [0] * ENTRIES
    owner = [None] * ENTRIES

    def put(section, code, value):
        index = code - section[3]
        if not 0 <= index < ENTRIES:
            sys.exit("gen_unicode_table: code 0x%04X indexes outside the table" % code)
        if owner[index] is not None:
            sys.exit("gen_unicode_table: code 0x%04X shares entry %d" % (code, index))
        owner[index] = section[0]
        table[index] = value

    for byte in codes_of(SINGLE):
        put(SINGLE, byte, {0x5C: 0x00A5, 0x7E: 0x203E}.get(byte, byte))

    cp932 = Cp932()
    glibc = cp932.glibc
    try:
        for code in codes_of(JIS):
            value = 0
            if code >> 8 in CP932_LEADS:
                value = JIS_CHANGES.get(code, cp932.unit(code) or 0)
            put(JIS, code, value)
    finally:
        cp932.close()

    listed = {}
    for first, values in OWN_ROWS:
        code = first
        for value in values:
            if code & 0xFF == 0x7F:
                code += 1
            if code in listed:
                sys.exit("gen_unicode_table: code 0x%04X listed twice" % code)
            listed[code] = value
            code += 1
    for section, unlisted in ((EXTENSION, GETA), (ROW_FC, None)):
        for code in codes_of(section):
            if unlisted is None and code not in listed:
                sys.exit("gen_unicode_table: row FC code 0x%04X has no value" % code)
            put(section, code, listed.pop(code, unlisted))
    if listed:
        sys.exit("gen_unicode_table: listed codes outside the rows: %s"
                 % ", ".join("0x%04X" % c for c in sorted(listed)))
    return table, glibc


def blocks():
    """(heading, first index, end index, index base or None) of each run of entries."""
    result = []
    start = 0
    for name, first, last, base in (SINGLE, JIS, EXTENSION, ROW_FC):
        if first - base > start:
            result.append(("entries that no code reaches", start, first - base, None))
        if base:
            heading = "%s section: codes 0x%04X-0x%04X, index = code - 0x%04X" % (name, first, last, base)
        else:
            heading = "single bytes 0x%02X-0x%02X: JIS X 0201 Roman, index = byte" % (first, last)
        result.append((heading, first - base, last - base + 1, base))
        start = last - base + 1
    assert start == ENTRIES
    return result


def render(table):
    """C++ initialiser lines: a line holds the codes xxx0-xxxF of one section
    (one column of a code chart) and starts with the first code it holds."""
    lines = []
    for heading, index, end, base in blocks():
        lines.append("    // " + heading)
        while index < end:
            if base is None:
                stop, label = end, " " * 6
            else:
                stop = min(end, (index + base) // 16 * 16 + 16 - base)
                label = "0x%04X" % (index + base) if base else "0x%02X  " % index
            values = ", ".join("0x%04X" % v for v in table[index:stop])
            lines.append("    /* %s */ %s," % (label, values))
            index = stop
    return "\n".join(lines)


HEADER = """\
// SPDX-License-Identifier: Apache-2.0
// GENERATED by tools/gen_unicode_table.py from glibc iconv's CP932 mapping
// (glibc {glibc}) and the format's own rows. Do not edit: change the
// generator and rerun, from the top of the checkout,
//     /usr/bin/python3 tools/gen_unicode_table.py -o decode/UnicodeTable.cpp
#include "decode/UnicodeTable.h"

namespace oa2 {{

const uint16_t kUnicodeTable[unicode_table::kEntries] = {{
{body}
}};

}} // namespace oa2
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("-o", "--output", help="file to write (default: standard output)")
    args = parser.parse_args()
    table, glibc = build_table()
    text = HEADER.format(glibc=glibc, body=render(table))
    if args.output:
        with open(args.output, "w", encoding="ascii", newline="\n") as out:
            out.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
