#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Fails when a source or header includes across a forbidden boundary.

The arrows run one way: cli, python and web use convert, serve (oa2 serve's
server) uses convert, output and host and is used by cli alone, convert uses
output, output uses host, and every part may use include/oa2. The reader plug-in
(reader, support, compound, decode, translate) and the compound-file
library (cfb) are loaded into a host and know nothing of it; the host side
reaches the plug-in only through include/oa2. Tests, benchmarks, fuzz
targets and tools include what they link and are not checked.

Usage: check_layers.py SOURCE_ROOT
Prints one line per broken rule, as FILE:LINE: ..., and exits 1 if any.
"""

import os
import re
import sys

PLUGIN = ("reader", "support", "compound", "decode", "translate")
HOST_SIDE = ("host", "output", "convert")

# (folders the rule applies to, folders they must not include, the rule)
RULES = [
    (HOST_SIDE + ("cfb", "serve", "cli", "python", "web"), PLUGIN,
     "the host side and the compound-file library reach the plug-in only through include/oa2"),
    (PLUGIN + ("cfb",), HOST_SIDE + ("serve",),
     "the plug-in and the compound-file library include nothing of the host side"),
    (HOST_SIDE + ("python", "web"), ("serve",),
     "only cli/ uses serve/, the server, which lies above the host libraries"),
    (("serve",), ("cli", "python", "web"),
     "serve/ uses convert/, output/ and host/, not the programs that launch it"),
    (("host",), ("output", "convert"),
     "host/ is the plug-in host alone and includes nothing of output/ or convert/"),
    (("output",), ("convert",),
     "output/ includes nothing of convert/"),
]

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


def part_of(relative):
    """The top folder of a path inside the tree, or None outside it."""
    if relative.startswith(".."):
        return None
    return relative.split(os.sep, 1)[0]


def resolve(root, including, quote, name):
    """The top folder the included file lies in, or None if outside the tree.

    A quoted name is looked up beside the including file first, then from
    the tree's root; either kind is then looked up in include/.
    """
    candidates = []
    if quote == '"':
        candidates.append(os.path.join(os.path.dirname(including), name))
        candidates.append(os.path.join(root, name))
    candidates.append(os.path.join(root, "include", name))
    for candidate in candidates:
        if os.path.exists(candidate):
            return part_of(os.path.relpath(os.path.normpath(candidate), root))
    # Not in the tree (a system header) unless it names a folder of the
    # tree: a missing file there still shows what the line means to reach.
    if quote == '"':
        return part_of(os.path.normpath(name))
    return None


def check_file(root, path, rules):
    broken = []
    relative = os.path.relpath(path, root)
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quote, name = match.group(1), match.group(2)
            written = "%s%s%s" % (quote, name, ">" if quote == "<" else '"')
            target = resolve(root, path, quote, name)
            for forbidden, rule in rules:
                if target in forbidden:
                    broken.append("%s:%d: includes %s from %s/: %s" % (
                        relative, number, written, target, rule))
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
    for folder in sorted({f for parts, _, _ in RULES for f in parts}):
        rules = [(forbidden, rule) for parts, forbidden, rule in RULES if folder in parts]
        for directory, subfolders, files in os.walk(os.path.join(root, folder)):
            subfolders.sort()
            if os.path.relpath(directory, root).startswith(UNCHECKED):
                subfolders[:] = []
                continue
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    checked += 1
                    broken += check_file(root, os.path.join(directory, name), rules)
    for line in broken:
        print(line)
    if checked == 0:
        print("no sources found under %s" % root)
        return 1
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
