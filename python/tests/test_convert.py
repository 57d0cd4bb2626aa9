# SPDX-License-Identifier: Apache-2.0
"""oa2.convert against `oa2 convert`: the same output files byte for byte,
the same failures.tsv and the same counts, for every output format and for
arguments of every kind the output paths depend on."""

from __future__ import annotations

import fcntl
import json
import os
import re
import shutil
from pathlib import Path

import pytest

import oa2
from conftest import SAMPLES, make_archive, odd_names, run_tool, tree


@pytest.fixture(scope="module")
def inputs(tmp_path_factory, kinds) -> Path:
    """A folder holding an archive and the documents of each kind."""
    root = tmp_path_factory.mktemp("inputs")
    make_archive(root / "archive", 60)
    shutil.copytree(kinds[0], root / "kinds")
    return root


# Arguments of each kind the output paths depend on: a folder, a relative
# file, a file reached through "..", an absolute file, and the same file
# twice (the second is a clash, which fails).
ARGUMENTS = [
    ("folder", ["archive"]),
    ("relative files", ["kinds/letter-plain.oa2", "kinds/not-oasys.txt"]),
    ("through ..", ["archive/../kinds/styled.oa2"]),
    ("absolute file", ["{root}/kinds/long.oa2"]),
    ("twice", ["kinds/letter-compound.oa2", "kinds/letter-compound.oa2"]),
    ("everything", ["archive", "kinds", "{root}/kinds/letter-plain.oa2"]),
]


def summary_counts(stdout: bytes) -> dict:
    line = stdout.decode().strip().splitlines()[-1]
    found = re.match(r"oa2 convert: (\d+) files?: (\d+) converted, (\d+) skipped, (\d+) failed", line)
    return dict(zip(("total", "converted", "skipped", "failed"), map(int, found.groups())))


def counts(report: oa2.ConvertReport) -> dict:
    return {"total": report.total, "converted": report.converted, "skipped": report.skipped, "failed": report.failed}


@pytest.mark.parametrize("fmt", [fmt.name for fmt in oa2.formats()])
@pytest.mark.parametrize("case, arguments", ARGUMENTS, ids=[case for case, _ in ARGUMENTS])
def test_same_as_the_tool(inputs, fmt, case, arguments, tmp_path, monkeypatch):
    monkeypatch.chdir(inputs)
    args = [argument.format(root=inputs) for argument in arguments]
    tool = run_tool("convert", "--to", fmt, "-j", "3", "-o", tmp_path / "tool", *args, cwd=inputs)
    report = oa2.convert(args, to=fmt, out_dir=tmp_path / "python", jobs=3)
    assert summary_counts(tool.stdout) == counts(report)
    assert tree(tmp_path / "python") == tree(tmp_path / "tool")
    assert report.failures_file == str(tmp_path / "python" / "failures.tsv")
    assert report.ok == (report.failed == 0)
    assert sum(report.failed_by.values()) == report.failed
    assert [failure.input for failure in report.failures] == [
        line.split("\t")[0] for line in (tmp_path / "tool" / "failures.tsv").read_text().splitlines()[1:]]


def test_names_that_are_not_utf8(kinds, tmp_path):
    folder = odd_names(tmp_path / "archive", kinds[0])
    run_tool("convert", "-o", tmp_path / "tool", folder)
    report = oa2.convert([folder], out_dir=tmp_path / "python")
    assert tree(tmp_path / "python") == tree(tmp_path / "tool")
    assert (tmp_path / "python" / "archive" / os.fsdecode(b"\x93\xfa\x96\x7b.oa2.txt")).is_file()
    assert sorted(os.fsencode(Path(f.input).name) for f in report.failures) == [b"\x83\x81\x83\x82.txt",
                                                                               b"\x8f\x91\x97\xde.oa2"]
    # What was walked opens again, and its name reaches the summary as the
    # tool's JSON writes it.
    for failure in report.failures:
        with pytest.raises(oa2.Error):
            oa2.open(failure.input)
    document = oa2.open(folder / os.fsdecode(b"\x93\xfa\x96\x7b.oa2"))
    assert document.name.endswith(os.fsdecode(b"\x93\xfa\x96\x7b.oa2"))
    assert document.summary == json.loads(run_tool("info", "--json", document.name, check_status=0).stdout)
    assert document.summary["file"].endswith("\ufffd\ufffd\ufffd{.oa2")


