"""Documents as records of plain data, one per input: what
:func:`iter_documents` yields in this process and what the bags of
:mod:`oa2.dask` hold."""

from __future__ import annotations

import os
from typing import Callable, Iterable, Iterator, Optional, Sequence, Union

from . import _batch, _document, _errors, _oa2

PathArg = Union[str, "os.PathLike[str]"]

#: The members of every record, before one per output format.
FIELDS = ("path", "complete", "reason", "detail", "summary", "metadata")


def format_names(to: Union[str, Sequence[str]]) -> tuple[str, ...]:
    """The output formats a record holds: one name or several, each checked
    against the host's table (NotImplementedError for an unknown one)."""
    names = (to,) if isinstance(to, str) else tuple(to)
    for name in names:
        _document.find_format(name)
    return names


def walk(paths: Union[PathArg, Iterable[PathArg]]) -> list[tuple[str, Optional[tuple[str, str]], int]]:
    """The inputs named or found under *paths*, walked as the batch engine
    walks them, in its order: (path, None, size) for a file to read, (path,
    (reason, detail), 0) for one that could not be walked."""
    jobs, failures = _oa2.plan_archive(_batch.paths_of(paths), ".txt", None)
    items = [(row[0], row[1], None, row[3]) for row in jobs]
    items += [(row[0], row[1], (row[4], row[5]), 0) for row in failures]
    return [(path, failure, size) for _order, path, failure, size in sorted(items)]


def record_of(path: str, read: Callable[[], _document.Document], formats: Sequence[str],
              failure: Optional[tuple[str, str]] = None) -> dict:
    """The record of one input: *read* gives its Document (or raises as
    :func:`oa2.open` does), *failure* is a (reason, detail) known without
    reading. A damaged document keeps what was read, ``complete`` False; a
    file that is no document has its reason and detail only."""
    record = {"path": path, "complete": False, "reason": None, "detail": "", "summary": None, "metadata": None}
    record.update(dict.fromkeys(formats))
    document = None
    if failure is not None:
        record["reason"], record["detail"] = failure
    else:
        try:
            document = read()
        except _errors.Error as error:
            record["reason"], record["detail"] = error.reason, error.detail
            document = error.document
        except OSError as error:
            record["reason"] = getattr(error, "reason", _errors.IO_ERROR)
            record["detail"] = getattr(error, "detail", str(error))
    if document is not None:
        record["complete"] = document.complete
        record["summary"] = document.summary
        record["metadata"] = document.metadata
        for name in formats:
            record[name] = document.render(name).decode("utf-8")
    return record


def iter_documents(paths: Union[PathArg, Iterable[PathArg]], *, to: Union[str, Sequence[str]] = "text",
                   salvage: bool = False, reader: Optional[PathArg] = None) -> Iterator[dict]:
    """Reads every document named or found under *paths* (walked as
    :func:`oa2.convert` walks them) in this process, and yields a record for
    each, in walk order; a failure is a record too, never an exception:

    ``{"path": str, "complete": bool, "reason": None or the host's reason,
    "detail": str, "summary": Document.summary or None, "metadata":
    Document.metadata or None, "text": str or None, ...}``

    with one member per output format in *to* (a name or several). A damaged
    document keeps what was read, with ``complete`` False (with *salvage*,
    the text :func:`oa2.open` salvages); a file that is no document has only
    its reason and detail. Raises NotImplementedError for an unknown format
    before reading anything.
    """
    formats = format_names(to)
    plugin = os.fspath(reader) if reader is not None else None
    inputs = walk(paths)

    def records() -> Iterator[dict]:
        for path, failure, _size in inputs:
            yield record_of(path, lambda: _document.open(path, reader=plugin, salvage=salvage), formats, failure)

    return records()
