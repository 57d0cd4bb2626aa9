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
and text) for pipelines that want data rather than files, from paths or
fsspec URLs; :func:`bag_of_bytes` the same from the bytes that
:func:`dask.bytes.read_bytes` (or any Delayed) gives, so that the workers
need no file system in common with the client; :func:`to_dataframe` puts
such records in a :class:`dask.dataframe.DataFrame` of declared columns.

Before a run over paths, :func:`check_workers_see` has every worker look at
a few of the inputs, so that workers that do not see them under the same
paths are named at once rather than failing each file.
"""

from __future__ import annotations

import itertools
import math
import os
import re
import time
import uuid
from typing import Any, Callable, Iterable, Optional, Sequence, Union

import dask
import dask.bag
import distributed
from distributed import Client, as_completed
from distributed.diagnostics.plugin import WorkerPlugin
from distributed.scheduler import KilledWorker

from . import _batch, _document, _errors, _oa2, _reader, _records

__all__ = ["convert", "bag_of_documents", "bag_of_bytes", "to_dataframe", "check_workers_see", "ReaderPreload",
           "DEFAULT_RETRIES", "DATAFRAME_COLUMNS"]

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

#: How many inputs each worker looks at before a run over paths.
PROBES = 16

# The batch engine's lock file in the output folder (convert/Batch.h), which
# a worker sees only when it sees the client's output folder.
LOCK_FILE = ".oa2.lock"

# A str that begins with a scheme and "://" is a URL for fsspec; a
# pathlib.Path never is, since it keeps no "//".
_URL = re.compile(r"[A-Za-z][A-Za-z0-9+.-]*://")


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
    base = os.getcwd()
    # A few inputs, and the lock the client holds in the output folder.
    probes = _sample([(row[1], row[3]) for row in jobs]) + [(os.path.join(out or ".", LOCK_FILE), None)]
    check_workers_see(client, probes, base)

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


def _sample(items: list, count: int = PROBES) -> list:
    # At most count of items, spread evenly from the first to the last.
    if len(items) <= count:
        return list(items)
    return [items[round(i * (len(items) - 1) / (count - 1))] for i in range(count)]


def _unseen(probes: list, base: str) -> list:
    # Runs on each worker: the probes it does not see as the client does,
    # with why.
    problems = []
    for path, size in probes:
        try:
            found = os.stat(os.path.join(base, path)).st_size
        except OSError as error:
            problems.append((path, error.strerror or str(error)))
            continue
        if size is not None and found != size:
            problems.append((path, f"{found} bytes there, {size} on the client"))
    return problems


def check_workers_see(client: Client, probes: Sequence[tuple[str, Optional[int]]], base: Optional[str] = None) -> None:
    """Has every worker of *client* look at each of *probes*, (path, size on
    the client or None), relative paths counting from *base* (the client's
    current folder), and raises OSError naming the first worker that does
    not see one of them as the client does: the run would fail for every
    file it got. A quick call of each worker, made before the run."""
    if not probes:
        return
    answers = client.run(_unseen, list(probes), base if base is not None else os.getcwd())
    for worker, problems in sorted(answers.items()):
        if problems:
            path, why = problems[0]
            more = f", and {len(problems) - 1} more of the {len(probes)} looked at" if len(problems) > 1 else ""
            raise OSError(f"the worker {worker} does not see {path} as the client does ({why}){more}: paths must "
                          "mean the same files on the client and every worker (a shared file system mounted at the "
                          "same place), or give the documents as fsspec URLs or bytes "
                          "(oa2.dask.bag_of_documents, oa2.dask.bag_of_bytes)")


def _current_client() -> Optional[Client]:
    # The distributed client a computation would run on, if any; without
    # one a bag runs in this process, which sees what the client sees.
    try:
        return distributed.default_client()
    except ValueError:
        return None


def _read_url(url: str) -> bytes:
    import fsspec

    with fsspec.open(url, "rb") as file:
        return file.read()


def _read_documents(items: list, formats: Sequence[str], reader: Optional[str], base: str) -> list:
    # Runs on a worker: a record per input, its path or URL as walked; a
    # path is read from where the client walked it, a URL through fsspec.
    def reading(path: str, url: bool):
        if url:
            return lambda: _document.open(_read_url(path), name=path, reader=reader)
        return lambda: _document.open(os.path.join(base, path), name=path, reader=reader)

    return [_records.record_of(path, reading(path, url), formats, failure) for path, url, failure in items]


def _walk_url(url: str) -> list[tuple[str, bool, Optional[tuple[str, str]]]]:
    # The files a URL names: itself, those under it when it is a folder,
    # those its pattern matches; in name order, each as a URL again.
    import fsspec

    try:
        fs, root = fsspec.core.url_to_fs(url)
        if any(mark in root for mark in "*?["):
            found = [path for match in fs.glob(root) for path in (fs.find(match) if fs.isdir(match) else [match])]
        elif fs.isdir(root):
            found = fs.find(root)
        elif fs.exists(root):
            found = [root]
        else:
            return [(url, True, (_errors.IO_ERROR, "cannot open: no such file"))]
    except (OSError, ValueError, ImportError) as error:
        return [(url, True, (_errors.IO_ERROR, f"cannot walk: {error}"))]
    return [(fs.unstrip_protocol(path), True, None) for path in sorted(set(found))]


def bag_of_documents(paths: Union[PathArg, Iterable[PathArg]], *, formats: Sequence[str] = ("text",),
                     files_per_partition: int = 16, reader: Optional[PathArg] = None,
                     client: Optional[Client] = None) -> dask.bag.Bag:
    """A bag with one record per file named or found under *paths*, read on
    the workers: the records of :func:`oa2.iter_documents`,

    ``{"path": ..., "complete": bool, "reason": None or the host's reason,
    "detail": str, "summary": the metadata of oa2.Document.summary or None,
    "metadata": oa2.Document.metadata or None, "text": str or None, ...}``

    with one member per name in *formats* (any of :func:`oa2.formats`). A
    damaged document keeps what was read, with ``complete`` False; a file
    that is no document has only its reason and detail.

    Paths are walked on the client, as :func:`convert` walks them, and must
    mean the same files on every worker: with *client* (default: the
    current distributed client, if any) each worker first looks at a few of
    them (:func:`check_workers_see`). A str that begins with a scheme and
    ``://`` (``s3://bucket/archive``, ``file:///srv/archive/*.oa2``) is an
    fsspec URL instead: a file, a folder (every file under it) or a
    pattern, listed on the client and read on the workers through fsspec,
    each worker with its own credentials for the back-end; its records'
    ``path`` is the file's URL.
    """
    names = _records.format_names(formats)
    items: list = []
    local: list = []
    sizes: list = []

    def walk_local() -> None:
        for path, failure, size in _records.walk(local) if local else []:
            items.append((path, False, failure))
            if failure is None:
                sizes.append((path, size))
        local.clear()

    for argument in _batch.paths_of(paths):
        if _URL.match(argument):
            walk_local()
            items += _walk_url(argument)
        else:
            local.append(argument)
    walk_local()
    base = os.getcwd()
    checker = client if client is not None else _current_client()
    if checker is not None:
        check_workers_see(checker, _sample(sizes), base)
    worker_reader = os.fspath(reader) if reader is not None else None
    bag = dask.bag.from_sequence(items, partition_size=max(1, files_per_partition))
    return bag.map_partitions(_read_documents, names, worker_reader, base)


def _read_blocks(files: list, names: list, formats: Sequence[str], reader: Optional[str]) -> list:
    # Runs on a worker, with each file's blocks already read: a record per
    # file.
    def joined(blocks: Any) -> bytes:
        return b"".join(blocks) if isinstance(blocks, (list, tuple)) else blocks

    return [_records.record_of(name, lambda: _document.open(joined(blocks), name=name, reader=reader), formats)
            for blocks, name in zip(files, names)]


def bag_of_bytes(blocks: Sequence[Any], paths: Optional[Sequence[str]] = None, *,
                 formats: Sequence[str] = ("text",), files_per_partition: int = 16,
                 reader: Optional[PathArg] = None) -> dask.bag.Bag:
    """A bag with one record per document given as bytes, as
    :func:`bag_of_documents` gives them: *blocks* holds one item per file,
    its bytes or a Delayed of them, or a list of such blocks that joined in
    order are the file, as ``dask.bytes.read_bytes(url, blocksize=None,
    sample=False, include_path=True)`` gives them with *paths* (the records'
    ``path`` and the documents' names; ``"<bytes>"`` when None).

        _, blocks, paths = dask.bytes.read_bytes("s3://bucket/archive/*.oa2", blocksize=None, sample=False,
                                                 include_path=True)
        bag = oa2.dask.bag_of_bytes(blocks, paths, formats=("text",))

    The bytes are read where the cluster runs their tasks; nothing needs to
    be seen under a path.
    """
    names = _records.format_names(formats)
    files = list(blocks)
    labels = [os.fspath(path) for path in paths] if paths is not None else [_document.BYTES_NAME] * len(files)
    if len(labels) != len(files):
        raise ValueError(f"{len(files)} files of blocks but {len(labels)} paths")
    worker_reader = os.fspath(reader) if reader is not None else None
    size = max(1, files_per_partition)
    parts = [dask.delayed(_read_blocks, pure=True)(files[i:i + size], labels[i:i + size], names, worker_reader)
             for i in range(0, len(files), size)]
    return dask.bag.from_delayed(parts) if parts else dask.bag.from_sequence([], npartitions=1)


#: The columns of :func:`to_dataframe` before one per output format, and
#: their types.
DATAFRAME_COLUMNS = {"path": "object", "complete": "bool", "reason": "object", "detail": "object",
                     "layout": "object", "size": "Int64", "title": "object", "paragraphs": "Int64",
                     "characters": "Int64", "metadata": "object"}


def _row(record: dict, formats: Sequence[str]) -> dict:
    summary = record["summary"] or {}
    row = {name: record[name] for name in ("path", "complete", "reason", "detail", "metadata")}
    row.update(layout=summary.get("layout"), size=summary.get("size"),
               title=(summary.get("summary") or {}).get("dc:title"), paragraphs=summary.get("paragraphs"),
               characters=summary.get("characters"))
    row.update({name: record.get(name) for name in formats})
    return row


def to_dataframe(records: dask.bag.Bag, *, formats: Sequence[str] = ("text",)):
    """The records of :func:`bag_of_documents` or :func:`bag_of_bytes` as a
    :class:`dask.dataframe.DataFrame` with the declared columns of
    :data:`DATAFRAME_COLUMNS` (``layout``, ``size``, ``title``,
    ``paragraphs`` and ``characters`` from the summary; the counts nullable,
    None for a file that is no document), then one column of text per name
    in *formats*, which the records must hold. Nothing is read to make it:
    the columns are declared, not guessed from a first partition."""
    import pandas

    names = _records.format_names(formats)
    dtypes = {**DATAFRAME_COLUMNS, **dict.fromkeys(names, "object")}
    meta = pandas.DataFrame({name: pandas.Series(dtype=dtype) for name, dtype in dtypes.items()})
    return records.map(_row, names).to_dataframe(meta=meta)
