"""Read OASYS word-processor documents (the oa2 format), one at a time or
whole archives.

    >>> import oa2
    >>> doc = oa2.open("letter.oa2")          # a path, bytes or a binary file
    >>> doc.layout, doc.page.paper, doc.summary["summary"].get("dc:title")
    >>> print(doc.text)                      # as `oa2 text` writes it
    >>> for paragraph in doc.paragraphs:     # runs with their formatting
    ...     for run in paragraph.runs: ...
    >>> doc.tokens[:4]                       # the reader's tokens, typed
    >>> oa2.detect("unknown.bin")            # layout and MIME type, from the bytes
    >>> oa2.extract("letter.oa2")            # {"content": text, "metadata": {"Content-Type": ...}}
    >>> for record in oa2.iter_documents(["archive"], to="text"): ...
    >>> report = oa2.convert(["archive"], to="text", out_dir="converted", jobs=8)
    >>> report.converted, report.failures

Documents are read through the reader plug-in ``liboa2reader.so`` (and, for
the compound layout, ``liboa2cfb.so`` beside it), loaded once per process;
the package knows where it was built or installed with it, and
``$OA2_READER_LIBRARY`` or a ``reader=`` argument names another.

Failures raise one exception per reason of the host: :class:`NotOasysError`,
:class:`NoStreamListError`, :class:`DamagedDocumentError`,
:class:`OutOfMemoryError` (also a :class:`MemoryError`), and :class:`OSError`
for a file that cannot be read (``io-error``). Each carries ``reason``,
``detail`` and ``path``.

:mod:`oa2.dask` converts archives on a Dask cluster, with the same outputs
and the same report as :func:`convert`, and reads documents there from
paths, fsspec URLs or bytes into the records of :func:`iter_documents`.
"""

from __future__ import annotations

from . import _location
from ._batch import ConvertReport, FailedFile, convert
from ._document import Detection, Document, Format, Salvaged, detect, extract, formats, open
from ._errors import REASONS, DamagedDocumentError, Error, NoStreamListError, NotOasysError, OutOfMemoryError
from ._metadata import metadata_of
from ._model import ATTRIBUTE_NAMES, Break, Page, Paragraph, Run, ShadingPattern
from ._reader import reader_path
from ._records import iter_documents
from ._tokens import (CharacterSet, CharAttribute, FontSize, LineBreak, PageLayout, ParagraphEnd, ParagraphStart,
                      SetupFlag, Shading, TextColour, TextRun, Token)

__version__ = _location.VERSION

__all__ = [
    "open", "detect", "extract", "iter_documents", "metadata_of", "convert", "formats", "reader_path",
    "Document", "Detection", "Format", "Salvaged", "ConvertReport", "FailedFile",
    "Page", "Paragraph", "Run", "Break", "ShadingPattern", "ATTRIBUTE_NAMES",
    "Token", "TextRun", "ParagraphStart", "ParagraphEnd", "LineBreak", "CharAttribute", "FontSize", "PageLayout",
    "SetupFlag", "TextColour", "Shading", "CharacterSet",
    "Error", "NotOasysError", "NoStreamListError", "DamagedDocumentError", "OutOfMemoryError", "REASONS",
]

# The public names are documented, shown and pickled as oa2's own, wherever
# inside the package they are defined.
for _name in __all__:
    _value = globals()[_name]
    if getattr(_value, "__module__", "").startswith("oa2._"):
        _value.__module__ = __name__
del _name, _value
