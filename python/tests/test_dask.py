# SPDX-License-Identifier: Apache-2.0
"""oa2.dask on local clusters over loopback: the same outputs and report as
oa2.convert for a few hundred documents, a worker process killed mid-run,
tasks that fail, workers that do not see the inputs, and the records of
documents from paths, URLs and bytes."""

from __future__ import annotations

import fcntl
import json
import logging
import os
import signal
import threading
from pathlib import Path
from types import SimpleNamespace

import dask
import dask.bag
import dask.bytes
import pandas
import pytest
from distributed import Client, LocalCluster
from distributed.scheduler import KilledWorker

import oa2
import oa2.dask
from conftest import make_archive, odd_names, tree

ARCHIVE_FILES = 300
# Seconds a wait on the cluster may take before the test fails as hung.
GUARD = 300


@pytest.fixture(scope="module")
def archive(tmp_path_factory) -> Path:
    return make_archive(tmp_path_factory.mktemp("archive") / "archive", ARCHIVE_FILES)


@pytest.fixture(scope="module")
def client():
    """Two worker processes, each under a nanny that starts it again when it
    dies, on loopback."""
    with LocalCluster(n_workers=2, threads_per_worker=2, processes=True, host="127.0.0.1", dashboard_address=":0",
                      silence_logs=logging.CRITICAL) as cluster, Client(cluster) as client:
        yield client


@pytest.mark.parametrize("fmt", [fmt.name for fmt in oa2.formats()])
def test_same_as_one_machine(client, archive, fmt, tmp_path):
    single = oa2.convert([archive], to=fmt, out_dir=tmp_path / "single")
    spread = oa2.dask.convert(client, [archive], to=fmt, out_dir=tmp_path / "dask")
    assert spread.outcome() == single.outcome()
    assert tree(tmp_path / "dask") == tree(tmp_path / "single")
    assert single.total == ARCHIVE_FILES + 2 and single.failed > 0
    extension = next(f.extension for f in oa2.formats() if f.name == fmt)
    assert {f"clash.doc{extension}", f"clash.oa2{extension}"} <= set(os.listdir(tmp_path / "dask" / "archive" / "box0"))


# Arguments of each kind the output paths depend on, relative to a folder
# that is the client's current one and not the workers'.
ARGUMENTS = [
    ["archive/box1", "kinds/letter-plain.oa2", "archive/../kinds/styled.oa2", "odd"],
    ["{root}/kinds/long.oa2", "kinds/letter-compound.oa2", "kinds/letter-compound.oa2", "kinds/missing.oa2"],
    ["kinds", "{root}/kinds"],
]


@pytest.mark.parametrize("arguments", ARGUMENTS)
def test_same_outputs_for_every_kind_of_argument(client, archive, kinds, arguments, tmp_path, monkeypatch):
    root = tmp_path / "inputs"
    root.mkdir()
    (root / "archive").symlink_to(archive)
    (root / "kinds").symlink_to(kinds[0])
    odd_names(root / "odd", kinds[0])
    monkeypatch.chdir(root)
    args = [argument.format(root=root) for argument in arguments]
    single = oa2.convert(args, out_dir="single")
    spread = oa2.dask.convert(client, args, out_dir="dask")
    assert spread.outcome() == single.outcome()
    assert tree(root / "dask") == tree(root / "single")
    assert single.converted > 0


def test_skip_existing_as_one_machine(client, kinds, tmp_path):
    folder = kinds[0]
    oa2.convert([folder], out_dir=tmp_path / "single")
    oa2.dask.convert(client, [folder], out_dir=tmp_path / "dask")
    single = oa2.convert([folder], out_dir=tmp_path / "single", skip_existing=True)
    spread = oa2.dask.convert(client, [folder], out_dir=tmp_path / "dask", skip_existing=True)
    assert spread.outcome() == single.outcome()
    assert spread.skipped > 0 and spread.converted == 0


