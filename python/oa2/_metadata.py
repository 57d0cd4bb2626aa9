# SPDX-License-Identifier: Apache-2.0
"""A document's metadata as one flat map of strings, the shape Tika clients
read: what :func:`oa2.extract` gives and ``oa2 serve`` answers to
``PUT /meta``. :attr:`oa2.Document.metadata` gets it from the host library,
built from the document's description; :func:`metadata_of` is the same rule
over the info as a dict."""

from __future__ import annotations

import json
from typing import Any, Optional

#: The prefix of every key taken from ``oa2 info --json``.
PREFIX = "oa2"


def metadata_of(info: dict[str, Any], *, resource_name: Optional[str] = None) -> dict[str, str]:
    """The flat metadata of a document from what ``oa2 info --json`` says of
    it (``Document.summary``):

    - ``Content-Type``: the info's ``mimeType``;
    - ``resourceName``: *resource_name*, the file's name, when known;
    - ``dc:title``: the summary's title;
    - every member of the info under ``oa2:`` and its key; a nested object's
      members under the object's key and ``:`` (``oa2:paper:name``,
      ``oa2:summary:dc:title``), a list's items under its key and their
      place counted from 1 (``oa2:positions:1:twips``);
    - every value a string: text as it is, a number as the info writes it
      (``210``, ``30.1``), ``true`` or ``false``;
    - no empty values: a null, an empty text and an empty object or list
      give no key.
    """
    flat: dict[str, str] = {}

    def add(key: str, value: Any) -> None:
        if isinstance(value, dict):
            for name, member in value.items():
                add(f"{key}:{name}", member)
        elif isinstance(value, list):
            for place, item in enumerate(value, 1):
                add(f"{key}:{place}", item)
        elif value is not None and value != "":
            # json.dumps spells booleans and numbers as the info does; a
            # number that JSON writes without a fraction is read back an int.
            flat[key] = value if isinstance(value, str) else json.dumps(value)

    add("Content-Type", info.get("mimeType"))
    add("resourceName", resource_name)
    add("dc:title", (info.get("summary") or {}).get("dc:title"))
    for name, value in info.items():
        add(f"{PREFIX}:{name}", value)
    return flat
