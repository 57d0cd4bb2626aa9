#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Fails when a source or header includes against the order of the rooms.

The rooms stand in ranks, lowest first (RANKS): a room includes only rooms
below it. include/oa2, where the two programs meet, is at the bottom. The
reader plug-in (reader, support, compound, decode, translate) and the
compound-file library (cfb) are one rank: the plug-in's folders include
each other along its class chain, cfb and the plug-in are peers, and both
are loaded into a host, which reaches them only through include/oa2. Above
them run host, inspect, output, convert and serve (oa2 serve's server, used
by cli alone); cli, python and web are peers at the top. Tests, benchmarks,
fuzz targets and tools include what they link and are not checked.

Usage: check_layers.py SOURCE_ROOT
Prints one line per broken rule, as FILE:LINE: ..., and exits 1 if any.
"""

import os
import re
import sys

PLUGIN = ("reader", "support", "compound", "decode", "translate")
NOT_CHECKED = ("tests", "fuzz", "bench", "tools")

# The rooms, lowest first. Rooms of one rank are peers and include nothing
# of each other, unless they are one group of TOGETHER.
RANKS = [
    ("include",),
    PLUGIN + ("cfb",),
    ("host",),
    ("inspect",),  # the structure check, once it leaves host/
    ("output",),
    ("convert",),
    ("serve",),
    ("cli", "python", "web"),
    NOT_CHECKED,  # on top, so that no library includes a test's helpers
]
TOGETHER = (PLUGIN,)

# Rooms that only some of the rooms above them may include: (who, the rule).
# The plug-in and cfb are loaded at run time; the server runs inside the tool.
SEALED = ((), "the host side reaches the plug-in and the compound-file library only through include/oa2")
REACHED_ONLY_BY = dict(
    {room: SEALED for room in PLUGIN + ("cfb",)},
    serve=(("cli",), "only cli/ uses serve/, the server, which lies above the host libraries"))

RANK_OF = {room: rank for rank, rooms in enumerate(RANKS) for room in rooms}
SHOWN = {"include": "include/oa2"}

# Parts of a checked folder that are tests and include what they link.
UNCHECKED = (os.path.join("python", "tests"),)

# The failure classification and the conversion of one document run where
# there are no threads and no file system (a WebAssembly build); only the
# batch engine may use them.
ONE_DOCUMENT = tuple(os.path.join("convert", name) for name in (
    "Detect.h", "Detect.cpp", "Failure.h", "Failure.cpp",
    "DocumentConverter.h", "DocumentConverter.cpp"))
BATCH_ONLY = ("thread", "filesystem", "mutex", "condition_variable", "future")
BATCH_RULE = "the conversion of one document uses no threads and no file system"

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def shown(room):
    return SHOWN.get(room, room)


def room_of(relative):
    """The room a path inside the tree lies in, or None if it is no room."""
    room = relative.split(os.sep, 1)[0]
    return room if room in RANK_OF else None


def named_room(name):
    """The room a path names by one of its folders, or None.

    A path that lies outside the tree (../../cli/Interrupt.h) or in no room
    still says what it means to reach; <oa2/host/Host.h> names host, not
    include/oa2.
    """
    folders = [part for part in os.path.normpath(name).split(os.sep)[:-1] if part not in ("", ".", "..")]
    rooms = [part for part in folders if part in RANK_OF and part != "include"]
    if rooms:
        return rooms[0]
    return "include" if "include" in folders or "oa2" in folders else None


def lies_at(root, including, quote, name):
    """The path an include reaches, as the compiler looks for it.

    A relative name (./ or ../) is taken from the including file's folder,
    whether the file is there or not. Another quoted name is looked up beside
    the including file, then from the tree's root; either kind is then looked
    up in include/. A quoted name found nowhere is taken from the root.
    """
    beside = os.path.join(os.path.dirname(including), name)
    if quote == '"' and name.startswith(("./", "../")):
        return beside
    candidates = [beside, os.path.join(root, name)] if quote == '"' else []
    candidates.append(os.path.join(root, "include", name))
    for candidate in candidates:
        if os.path.exists(candidate):
            return candidate
    return os.path.join(root, name) if quote == '"' else None


def target_room(root, including, quote, name):
    """The room the included file belongs to, or None (a system header)."""
    path = lies_at(root, including, quote, name)
    if path is not None:
        relative = os.path.relpath(os.path.normpath(path), root)
        if not relative.startswith(".."):
            room = room_of(relative)
            if room is not None:
                return room
    if quote == '"' or name.startswith("oa2/"):
        return named_room(name)
    return None


def judge(source, target):
    """The rule an include from room source into room target breaks, or None."""
    if target is None or source == target or source in NOT_CHECKED:
        return None
    if any(source in group and target in group for group in TOGETHER):
        return None
    if RANK_OF[target] > RANK_OF[source]:
        return "%s/ includes nothing of %s/, which lies above it" % (shown(source), shown(target))
    if RANK_OF[target] == RANK_OF[source]:
        return "%s/ and %s/ are peers and include nothing of each other" % (shown(source), shown(target))
    if target in REACHED_ONLY_BY and source not in REACHED_ONLY_BY[target][0]:
        return REACHED_ONLY_BY[target][1]
    return None


def check_file(root, path, room):
    broken = []
    relative = os.path.relpath(path, root)
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quote, name = match.group(1), match.group(2)
            written = "%s%s%s" % (quote, name, ">" if quote == "<" else '"')
            target = target_room(root, path, quote, name)
            rule = judge(room, target)
            if rule is not None:
                broken.append("%s:%d: includes %s from %s/: %s" % (relative, number, written, shown(target), rule))
            if relative in ONE_DOCUMENT and quote == "<" and name in BATCH_ONLY:
                broken.append("%s:%d: includes %s: %s" % (relative, number, written, BATCH_RULE))
    return broken


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: check_layers.py SOURCE_ROOT\n")
        return 2
    root = os.path.abspath(argv[1])
    broken = []
    checked = 0
    for room in sorted(room for room in RANK_OF if room not in NOT_CHECKED):
        for directory, subfolders, files in os.walk(os.path.join(root, room)):
            subfolders.sort()
            if os.path.relpath(directory, root).startswith(UNCHECKED):
                subfolders[:] = []
                continue
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    checked += 1
                    broken += check_file(root, os.path.join(directory, name), room)
    for line in broken:
        print(line)
    if checked == 0:
        print("no sources found under %s" % root)
        return 1
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