def test_survives_a_worker_killed_mid_run(client, archive, tmp_path, monkeypatch):
    single = oa2.convert([archive], out_dir=tmp_path / "single")
    pids = client.run(os.getpid)
    killed = []
    # The tasks of the documents from the fifth on wait in the workers for a
    # lock the test holds until the kill: the run cannot end before it, and
    # the workers hold tasks then, however fast they and this client are.
    gate = tmp_path / "gate"
    held = open(gate, "w")
    fcntl.flock(held, fcntl.LOCK_EX)
    held_from = ARCHIVE_FILES // 5
    real_batch = oa2.dask._convert_batch

    def held_batch(jobs, *args):
        # A function of its own, which the cluster pickles by value.
        if min(job[0] for job in jobs) >= held_from:
            with open(gate) as lock:
                fcntl.flock(lock, fcntl.LOCK_SH)
        return real_batch(jobs, *args)

    monkeypatch.setattr(oa2.dask, "_convert_batch", held_batch)

    def kill_one_worker(done: int, total: int) -> None:
        # A tenth of the way in, the worker with the most tasks in hand dies
        # as a killed process does: no clean-up, no goodbye to the scheduler.
        if killed or done < total // 10:
            return
        processing = client.processing()
        victim = max(processing, key=lambda worker: len(processing[worker]))
        killed.append((pids[victim], len(processing[victim])))
        os.kill(pids[victim], signal.SIGKILL)
        held.close()

    try:
        spread = oa2.dask.convert(client, [archive], out_dir=tmp_path / "dask", files_per_task=1,
                                  on_progress=kill_one_worker)
    finally:
        held.close()
    assert killed and killed[0][1] > 0, "the worker had tasks in hand when it was killed"
    assert spread.total == ARCHIVE_FILES + 2 == spread.converted + spread.failed
    assert spread.outcome() == single.outcome()
    assert tree(tmp_path / "dask") == tree(tmp_path / "single")
    # The nanny starts the killed worker again.
    try:
        client.wait_for_workers(2, timeout=GUARD)
    except TimeoutError:
        pytest.fail(f"hung: the killed worker was not started again in {GUARD} seconds")
    assert killed[0][0] not in client.run(os.getpid).values()


@pytest.fixture
def threads_client():
    """Workers as threads of this process, so that a test can replace what
    the tasks run."""
    with LocalCluster(n_workers=2, threads_per_worker=2, processes=False, dashboard_address=":0",
                      silence_logs=logging.CRITICAL) as cluster, Client(cluster) as client:
        yield client


# What failing_batch raises, and for which file: set by a test, read by the
# tasks, which run in this process.
FAILING = {"stem": None, "error": None, "times": 0, "calls": []}
FAILING_LOCK = threading.Lock()
REAL_CONVERT_BATCH = oa2.dask._convert_batch


def failing_batch(jobs, *args):
    """A batch conversion that raises FAILING["error"] the first
    FAILING["times"] times it is handed the file named FAILING["stem"]."""
    if any(Path(job[1]).stem == FAILING["stem"] for job in jobs):
        with FAILING_LOCK:
            FAILING["calls"].append(len(jobs))
            if len(FAILING["calls"]) <= FAILING["times"]:
                raise FAILING["error"]
    return REAL_CONVERT_BATCH(jobs, *args)


CLUSTER_FAILURES = [
    # (case, error, times raised, reason of the file, calls with it: batch + retries, then alone + retries)
    ("raises once", RuntimeError("lost its way"), 1, None, 2),
    ("raises always", RuntimeError("lost its way"), 99, "io-error", 6),
    ("runs out of memory always", MemoryError("no room"), 99, "out-of-memory", 6),
    ("its workers die", KilledWorker("task", SimpleNamespace(address="tcp://127.0.0.1:1"), 3), 99, "damaged", 6),
]


