# SPDX-License-Identifier: Apache-2.0
"""Whole archives into an output folder, on the host library's batch engine
(the one behind ``oa2 convert``), and the report of such a run."""

from __future__ import annotations

import os
from dataclasses import dataclass, field
from typing import Callable, Iterable, Optional, Union

from . import _document, _errors, _oa2, _reader

PathArg = Union[str, "os.PathLike[str]"]


@dataclass(frozen=True)
class FailedFile:
    """An input that was not converted."""

    input: str  # as walked: the argument joined with the path below it
    reason: str  # the host's name: "not-oasys", "no-stream-list", "damaged", "io-error", "out-of-memory"
    detail: str
    output: str = ""  # the planned output path; empty when none was planned
    partial: bool = False  # it failed part-way; its partial output was removed
    #: With ``salvage``: what was recovered before the damage, kept as the
    #: output; None when the document was not salvaged.
    salvaged: Optional[_document.Salvaged] = None

    def exception(self) -> BaseException:
        """The exception :func:`oa2.open` raises for such a failure."""
        return _errors.exception_for(self.reason, self.detail, self.input)


@dataclass
class ConvertReport:
    """What a conversion run did, the same from :func:`oa2.convert` and
    :func:`oa2.dask.convert`."""

    out_dir: str
    format: str
    total: int = 0  # inputs found, those that could not be walked included
    converted: int = 0
    skipped: int = 0  # skip_existing found the output up to date
    failed: int = 0
    #: Every failure, in walk order.
    failures: list[FailedFile] = field(default_factory=list)
    interrupted: bool = False
    bytes: int = 0  # of the inputs done
    seconds: float = 0.0
    #: ``out_dir/failures.tsv``, written by every run; empty when it could
    #: not be written, and then failures_error says why.
    failures_file: str = ""
    failures_error: str = ""
    #: Inputs an interrupted run never began.
    not_started: int = 0
    #: Hidden files of a killed run that this run removed from out_dir.
    leftovers_removed: int = 0
    #: Why ``out_dir/manifest.tsv`` could not be written or its outputs not
    #: flushed to the disk; empty when all went well.
    manifest_error: str = ""

    @property
    def ok(self) -> bool:
        """Every input was converted or skipped."""
        return self.failed == 0 and not self.interrupted and not self.failures_error and not self.manifest_error

    @property
    def failed_by(self) -> dict[str, int]:
        """The count of failures for each of the host's reasons, every reason
        present."""
        counts = dict.fromkeys(_errors.REASONS, 0)
        for failure in self.failures:
            counts[failure.reason] += 1
        return counts

    def outcome(self) -> dict:
        """The report without its timing and with paths inside the output
        folder relative to it: what two runs over the same inputs, into any
        output folders, must agree on."""
        def inside(path: str) -> str:
            return os.path.relpath(path, self.out_dir or ".") if path else path

        return {
            "total": self.total, "converted": self.converted, "skipped": self.skipped, "failed": self.failed,
            "failures": [(f.input, f.reason, f.detail, inside(f.output), f.partial) for f in self.failures],
            "interrupted": self.interrupted, "bytes": self.bytes, "failures_file": inside(self.failures_file),
            "failures_error": self.failures_error,
        }

    def __str__(self) -> str:
        line = (f"{self.total} files: {self.converted} converted, {self.skipped} skipped, "
                f"{self.failed} failed")
        reasons = ", ".join(f"{count} {reason}" for reason, count in self.failed_by.items() if count)
        if reasons:
            line += f" ({reasons})"
        line += f" in {self.seconds:.1f} s"
        if self.interrupted:
            line += f"; interrupted, {self.not_started} not started"
        if self.leftovers_removed:
            line += f"; removed {self.leftovers_removed} hidden files of an earlier run"
        return line


def failed_file(row) -> FailedFile:
    """A FailedFile from the native module's outcome row."""
    _order, input_path, output, _status, reason, detail, partial = row[:7]
    salvaged = _document.Salvaged(*row[11]) if len(row) > 11 and row[11] is not None else None
    return FailedFile(input_path, reason, detail, output, partial, salvaged)


def paths_of(paths: Union[PathArg, Iterable[PathArg]]) -> list[str]:
    """The inputs as strings; one path alone counts as a list of one."""
    if isinstance(paths, (str, os.PathLike)):
        return [os.fspath(paths)]
    return [os.fspath(path) for path in paths]


def convert(paths: Union[PathArg, Iterable[PathArg]], *, to: str = "text", out_dir: PathArg,
            jobs: Optional[int] = None, skip_existing: bool = False, salvage: bool = False,
            reader: Optional[PathArg] = None,
            on_failure: Optional[Callable[[FailedFile], None]] = None,
            on_progress: Optional[Callable[[int, int], None]] = None) -> ConvertReport:
    """Converts every document named or found under *paths* into *out_dir*,
    as ``oa2 convert`` does, on *jobs* threads (default: one per core) with
    the GIL released.

    Folders are walked in name order; each output is named after its input
    alone, the input's whole name with the format's extension appended
    (``x.oa2`` gives ``x.oa2.txt``): a file argument's in *out_dir* itself,
    a folder argument's under the folder's name (see ``oa2(1)``). Nothing is
    written outside *out_dir*, a file already there is never replaced unless
    ``out_dir/manifest.tsv`` records it as the same input's output, and
    ``out_dir/failures.tsv`` lists the failures. *skip_existing* skips an
    input that the manifest says gave its output unchanged. With *salvage*
    a damaged document's text before the damage is written as its output
    (see :func:`oa2.open`); it still counts as failed, and its
    :class:`FailedFile` says what was recovered.

    *on_failure* is called with each :class:`FailedFile` as it is known,
    *on_progress* with (done, total) every 200 ms; both on the calling
    thread. Ctrl-C stops the run, removes the outputs it had begun and raises
    KeyboardInterrupt. Raises OSError when *out_dir* cannot be made or the
    plug-in cannot be loaded, NotImplementedError for an unknown format.
    """
    fmt = _document.find_format(to)
    out = os.fspath(out_dir)
    if jobs is not None and not 1 <= jobs <= 4096:
        raise ValueError(f"jobs must be 1 to 4096, not {jobs}")

    def progress(total, done, _converted, _skipped, _failed, _scanning):
        if on_progress is not None:
            on_progress(done, total)

    def failure(row):
        if on_failure is not None:
            on_failure(failed_file(row))

    result = _oa2.run_batch(_reader.reader_path(reader), paths_of(paths), out, fmt.name, jobs or 0, skip_existing,
                            salvage, progress, failure)
    if result["setup_failure"] is not None:
        reason, detail, _errno = result["setup_failure"]
        raise _errors.exception_for(reason, detail, out)
    report = ConvertReport(out, fmt.name, result["total"], result["converted"], result["skipped"], result["failed"],
                           [failed_file(row) for row in result["failures"]], result["interrupted"],
                           result["bytes"], result["seconds"], result["failures_file"], result["failures_error"],
                           result["not_started"], result["leftovers_removed"], result["manifest_error"])
    return report
