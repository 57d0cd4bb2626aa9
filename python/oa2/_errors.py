# SPDX-License-Identifier: Apache-2.0
"""The exceptions for the host's failure reasons.

Each reason the host names (``not-oasys``, ``no-stream-list``, ``damaged``,
``io-error``, ``out-of-memory``) has one exception; a file that cannot be read raises the
built-in :class:`OSError` (or the subclass its error number gives, such as
:class:`FileNotFoundError`), so that ordinary ``except OSError`` code works.
Every one of them carries ``reason`` (the host's name), ``detail`` (what
exactly went wrong) and ``path``.
"""

from __future__ import annotations

import errno as _errno
from typing import Optional, Type

from . import _oa2

#: The host's failure reasons, in its order: ``{name: text}``.
REASONS: dict[str, str] = dict(_oa2.failure_reasons())


class Error(Exception):
    """A document that could not be read, for a reason other than the file
    itself being unreadable (which raises :class:`OSError`)."""

    #: The host's short name of the reason.
    reason: str = ""

    def __init__(self, detail: str, path: Optional[str] = None, document=None):
        self.detail = detail
        self.path = path
        #: What was read before the reader stopped, as a
        #: :class:`oa2.Document` whose ``complete`` is False; only for
        #: :class:`DamagedDocumentError`, and None when nothing was read.
        self.document = document
        where = f"{path}: " if path else ""
        super().__init__(f"{where}{self.reason}: {detail}")


class NotOasysError(Error):
    """Neither the plain file mark nor the compound signature: not an OASYS
    document."""

    reason = "not-oasys"


class NoStreamListError(Error):
    """A compound file without an OASYS stream list (no
    "OasysStreamFileList" stream)."""

    reason = "no-stream-list"


class DamagedDocumentError(Error):
    """An OASYS document that the reader rejected, at once or part-way; see
    ``document`` for what was read."""

    reason = "damaged"


class OutOfMemoryError(Error, MemoryError):
    """The host ran out of memory for the document; also a
    :class:`MemoryError`, so that ordinary ``except MemoryError`` code works."""

    reason = "out-of-memory"


#: The reason of a document the host had no memory for.
OUT_OF_MEMORY = OutOfMemoryError.reason


#: The reason whose failures raise OSError.
IO_ERROR = "io-error"

_BY_REASON: dict[str, Type[Error]] = {
    cls.reason: cls for cls in (NotOasysError, NoStreamListError, DamagedDocumentError, OutOfMemoryError)}

if set(_BY_REASON) | {IO_ERROR} != set(REASONS):
    raise ImportError(f"the host library's failure reasons {sorted(REASONS)} are not the ones this package knows")


def exception_for(reason: str, detail: str, path: Optional[str] = None, system_error: int = 0,
                  document=None) -> BaseException:
    """The exception for a failure of the host: an :class:`Error` subclass, or
    an OSError for ``io-error``."""
    if reason == IO_ERROR:
        error = OSError(system_error or _errno.EIO, detail, path)
        error.reason = reason
        error.detail = detail
        return error
    return _BY_REASON[reason](detail, path, document)
