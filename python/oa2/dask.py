# SPDX-License-Identifier: Apache-2.0
"""Converting archives on a Dask cluster.

:func:`convert` walks the inputs on the client exactly as :func:`oa2.convert`
does (the same output paths, the same clashes), holds the output folder's
lock, hands the planned files to the cluster's workers in small batches,
collects the outcomes as they finish, and returns the same
:class:`oa2.ConvertReport`, with the same ``failures.tsv`` and
``manifest.tsv``. Inputs and the output folder must lie where the client and
every worker see them under the same paths: a shared file system, or object
storage mounted as one.

    >>> from distributed import Client
    >>> import oa2.dask
    >>> client = Client("tcp://scheduler:8786")
    >>> report = oa2.dask.convert(client, ["/archive"], to="html", out_dir="/converted")

Each worker loads the reader plug-in once, when it joins (see
:class:`ReaderPreload`). A worker that dies is the cluster's business: Dask
runs its tasks again elsewhere, a task that raised is retried ``retries``
times, and a batch that still fails is split so that every file gets an
outcome of its own; the report lists each file that failed after all that,
under one of the host's reasons.

:func:`bag_of_documents` gives a :class:`dask.bag.Bag` of records (metadata
and text) for pipelines that want data rather than files.
"""

from __future__ import annotations

import itertools
import math
import os
import time
import uuid
from typing import Callable, Iterable, Optional, Sequence, Union

import dask.bag
from distributed import Client, as_completed
from distributed.diagnostics.plugin import WorkerPlugin
from distributed.scheduler import KilledWorker

from . import _batch, _document, _errors, _oa2, _reader

__all__ = ["convert", "bag_of_documents", "ReaderPreload", "DEFAULT_RETRIES"]

#: How often a task that raised is run again; a task whose worker died is
#: run again as the scheduler's ``distributed.scheduler.allowed-failures``
#: says.
DEFAULT_RETRIES = 2

#: The most files one task converts, so that the outcomes stream back and a
#: lost worker costs little.
MAX_FILES_PER_TASK = 64

#: How often a batch is sent again because the worker holding its result
#: died before the result came back.
MAX_LOST_RESULTS = 5

PathArg = Union[str, "os.PathLike[str]"]


class ReaderPreload(WorkerPlugin):
    """Loads the reader plug-in on every worker as it joins the cluster, so
    that each worker process loads it once and a worker that cannot is seen
    at once. *reader* names the plug-in file on the workers; None lets each
    worker take its own package's."""

    name = "oa2-reader"

    def __init__(self, reader: Optional[str] = None):
        self.reader = reader

    def setup(self, worker) -> None:
        _reader.load(self.reader)


def _convert_batch(jobs: list, out_dir: str, fmt: str, reader: Optional[str], base: str) -> list:
    # Runs on a worker, whose current folder is its own: relative paths count
    # from base, the client's. The outcome rows name them as planned; the
    # outputs are on the disk when they come back.
    return _oa2.convert_jobs(_reader.load(reader), jobs, out_dir, fmt, base)


def _make_out_dir(out: str) -> None:
    # As the batch engine makes it: folders made when missing, and a failure
    # when what is there is no folder.
    folder = out or "."
    problem = None
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as error:
        problem = error.strerror
    if not os.path.isdir(folder):
        raise _errors.exception_for(_errors.IO_ERROR,
                                    f"cannot make the output folder {folder}: {problem or 'not a folder'}", out)


def _preload(client: Client, reader: Optional[str]) -> None:
    answers = client.register_worker_plugin(ReaderPreload(reader), name=ReaderPreload.name)
    for worker, answer in (answers or {}).items():
        if isinstance(answer, dict) and answer.get("status") not in (None, "OK"):
            raise OSError(f"the reader plug-in cannot be loaded on the worker {worker}: {answer.get('exception')}")


def _files_per_task(count: int, client: Client) -> int:
    # About eight tasks for each worker thread, so that a slow file or a lost
    # worker leaves the others work to do.
    threads = max(1, sum(client.nthreads().values()))
    return max(1, min(MAX_FILES_PER_TASK, math.ceil(count / (threads * 8))))


