#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Reads each XHTML file named with Python's XML parser and prints what it
holds, for tests/serve/XhtmlTest.cpp: a line "doc" for each file, then
"meta NAME CONTENT", "title TEXT" and "p TEXT" lines (a line break in a p
as a line end), each text as the hex of its UTF-8, or one "error WORDS"
line when the file is not well-formed XML in the shape of Tika's XHTML."""

import sys
import xml.etree.ElementTree as ElementTree

XHTML = "{http://www.w3.org/1999/xhtml}"


def paragraph_text(p):
    text = p.text or ""
    for child in p:
        if child.tag != XHTML + "br" or len(child) or child.text:
            raise ValueError(f"a p holds {child.tag}")
        text += "\n" + (child.tail or "")
    return text


def rows(data):
    root = ElementTree.fromstring(data)
    if root.tag != XHTML + "html" or [child.tag for child in root] != [XHTML + "head", XHTML + "body"]:
        raise ValueError("not html with a head and a body")
    head, body = root
    for element in head:
        if element.tag == XHTML + "meta":
            yield "meta", element.get("name"), element.get("content")
        elif element.tag == XHTML + "title":
            yield "title", element.text or ""
        else:
            raise ValueError(f"the head holds {element.tag}")
    if (body.text or "").strip():
        raise ValueError("text outside a p")
    for p in body:
        if p.tag != XHTML + "p" or (p.tail or "").strip():
            raise ValueError(f"the body holds {p.tag}")
        yield "p", paragraph_text(p)


def main(paths):
    for path in paths:
        print("doc")
        with open(path, "rb") as file:
            data = file.read()
        try:
            lines = [" ".join([fields[0]] + [field.encode().hex() for field in fields[1:]]) for fields in rows(data)]
        except (ElementTree.ParseError, ValueError) as error:
            lines = [f"error {error}"]
        print("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv[1:])