def test_failures_carry_the_hosts_reasons(inputs, tmp_path, monkeypatch):
    monkeypatch.chdir(inputs)
    seen = []
    report = oa2.convert(["kinds"], out_dir=tmp_path / "out", on_failure=seen.append)
    by_input = {failure.input: failure for failure in report.failures}
    assert {name: failure.reason for name, failure in by_input.items()} == {
        "kinds/damaged-at-once.oa2": "damaged",
        "kinds/damaged-part-way.oa2": "damaged",
        "kinds/empty.oa2": "not-oasys",
        "kinds/half-signature.oa2": "not-oasys",
        "kinds/no-stream-list.oa2": "no-stream-list",
        "kinds/not-oasys.txt": "not-oasys",
    }
    assert sorted(seen, key=lambda f: f.input) == report.failures
    assert by_input["kinds/damaged-part-way.oa2"].partial
    # What oa2.open raises for the same file.
    for failure in report.failures:
        with pytest.raises(type(failure.exception())) as caught:
            oa2.open(failure.input)
        assert caught.value.detail == failure.detail


def test_skip_existing_as_the_tool(inputs, tmp_path, monkeypatch):
    monkeypatch.chdir(inputs)
    run_tool("convert", "-o", tmp_path / "tool", "kinds", cwd=inputs)
    oa2.convert("kinds", out_dir=tmp_path / "python")
    again_tool = run_tool("convert", "--skip-existing", "-o", tmp_path / "tool", "kinds", cwd=inputs)
    again = oa2.convert("kinds", out_dir=tmp_path / "python", skip_existing=True)
    assert summary_counts(again_tool.stdout) == counts(again)
    assert again.skipped > 0 and again.converted == 0


def test_progress_reaches_the_total(inputs, tmp_path):
    calls = []
    report = oa2.convert([inputs / "archive"], out_dir=tmp_path / "out", on_progress=lambda *pair: calls.append(pair))
    assert calls[-1] == (report.total, report.total)
    assert report.bytes > 0 and str(report).startswith(f"{report.total} files: ")


def test_callback_errors_stop_the_run(inputs, tmp_path):
    def fail(_failure):
        raise ValueError("stop here")

    with pytest.raises(ValueError, match="stop here"):
        oa2.convert([inputs / "kinds"], out_dir=tmp_path / "out", on_failure=fail)
    hidden = [path for path in (tmp_path / "out").rglob(".*") if ".oa2-" in path.name]
    assert hidden == []


@pytest.mark.parametrize("call, error", [
    (lambda tmp: oa2.convert([SAMPLES], out_dir=tmp / "file"), OSError),
    (lambda tmp: oa2.convert([SAMPLES], out_dir=tmp / "out", reader=tmp / "none.so"), OSError),
    (lambda tmp: oa2.convert([SAMPLES], out_dir=tmp / "out", to="docx"), NotImplementedError),
    (lambda tmp: oa2.convert([SAMPLES], out_dir=tmp / "out", jobs=0), ValueError),
])
def test_runs_that_cannot_begin(call, error, tmp_path):
    (tmp_path / "file").write_text("in the way")
    with pytest.raises(error):
        call(tmp_path)


def test_output_folder_inside_the_input_is_never_read(inputs, tmp_path):
    archive = tmp_path / "archive"
    shutil.copytree(inputs / "kinds", archive)
    first = oa2.convert([archive], out_dir=archive / "out")
    second = oa2.convert([archive], out_dir=archive / "out")
    assert first.total == second.total == len([p for p in (inputs / "kinds").iterdir()])
    assert os.path.exists(archive / "out" / "archive" / "letter-plain.oa2.txt")


def test_a_locked_output_folder_is_refused(tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    with open(out / ".oa2.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        with pytest.raises(OSError, match="another run is writing into it"):
            oa2.convert([SAMPLES], out_dir=out)
    assert sorted(path.name for path in out.iterdir()) == [".oa2.lock"]


def test_a_rerun_removes_and_counts_the_leftovers_of_a_killed_run(tmp_path):
    out = tmp_path / "out"
    (out / "deep").mkdir(parents=True)
    for name in (".a.oa2.txt.oa2-abc123", "deep/.b.oa2.txt.oa2-XYZ789"):
        (out / name).write_text("half")
    report = oa2.convert([SAMPLES / "sample.oa2"], out_dir=out)
    assert report.leftovers_removed == 2
    assert not [path for path in out.rglob(".*.oa2-*")]
    assert "; removed 2 hidden files of an earlier run" in str(report)