@pytest.mark.parametrize("case, error, times, reason, calls", CLUSTER_FAILURES, ids=[c[0] for c in CLUSTER_FAILURES])
def test_tasks_that_fail_on_the_cluster(threads_client, archive, tmp_path, monkeypatch, case, error, times, reason,
                                        calls):
    seen = []
    monkeypatch.setitem(FAILING, "stem", "doc12")
    monkeypatch.setitem(FAILING, "error", error)
    monkeypatch.setitem(FAILING, "times", times)
    monkeypatch.setitem(FAILING, "calls", seen)
    monkeypatch.setattr(oa2.dask, "_convert_batch", failing_batch)
    report = oa2.dask.convert(threads_client, [archive], out_dir=tmp_path / "out", files_per_task=8, retries=2)
    single = oa2.convert([archive], out_dir=tmp_path / "single")
    assert len(seen) == calls
    failed = {Path(f.input).stem: f for f in report.failures}
    assert report.total == single.total
    if reason is None:
        assert report.outcome() == single.outcome()
        return
    # Only that file fails: the rest of its batch was converted on its own.
    assert failed.keys() - {Path(f.input).stem for f in single.failures} == {"doc12"}
    assert (failed["doc12"].reason, type(error).__name__ in failed["doc12"].detail) == (reason, True), failed["doc12"].detail
    assert report.converted == single.converted - 1
    assert f"{failed['doc12'].input}\t{reason}\t" in (tmp_path / "out" / "failures.tsv").read_text()


