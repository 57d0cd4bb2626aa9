# SPDX-License-Identifier: Apache-2.0
"""Opening a document and what it offers: tokens, paragraphs, metadata and
every output format of the host's table."""

from __future__ import annotations

import functools
import os
from dataclasses import dataclass
from typing import Any, BinaryIO, Optional, Union

from . import _errors, _model, _oa2, _reader
from . import _tokens as t

#: What :func:`open` and :func:`detect` take: a path, the document's bytes,
#: or a binary file object, read to its end.
Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, BinaryIO]

#: The ``file`` of a document given as bytes.
BYTES_NAME = "<bytes>"


@dataclass(frozen=True)
class Format:
    """An output format of the host's table."""

    name: str  # as --to takes it: "text"
    extension: str  # of each output file: ".txt"
    description: str


def formats() -> list[Format]:
    """The output formats the host library offers, in the order of its table."""
    return [Format(*row) for row in _oa2.formats()]


def find_format(name: str) -> Format:
    """The format of that name; NotImplementedError when the host library has
    none of that name (yet)."""
    for found in formats():
        if found.name == name:
            return found
    known = ", ".join(f.name for f in formats())
    raise NotImplementedError(
        f"the output format {name!r} is not in this build's table of output formats (known: {known})")


def _as_data(source: Source) -> Optional[bytes]:
    if isinstance(source, (bytes, bytearray, memoryview)):
        return source
    if hasattr(source, "read"):
        return source.read()
    return None


@dataclass(frozen=True)
class Salvaged:
    """What a salvage recovered of a damaged document."""

    characters: int  # of text, as the reader gave it
    text_bytes: int  # of the document's text kept before the damage


class Document:
    """An OASYS document, read whole.

    The reading happens once, in :func:`open`; every property and output
    format below is made from the tokens kept then.
    """

    def __init__(self, record: _oa2.DocumentRecord, path: Optional[str]):
        self._record = record
        #: The path given to :func:`open`, or None for bytes.
        self.path = path

    def __repr__(self) -> str:
        state = "" if self.complete else ", incomplete"
        return f"<oa2.Document {self.name!r}, {self.layout}, {self._record.size} bytes{state}>"

    @property
    def name(self) -> str:
        """The path as given, or the name given with the bytes."""
        return self._record.name

    @property
    def layout(self) -> str:
        """``"plain"`` (one file) or ``"compound"`` (a compound file)."""
        return self._record.layout

    @property
    def complete(self) -> bool:
        """Whether the whole document was read; only the ``document`` of a
        :class:`DamagedDocumentError` is incomplete."""
        return self._record.complete

    @property
    def salvaged(self) -> Optional[Salvaged]:
        """What a salvage recovered, when the document was read with
        ``salvage=True`` and is damaged; None otherwise."""
        row = self._record.salvaged
        return Salvaged(*row) if row is not None else None

    @functools.cached_property
    def summary(self) -> dict[str, Any]:
        """What ``oa2 info --json`` says of the document, under its keys:
        ``file``, ``size``, ``sha256``, ``layout``, ``mimeType``, ``codePage``,
        ``paper``, ``positions``, ``defaultFontSize``, ``summary`` (the texts
        as ``dc:title``, ``dc:description``, ``dc:creator`` and
        ``oasys:summary1..3``), ``paragraphs``, ``lineBreaks``,
        ``characters`` and ``complete``, and for a damaged document ``damage``
        (``kind``, ``offset``, ``message``)."""
        return self._record.info()

    @property
    def title(self) -> Optional[str]:
        """The summary text of slot 1 (``dc:title``), if the reader gave one."""
        return self.summary["summary"].get("dc:title")

    @functools.cached_property
    def page(self) -> Optional[_model.Page]:
        """The page set-up, or None when the reader gave none."""
        layout = next((token for token in self.tokens[:4] if isinstance(token, t.PageLayout)), None)
        paper = self.summary["paper"]
        if layout is None or paper is None:
            return None
        return _model.Page(layout.width, layout.height, (layout.position1, layout.position2, layout.position3),
                           paper["name"], paper["orientation"])

    @functools.cached_property
    def tokens(self) -> list[t.Token]:
        """Every token the reader wrote, in order, as typed objects."""
        return t.from_rows(self._record.tokens())

    @functools.cached_property
    def shadings(self) -> list[_model.ShadingPattern]:
        """The shading records the host received; a Shading token's reference
        k names record k - 1."""
        return [_model.shading_pattern(row) for row in self._record.shadings()]

    @functools.cached_property
    def paragraphs(self) -> list[_model.Paragraph]:
        """The text as paragraphs of styled runs: the host's document model,
        the one its HTML, JSON and pandoc formats write."""
        return _model.paragraphs_of(self._record.model(), self.shadings)

    def dump(self) -> str:
        """The tokens as ``oa2 dump`` lists them, a line each, led by the offset."""
        return "".join(line + "\n" for line in self._record.describe_tokens())

    def render(self, to: str) -> bytes:
        """The document in the output format named *to*, as the bytes
        ``oa2 convert --to`` writes; NotImplementedError for a format the host
        library does not have."""
        return self._record.render(find_format(to).name)

    def _render_text(self, to: str) -> str:
        return self.render(to).decode("utf-8")

    @property
    def text(self) -> str:
        """The text, as ``oa2 text`` writes it: a line per paragraph and line
        break."""
        return self._render_text("text")

    def html(self) -> str:
        """The document as HTML, through the host's ``html`` format."""
        return self._render_text("html")

    def json(self) -> str:
        """The document as JSON text, through the host's ``json`` format."""
        return self._render_text("json")

    def pandoc(self) -> str:
        """The document for pandoc, through the host's ``pandoc`` format."""
        return self._render_text("pandoc")


