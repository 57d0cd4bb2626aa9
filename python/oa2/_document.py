# SPDX-License-Identifier: Apache-2.0
"""Opening a document and what it offers: tokens, paragraphs, metadata and
every output format of the host's table."""

from __future__ import annotations

import builtins
import functools
import hashlib
import os
import pickle
from dataclasses import dataclass
from typing import Any, BinaryIO, Optional, Union

from . import _errors, _model, _oa2, _reader
from . import _tokens as t

#: What :func:`open` and :func:`detect` take: a path, the document's bytes,
#: or a binary file object, read to its end. A str is always a path, even
#: one that looks like a URL: nothing is ever fetched.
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
    # The bytes of a source that is no path, kept as bytes: a Document holds
    # them to travel when pickled, and a mutable buffer may change later.
    if isinstance(source, bytes):
        return source
    if isinstance(source, (bytearray, memoryview)):
        return bytes(source)
    if hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError("a file object to read a document from must be binary, "
                            f"not one giving {type(data).__name__}")
        return bytes(data)
    return None


def _file_object_name(source: Source) -> Optional[str]:
    # The name a file object was opened by (open() keeps it); None for one
    # without (io.BytesIO), opened from a descriptor, or named as no file
    # is ("<stdin>").
    name = getattr(source, "name", None)
    if not isinstance(name, (str, bytes, os.PathLike)):
        return None
    name = os.fsdecode(name)
    return None if name.startswith("<") and name.endswith(">") else name


@dataclass(frozen=True)
class Salvaged:
    """What a salvage recovered of a damaged document."""

    characters: int  # of text, as the reader gave it
    text_bytes: int  # of the document's text kept before the damage


class Document:
    """An OASYS document, read whole.

    The reading happens once, in :func:`open`; every property and output
    format below is made from the tokens kept then. A Document pickles with
    its bytes and name, and loading reads it again from them.
    """

    def __init__(self, record: _oa2.DocumentRecord, path: Optional[str], data: Optional[bytes] = None,
                 named: bool = True, salvage: bool = False):
        self._record = record
        #: The path given to :func:`open`, or None for bytes and file objects.
        self.path = path
        # What pickling needs to read the document again: its bytes (None
        # when it was read from path), whether its name was known, how it
        # was read.
        self._data = data
        self._named = named
        self._salvage = salvage

    def __reduce__(self):
        # The bytes and the name travel; loading reads the document again,
        # with the loading process's plug-in.
        data = self._data
        if data is None:
            with builtins.open(self.path, "rb") as file:
                data = file.read()
            if hashlib.sha256(data).hexdigest() != self.summary["sha256"]:
                raise pickle.PicklingError(f"{self.path} changed since it was read; open it again to pickle it")
        return _reopen, (data, self.name if self._named else None, self.path, self._salvage, self.complete)

    def __repr__(self) -> str:
        state = "" if self.complete else ", incomplete"
        return f"<oa2.Document {self.name!r}, {self.layout}, {self._record.size} bytes{state}>"

    @property
    def name(self) -> str:
        """The *name* given to :func:`open`, else the path as given, else a
        file object's ``name``, else ``"<bytes>"``."""
        return self._record.name

    @property
    def resource_name(self) -> Optional[str]:
        """The file's name without its folders, when known: the last part of
        :attr:`name`; None for bytes given without a name."""
        return os.path.basename(self.name) if self._named else None

    @functools.cached_property
    def metadata(self) -> dict[str, str]:
        """The metadata as one flat map of strings, as Tika clients read it:
        ``Content-Type``, ``resourceName``, ``dc:title`` and every member of
        :attr:`summary` under ``oa2:``, as the host library builds it for
        ``oa2 serve`` too (the rule of :func:`oa2.metadata_of`)."""
        return self._record.metadata(self.resource_name)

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

    *name* is what the document's ``name`` and ``summary["file"]`` say (when
    not given: the path, a file object's ``name``, or ``"<bytes>"``); *reader*
    a plug-in file to use instead of the package's. A str is a path even
    when it looks like a URL, and a missing file raises FileNotFoundError.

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
        if name is None:
            name = _file_object_name(source)
        named = name is not None
        record = _oa2.read_bytes(session, data, name if named else BYTES_NAME, salvage)
    else:
        path = os.fspath(source)
        named = True
        record = _oa2.read_file(session, path, name if name is not None else path, salvage)
    document = Document(record, path, data, named, salvage)
    if record.failure is not None:
        reason, detail, system_error = record.failure
        partial = document if reason == "damaged" and record.described else None
        where = path if path is not None else record.name if named else None
        raise _errors.exception_for(reason, detail, where, system_error, partial)
    return document


def _reopen(data: bytes, name: Optional[str], path: Optional[str], salvage: bool, complete: bool) -> Document:
    # A pickled Document read again from its bytes: a damaged one gives the
    # part its DamagedDocumentError holds, as it did when first read.
    try:
        document = open(data, name=name, salvage=salvage)
    except _errors.DamagedDocumentError as error:
        if complete or error.document is None:
            raise
        document = error.document
    document.path = path
    return document


def extract(source: Source, *, salvage: bool = False, name: Optional[str] = None,
            reader: Optional[str] = None) -> dict[str, Any]:
    """The text and metadata of a document in one call, in the shape Tika
    clients know: ``{"content": str, "metadata": {str: str}}``.

    ``content`` is the text as :attr:`Document.text` (``oa2 text``) gives
    it; ``metadata`` is :attr:`Document.metadata`, with the keys that
    ``oa2 serve`` answers to ``PUT /meta``. *source*, *name* and *reader*
    are as for :func:`open`: a path, bytes or a binary file object, never a
    URL. With *salvage*, a damaged document gives the text before the
    damage, and its metadata says ``oa2:complete`` ``false`` and where the
    damage lies (``oa2:damage:kind``, ``oa2:damage:offset``,
    ``oa2:damage:message``); without it, and for a damaged document of
    which nothing could be read, :class:`DamagedDocumentError` is raised.
    Every other failure raises as :func:`open` does.
    """
    try:
        document = open(source, name=name, reader=reader, salvage=salvage)
    except _errors.DamagedDocumentError as error:
        if not salvage or error.document is None:
            raise
        document = error.document
    return {"content": document.text, "metadata": document.metadata}


@dataclass(frozen=True)
class Detection:
    """What :func:`detect` found, as ``oa2 detect`` says it."""

    #: ``"plain"``, ``"compound"``, or None for neither mark.
    layout: Optional[str]
    #: The bare MIME type, ``application/vnd.fujitsu.oasys2`` for either
    #: layout, or ``application/vnd.fujitsu.oasys3`` for a compound document
    #: whose path ends in ``.oa3`` (bytes have no name); for a compound file
    #: without an OASYS stream list that of every compound file; None for
    #: neither mark.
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
    document and in which layout; the name only picks the .oa3 type for a
    compound one. Raises OSError when the file cannot be read."""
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
    if layout == "none":
        return Detection(None, None, False, "not-oasys")
    if state == "out-of-memory":
        raise _errors.exception_for(_errors.OUT_OF_MEMORY,
                                    "the host's allocator refused the compound-file library memory to look for "
                                    "the stream list", None if data is not None else path)
    if layout == "compound" and state == "missing":
        return Detection(layout, _oa2.COMPOUND_FILE_MIME_TYPE, False, "no-stream-list")
    return Detection(layout, _oa2.mime_type(layout, "" if data is not None else path), True, None)