def _failure_row(job: tuple, out: str, error: BaseException) -> tuple:
    # The outcome of a job whose task failed on the cluster after its retries.
    order, input_path, output, size = job[:4]
    name = type(error).__name__
    if isinstance(error, KilledWorker):
        reason = "damaged"
        detail = f"the worker converting it died each time it was tried ({name}), as a file that crashes the reader does"
    elif isinstance(error, MemoryError):
        reason = _errors.OUT_OF_MEMORY
        detail = f"its conversion on the cluster ran out of memory each time it was tried ({name})"
    else:
        reason = _errors.IO_ERROR
        detail = f"its conversion on the cluster failed: {name}: {error}"
    return (order, input_path, os.path.join(out or ".", output), "failed", reason, detail, False, size, 0, "", 0)


def _error_of(future, result) -> BaseException:
    # What as_completed hands over for a future that did not finish: the
    # (type, exception, traceback) of an error, or an exception of its own.
    if future.status == "error" and isinstance(result, tuple) and len(result) == 3:
        return result[1]
    if isinstance(result, BaseException):
        return result
    return RuntimeError(f"its result was {future.status}" if future.status == "lost" else
                        f"the task ended {future.status}")


def convert(client: Client, paths: Union[PathArg, Iterable[PathArg]], *, to: str = "text", out_dir: PathArg,
            skip_existing: bool = False, reader: Optional[PathArg] = None, retries: int = DEFAULT_RETRIES,
            files_per_task: Optional[int] = None,
            on_failure: Optional[Callable[[_batch.FailedFile], None]] = None,
            on_progress: Optional[Callable[[int, int], None]] = None) -> _batch.ConvertReport:
    """Converts every document named or found under *paths* into *out_dir*
    on the workers of *client*'s cluster, and returns the report
    :func:`oa2.convert` would give for the same inputs.

    *paths* and *out_dir* must mean the same files on the client and on every
    worker; relative ones count from the client's current folder. *reader* names the plug-in on the workers (default: each worker's
    own package's). *retries* is how often a task that raised is run again;
    *files_per_task* how many files one task converts (default: about eight
    tasks per worker thread, at most 64 files each). *on_failure* and
    *on_progress* (done, total) are called on the calling thread as outcomes
    arrive.

    Raises OSError when *out_dir* cannot be made or a worker cannot load the
    plug-in, NotImplementedError for an unknown format. On KeyboardInterrupt
    the tasks not yet finished are cancelled and the interrupt goes on.
    """
    start = time.monotonic()
    fmt = _document.find_format(to)
    out = os.fspath(out_dir)
    worker_reader = os.fspath(reader) if reader is not None else None
    _make_out_dir(out)
    try:
        folder = _oa2.ArchiveFolder(out)
    except OSError as error:
        raise _errors.exception_for(_errors.IO_ERROR, str(error), out) from None
    try:
        return _convert_in(folder, client, paths, fmt, out, skip_existing, worker_reader, retries, files_per_task,
                           on_failure, on_progress, start)
    finally:
        folder.close()