def open(source: Source, *, name: Optional[str] = None, reader: Optional[str] = None,
         salvage: bool = False) -> Document:
    """Reads an OASYS document in either layout, from a path, bytes or a
    binary file object.

    *name* is what the document's ``name`` and ``summary["file"]`` say (the
    path, or ``"<bytes>"``, when not given); *reader* a plug-in file to use
    instead of the package's.

    With *salvage*, a damaged plain file is read through a repaired view of
    itself, so that the text before the damage comes out through the reader
    with its formatting: never text the file does not hold, a beginning of
    what the undamaged document gives. It still raises
    :class:`DamagedDocumentError`, whose ``document`` then holds that text,
    its ``salvaged`` what was recovered and its ``summary["damage"]`` where
    the damage lies. A whole document reads the same with and without it.

    Raises :class:`NotOasysError`, :class:`NoStreamListError`,
    :class:`DamagedDocumentError` (whose ``document`` holds what was read), or
    :class:`OSError` when the file cannot be read.
    """
    session = _reader.load(reader)
    data = _as_data(source)
    if data is not None:
        path = None
        record = _oa2.read_bytes(session, data, name if name is not None else BYTES_NAME, salvage)
    else:
        path = os.fspath(source)
        record = _oa2.read_file(session, path, name if name is not None else path, salvage)
    document = Document(record, path)
    if record.failure is not None:
        reason, detail, system_error = record.failure
        partial = document if reason == "damaged" and record.described else None
        raise _errors.exception_for(reason, detail, record.name if path is None else path, system_error, partial)
    return document


@dataclass(frozen=True)
class Detection:
    """What :func:`detect` found, as ``oa2 detect`` says it."""

    #: ``"plain"``, ``"compound"``, or None for neither mark.
    layout: Optional[str]
    #: The layout's MIME type; for a compound file without an OASYS stream
    #: list that of every compound file; None for neither mark.
    mime_type: Optional[str]
    #: Whether it is an OASYS document. A compound file counts when it holds
    #: the stream list, or when the compound-file library cannot be loaded
    #: to look.
    is_oasys: bool
    #: Why it is not: ``"not-oasys"`` or ``"no-stream-list"``; None when it is.
    reason: Optional[str]

    def __bool__(self) -> bool:
        return self.is_oasys


def detect(source: Source, *, reader: Optional[str] = None) -> Detection:
    """Tells from a file's bytes, never its name, whether it is an OASYS
    document and in which layout. Raises OSError when the file cannot be read."""
    session = _reader.load(reader)
    data = _as_data(source)
    if data is not None:
        layout, state = _oa2.detect_bytes(session, data)
    else:
        path = os.fspath(source)
        verdict = _oa2.detect_file(session, path)
        if verdict[0] is None:
            raise _errors.exception_for(_errors.IO_ERROR, verdict[1], path, verdict[2])
        layout, state = verdict
    types = _oa2.mime_types()
    if layout == "none":
        return Detection(None, None, False, "not-oasys")
    if layout == "compound" and state == "missing":
        return Detection(layout, types["compound-file"], False, "no-stream-list")
    return Detection(layout, types[layout], True, None)
