# SPDX-License-Identifier: Apache-2.0
"""Measures how fast archives convert: oa2.convert on one machine, and
oa2.dask.convert on local clusters of 1, 2, 4, ... worker processes over
loopback. Prints a Markdown table for docs/dask.md.

    PYTHONPATH=build/python /usr/bin/python3 python/tools/measure_throughput.py \\
        --make-documents build/bin/oa2_python_documents --files 20000

Each row is the median of --repeat runs into a fresh output folder; the
cluster is started before the clock starts and the first run of each
cluster size is not counted, so that what is measured is the conversion,
not the start of the processes.
"""

from __future__ import annotations

import argparse
import logging
import os
import shutil
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

import oa2
import oa2.dask
from distributed import Client, LocalCluster


def archive_bytes(folder: Path) -> int:
    return sum(path.stat().st_size for path in folder.rglob("*") if path.is_file())


def timed(run, scratch: Path, repeat: int) -> tuple[float, oa2.ConvertReport]:
    seconds = []
    report = None
    for attempt in range(repeat + 1):
        out = scratch / f"out-{attempt}"
        start = time.perf_counter()
        report = run(out)
        elapsed = time.perf_counter() - start
        shutil.rmtree(out)
        if attempt > 0:  # the first run warms the caches and the workers
            seconds.append(elapsed)
    return statistics.median(seconds), report


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--make-documents", required=True, help="the built oa2_python_documents")
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--paragraphs", type=int, default=23, help="the most paragraphs of a document")
    parser.add_argument("--workers", default="1,2,4,8", help="cluster sizes, comma-separated")
    parser.add_argument("--threads-per-worker", type=int, default=1)
    parser.add_argument("--to", default="text")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="oa2-throughput-") as scratch_name:
        scratch = Path(scratch_name)
        archive = scratch / "archive"
        subprocess.run([args.make_documents, "archive", str(archive), str(args.files), str(args.paragraphs)],
                       check=True)
        size = archive_bytes(archive)
        files = sum(1 for path in archive.rglob("*") if path.is_file())
        rows = []

        def row(name: str, seconds: float, report: oa2.ConvertReport) -> None:
            rows.append(f"| {name} | {seconds:.2f} | {files / seconds:,.0f} | {size / seconds / 1e6:.1f} | "
                        f"{report.converted} / {report.failed} |")

        for jobs in (1, os.cpu_count()):
            seconds, report = timed(lambda out: oa2.convert([archive], to=args.to, out_dir=out, jobs=jobs), scratch,
                                    args.repeat)
            row(f"oa2.convert, {jobs} thread{'s' if jobs > 1 else ''}", seconds, report)

        for workers in map(int, args.workers.split(",")):
            with LocalCluster(n_workers=workers, threads_per_worker=args.threads_per_worker, processes=True,
                              host="127.0.0.1", dashboard_address=":0", silence_logs=logging.CRITICAL) as cluster, \
                    Client(cluster) as client:
                seconds, report = timed(lambda out: oa2.dask.convert(client, [archive], to=args.to, out_dir=out),
                                        scratch, args.repeat)
            row(f"oa2.dask.convert, {workers} worker{'s' if workers > 1 else ''} x {args.threads_per_worker} "
                f"thread{'s' if args.threads_per_worker > 1 else ''}", seconds, report)

    print(f"{files:,} files, {size / 1e6:.1f} MB, to {args.to}, {os.cpu_count()} cores, "
          f"{args.threads_per_worker} thread(s) per worker; median of {args.repeat} runs\n")
    print("| run | seconds | files/s | MB/s | converted / failed |")
    print("|---|---|---|---|---|")
    print("\n".join(rows))


if __name__ == "__main__":
    main()