def _convert_in(folder, client: Client, paths, fmt, out: str, skip_existing: bool, worker_reader: Optional[str],
                retries: int, files_per_task: Optional[int], on_failure, on_progress, start: float):
    # convert, with the output folder locked.
    jobs, walk_failures = folder.plan(_batch.paths_of(paths), fmt.extension, skip_existing)
    total = len(jobs) + len(walk_failures)
    _preload(client, worker_reader)

    outcomes: dict[int, tuple] = {}

    def record(row: tuple) -> None:
        if row[0] in outcomes:
            return  # a task run twice by the cluster
        outcomes[row[0]] = row
        folder.record(row)
        if row[3] == "failed" and on_failure is not None:
            on_failure(_batch.failed_file(row))
        if on_progress is not None:
            on_progress(len(outcomes), total)

    for row in walk_failures:
        record(row)

    base = os.getcwd()
    run = uuid.uuid4().hex[:12]
    size = files_per_task or _files_per_task(len(jobs), client)
    batches: dict = {}  # future -> (batch, times its result was lost)
    # Results come back with their futures, fetched as they finish rather
    # than one round trip each.
    pending = as_completed(with_results=True, raise_errors=False)
    submitted = itertools.count()

    def submit(batch: list, lost: int = 0) -> None:
        key = f"oa2-convert-{run}-{next(submitted)}"
        future = client.submit(_convert_batch, batch, out, fmt.name, worker_reader, base, key=key,
                               retries=retries, pure=False)
        batches[future] = (batch, lost)
        pending.add(future)

    for index in range(0, len(jobs), size):
        submit(jobs[index:index + size])
    try:
        for future, result in pending:
            batch, lost = batches.pop(future)
            if future.status == "finished":
                for row in result:
                    record(row)
            elif future.status == "lost" and lost < MAX_LOST_RESULTS:
                # The worker that held the result died before it came back:
                # the batch is converted again.
                submit(batch, lost + 1)
            elif len(batch) > 1:
                # One file may be what kills the workers: each on its own,
                # so that only that one fails.
                for job in batch:
                    submit([job])
            else:
                record(_failure_row(batch[0], out, _error_of(future, result)))
            future.release()
    except BaseException:
        client.cancel(list(batches))
        raise

    # A worker killed while writing leaves its hidden file, which closing
    # the folder removes; the try that took its place wrote the output.
    manifest_error = folder.close()
    ordered = [outcomes[order] for order in sorted(outcomes)]
    failures = [_batch.failed_file(row) for row in ordered if row[3] == "failed"]
    failures_file, failures_error = _oa2.write_failures_file(out, [(f.input, f.reason, f.detail) for f in failures])
    return _batch.ConvertReport(
        out_dir=out, format=fmt.name, total=total,
        converted=sum(1 for row in ordered if row[3] == "converted"),
        skipped=sum(1 for row in ordered if row[3] == "skipped"),
        failed=len(failures), failures=failures, interrupted=False,
        bytes=sum(row[7] for row in ordered), seconds=time.monotonic() - start,
        failures_file=failures_file, failures_error=failures_error,
        leftovers_removed=folder.leftovers_removed, manifest_error=manifest_error)


def _read_documents(items: list, formats: Sequence[str], reader: Optional[str], base: str) -> list:
    # Runs on a worker: a record per input, its path as walked, read from
    # where the client walked it.
    records = []
    for path, failure in items:
        record = {"path": path, "complete": False, "reason": None, "detail": "", "summary": None}
        record.update(dict.fromkeys(formats))
        document = None
        if failure is not None:
            record["reason"], record["detail"] = failure
        else:
            try:
                document = _document.open(os.path.join(base, path), name=path, reader=reader)
            except _errors.Error as error:
                record["reason"], record["detail"] = error.reason, error.detail
                document = error.document
            except OSError as error:
                record["reason"] = getattr(error, "reason", _errors.IO_ERROR)
                record["detail"] = getattr(error, "detail", str(error))
        if document is not None:
            record["complete"] = document.complete
            record["summary"] = document.summary
            for name in formats:
                record[name] = document.render(name).decode("utf-8")
        records.append(record)
    return records


def bag_of_documents(paths: Union[PathArg, Iterable[PathArg]], *, formats: Sequence[str] = ("text",),
                     files_per_partition: int = 16, reader: Optional[PathArg] = None) -> dask.bag.Bag:
    """A bag with one record per file named or found under *paths* (walked on
    the client, as :func:`convert` walks them), read on the workers:

    ``{"path": ..., "complete": bool, "reason": None or the host's reason,
    "detail": str, "summary": the metadata of oa2.Document.summary or None,
    "text": str or None, ...}``

    with one member per name in *formats* (any of :func:`oa2.formats`). A
    damaged document keeps what was read, with ``complete`` False; a file
    that is no document has only its reason and detail.
    """
    for name in formats:
        _document.find_format(name)
    jobs, walk_failures = _oa2.plan_archive(_batch.paths_of(paths), ".txt", None)
    items = [(row[0], row[1], None) for row in jobs]
    items += [(row[0], row[1], (row[4], row[5])) for row in walk_failures]
    items.sort()
    worker_reader = os.fspath(reader) if reader is not None else None
    sequence = [(path, failure) for _order, path, failure in items]
    bag = dask.bag.from_sequence(sequence, partition_size=max(1, files_per_partition))
    return bag.map_partitions(_read_documents, tuple(formats), worker_reader, os.getcwd())