def test_a_locked_output_folder_is_refused(client, archive, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    with open(out / ".oa2.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        with pytest.raises(OSError, match="another run is writing into it"):
            oa2.dask.convert(client, [archive], out_dir=out)
    assert sorted(path.name for path in out.iterdir()) == [".oa2.lock"]


def test_a_worker_without_the_plugin_stops_the_run(client, archive, tmp_path):
    with pytest.raises(OSError, match="cannot be loaded"):
        oa2.dask.convert(client, [archive], out_dir=tmp_path / "out", reader=tmp_path / "liboa2reader.so")


def test_bag_of_documents(client, kinds):
    folder, manifest = kinds
    records = oa2.dask.bag_of_documents([folder], formats=("text", "json")).compute()
    assert [Path(r["path"]).name for r in records] == sorted(manifest)
    for record in records:
        name = Path(record["path"]).name
        expect = manifest[name]["expect"]
        assert record["reason"] == (None if expect == "ok" else expect), name
        if expect == "ok":
            document = oa2.open(record["path"])
            assert record["complete"] and record["text"] == document.text and record["json"] == document.json()
            assert record["summary"] == document.summary
        elif record["summary"] is not None:
            assert expect == "damaged" and not record["complete"]


def unnamed(record: dict) -> dict:
    """A record without the names of its file, which differ between a path
    and a URL of it."""
    record = dict(record, path=Path(record["path"]).name)
    if record["summary"] is not None:
        record["summary"] = dict(record["summary"], file=None)
        record["metadata"] = {key: value for key, value in record["metadata"].items() if key != "oa2:file"}
        record["json"] = dict(json.loads(record["json"]), file=None)
    return record


def bytes_bag(folder: Path, pattern: str, blocksize):
    _, blocks, paths = dask.bytes.read_bytes(f"{folder.as_uri()}/{pattern}", blocksize=blocksize, sample=False,
                                             include_path=True)
    return oa2.dask.bag_of_bytes(blocks, paths, formats=FORMATS, files_per_partition=5)


def memory_bag(folder: Path, pattern: str, _blocksize):
    files = sorted(folder.glob(pattern))
    return oa2.dask.bag_of_bytes([dask.delayed(path.read_bytes()) for path in files], [str(p) for p in files],
                                 formats=FORMATS, files_per_partition=5)


FORMATS = ("text", "json")
FROM_ELSEWHERE = [
    # (case, pattern of the files, how the bag is made, block size)
    ("a folder's URL", "*", lambda folder, pattern, _: oa2.dask.bag_of_documents(
        [folder.as_uri()], formats=FORMATS, files_per_partition=5), None),
    ("a pattern URL", "*.oa2", lambda folder, pattern, _: oa2.dask.bag_of_documents(
        [f"{folder.as_uri()}/{pattern}"], formats=FORMATS, files_per_partition=5), None),
    ("read_bytes, a block a file", "*", bytes_bag, None),
    ("read_bytes, files in blocks", "*.oa2", bytes_bag, 1000),
    ("bytes from the client's memory", "*", memory_bag, None),
]


@pytest.mark.parametrize("case, pattern, make, blocksize", FROM_ELSEWHERE, ids=[c[0] for c in FROM_ELSEWHERE])
def test_records_from_urls_and_bytes_as_read_in_process(client, kinds, case, pattern, make, blocksize):
    folder, _ = kinds
    expected = [unnamed(r) for r in oa2.iter_documents(sorted(folder.glob(pattern)), to=FORMATS)]
    records = make(folder, pattern, blocksize).compute()
    assert [unnamed(r) for r in records] == expected
    assert any(r["reason"] == "damaged" and r["text"] for r in records)


def test_a_url_that_names_nothing_is_a_failed_record(client, tmp_path):
    (record,) = oa2.dask.bag_of_documents([(tmp_path / "missing.oa2").as_uri()]).compute()
    assert (record["path"], record["reason"], record["summary"]) == ((tmp_path / "missing.oa2").as_uri(),
                                                                    "io-error", None)


@pytest.fixture
def client_only_folder(kinds):
    """A path to the documents that only this process sees: its own open
    descriptor of their folder, which a worker process does not have."""
    opened = os.open(kinds[0], os.O_RDONLY | os.O_DIRECTORY)
    # A number far above those a worker process has open.
    descriptor = fcntl.fcntl(opened, fcntl.F_DUPFD, 3000)
    os.close(opened)
    try:
        yield f"/proc/self/fd/{descriptor}"
    finally:
        os.close(descriptor)


@pytest.mark.parametrize("run", [
    lambda client, folder, out: oa2.dask.convert(client, [folder], out_dir=out),
    lambda client, folder, out: oa2.dask.bag_of_documents([folder], client=client),
], ids=["convert", "bag_of_documents"])
def test_workers_that_do_not_see_the_paths_are_named_before_the_run(client, client_only_folder, tmp_path, run):
    workers = set(client.scheduler_info()["workers"])
    with pytest.raises(OSError, match=f"does not see {client_only_folder}/.*[.]oa2 as the client does") as caught:
        run(client, client_only_folder, tmp_path / "out")
    assert any(worker in str(caught.value) for worker in workers)
    assert not [path for path in tmp_path.rglob("*") if path.suffix == ".txt"]


def test_to_dataframe_declares_its_columns(client, kinds):
    def never(*_):
        raise AssertionError("read to make the frame")

    frame = oa2.dask.to_dataframe(dask.bag.from_delayed([dask.delayed(never)()]), formats=FORMATS)
    assert frame.dtypes.astype(str).to_dict() == {**oa2.dask.DATAFRAME_COLUMNS, "text": "object", "json": "object"}

    folder, _ = kinds
    records = list(oa2.iter_documents([folder], to=FORMATS))
    rows = oa2.dask.to_dataframe(oa2.dask.bag_of_documents([folder], formats=FORMATS), formats=FORMATS).compute()
    assert list(rows["path"]) == [r["path"] for r in records]
    for (_, row), record in zip(rows.iterrows(), records):
        summary = record["summary"] or {}
        assert (row["reason"], row["text"], row["json"], row["metadata"]) == \
               (record["reason"], record["text"], record["json"], record["metadata"]) or record["reason"] is None
        assert (row["layout"], row["title"]) == (summary.get("layout"), summary.get("summary", {}).get("dc:title"))
        assert (None if pandas.isna(row["size"]) else row["size"]) == summary.get("size")
