#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Checks the committed character table (decode/UnicodeTable.cpp) against an
implementation of its own: Python's cp932 codec for the JIS rows, and a copy
of the format's own rows written out here, apart from the generator.

Usage: check_unicode_table.py path/to/UnicodeTable.cpp
Exits 1 and lists every wrong entry when the table is off.
"""

import re
import sys

ENTRIES = 28088
JIS_BASE, EXTENSION_BASE, ROW_FC_BASE = 0x80C0, 0x8268, 0x8F11
GETA = 0x3013

# The JIS rows where the table follows CP932, and the four codes where it
# does not.
CP932_LEADS = [*range(0x81, 0x85), *range(0x88, 0xA0), *range(0xE0, 0xEB)]
UNMAPPED_LEADS = [0x85, 0x86, 0x87, 0xA0]
JIS_LAST = 0xEAA4
NOT_CP932 = {0x815F: 0x005C, 0x8161: 0x2016, 0x81CA: 0x00AC, 0x82F2: 0x30F4}

# The format's own rows, one range of codes per line: "codes : values".
# Codes in a range skip trail 0x7F; values pair with them in order. "BOX" is
# the box-drawing set; "X each" gives X to every listed code.
BOX = "250C 2510 2514 2518 2500 2502 2534 251C 252C 2524 253C"
OWN_ROWS = """
EC54-EC57 : 2667 2661 2664 25C7
EC5B-EC6F : 339C-339E 33A0-33A2 33A4 33A5 33AE 338F 33C4 3397 2113 3398 33B3 33B2 33B1 33B0 3385-3387
EC71-EC73 : 33CB 3390 33D4
EC76 : 3396
EC78-EC90 : 334D 3349 3322 3314 3316 3318 3315 3327 3303 3336 3326 3323 332B 330D 3357 3342 334A 3339 333B 3300 3331 3347 331E 332A
EC94-EC99 : 33CD 337F 2121 260E 3036 3020
ECA8-ECB0 : 2488-2490
ECB2-ECC5 : 2474-2487
ECC7-ECDA : 2460-2473
ECDC-ECE5 : 2160-2169
ECE9-ECF2 : 2170-2179
ED40-ED59 : 249C-24B5
ED68-ED78 : 3243 323D 3239 323F 3234 3238 3232 3233 323C 3242 323E 3236 3231 3235 323B 3240 323A
ED7C-ED8A : 32B0 32AD 32A9 32AF 3294 32AA 3298 32AB 3292 3291 3293 32AC 32AE 3296
EDE0-EDEA : BOX
EE40-EE4A : BOX
EE60-EE6A : BOX
EE81-EE8B : BOX
EE50 EE51 EE5D EE71 EE72 EE7D EE92 EE93 EEE6-EEEB EEF5 EEFA : 2534 each
EE53 : 251C
EF83 EF88-EF8C EF9B-EF9E : 25A0 each
EF8D-EF92 : 2192 2190 2191 2193 33CC 3305
EF95-EF96 : 5F37 6D88
EFA2-EFA3 : 3000 each
EFAE : 5927
EFB0-EFB1 : 6A19 5C0F
EFB3-EFBE : 00F4 7E26 B2A3 5747 5747 6CE8 6CE8 8FBC 8FBC 30B4 660E 5747
EFC1-EFC4 : 659C 884C 53CD 53CD
EFC7-EFCA : 91CD 6B62 308B 30EB
EFCE-EFD2 : 25A1 25A1 5747 6559 25A1
EFD4-EFD7 : 25A1 25A1 25A1 66F8
EFD9-EFDD : 3075 3075 8EE2 6BDB 4E38
EFE0-EFE2 : 25A1 300C 300D
EFE9-EFEE : 300A 300A 3014 3015 7D22 7D22
EFF2-EFFC : 98FE 98FE 25A1 25A1 7B46 6BDB 25A1 592A 592A 30DD 30B4
FCA9-FCC8 : 00C4 00D6 00DC 00E4 00EB 00EF 00F6 00FC 00E2 00EA 00EE 00F4 00FB 00E0 00E8 00F9 00E9 00ED 00DF 00E7 00C7 00D1 00F1 00A2 00A3 00F3 00FA 00A1 00BF 00BD 0022 00E1
"""


def good_trail(trail):
    return 0x40 <= trail <= 0x7E or 0x80 <= trail <= 0xFC


def expand(words, codes):
    """Numbers of "XXXX" and "XXXX-YYYY" words; code ranges skip trail 0x7F."""
    result = []
    for word in words:
        first, _, last = word.partition("-")
        numbers = range(int(first, 16), int(last or first, 16) + 1)
        result += [n for n in numbers if not codes or n & 0xFF != 0x7F]
    return result


def own_rows():
    values = {}
    for line in OWN_ROWS.strip().splitlines():
        left, right = line.replace("BOX", BOX).split(":")
        codes = expand(left.split(), codes=True)
        words = right.split()
        units = expand(words[:1], False) * len(codes) if words[-1] == "each" else expand(words, False)
        if len(units) != len(codes):
            sys.exit("check: row '%s' pairs %d codes with %d values" % (line, len(codes), len(units)))
        for code, unit in zip(codes, units):
            if code in values:
                sys.exit("check: code %04X listed twice" % code)
            values[code] = unit
    return values


def read_table(path):
    with open(path, encoding="ascii") as source:
        text = source.read()
    body = re.search(r"kUnicodeTable\[[^\]]*\]\s*=\s*\{(.*?)\};", text, re.S)
    if not body:
        sys.exit("check: no kUnicodeTable initialiser in " + path)
    body = re.sub(r"/\*.*?\*/|//[^\n]*", "", body.group(1), flags=re.S)
    table = [int(word, 16) for word in re.findall(r"0x[0-9A-Fa-f]+", body)]
    if len(table) != ENTRIES:
        sys.exit("check: %d entries, not %d" % (len(table), ENTRIES))
    return table


def expected_entries():
    """(code, index, expected unit, source) for every code a section owns."""
    for byte in range(0x7F):
        yield byte, byte, {0x5C: 0x00A5, 0x7E: 0x203E}.get(byte, byte), "JIS X 0201"
    for lead in CP932_LEADS + UNMAPPED_LEADS:
        for trail in range(0x100):
            code = lead << 8 | trail
            if not good_trail(trail) or code > JIS_LAST:
                continue
            if lead in UNMAPPED_LEADS:
                yield code, code - JIS_BASE, 0, "unmapped row"
            elif code in NOT_CP932:
                yield code, code - JIS_BASE, NOT_CP932[code], "listed difference"
            else:
                try:
                    text = bytes([lead, trail]).decode("cp932")
                except UnicodeDecodeError:
                    text = "\0"
                if len(text) != 1:
                    sys.exit("check: cp932 gives %d characters for %04X" % (len(text), code))
                yield code, code - JIS_BASE, ord(text), "cp932"
    own = own_rows()
    for first, last, base, unlisted in ((0xEC50, 0xEFFC, EXTENSION_BASE, GETA),
                                        (0xFCA9, 0xFCC8, ROW_FC_BASE, None)):
        for code in range(first, last + 1):
            if good_trail(code & 0xFF):
                unit = own.pop(code, unlisted)
                if unit is None:
                    sys.exit("check: row FC code %04X has no value here" % code)
                yield code, code - base, unit, "own rows"
    if own:
        sys.exit("check: codes outside the rows: " + " ".join("%04X" % c for c in sorted(own)))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    table = read_table(sys.argv[1])
    seen = {}
    wrong = []
    for code, index, unit, source in expected_entries():
        if index in seen:
            sys.exit("check: codes %04X and %04X share entry %d" % (seen[index], code, index))
        seen[index] = code
        if table[index] != unit:
            wrong.append("%04X: table %04X, %s %04X" % (code, table[index], source, unit))
    for line in wrong:
        print(line)
    print("%d codes checked, %d wrong" % (len(seen), len(wrong)))
    sys.exit(1 if wrong else 0)


if __name__ == "__main__":
    main()
