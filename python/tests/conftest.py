# SPDX-License-Identifier: Apache-2.0
"""What the Python suites share: the built tool, the documents written by
oa2_python_documents, and helpers to run the tool and read output trees."""

from __future__ import annotations

import atexit
import functools
import json
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

TOOL = os.environ.get("OA2_TEST_TOOL", "")
MAKE_DOCUMENTS = os.environ.get("OA2_TEST_MAKE_DOCUMENTS", "")
SAMPLES = Path(os.environ.get("OA2_TEST_SAMPLES", ""))
BUILD_DIR = Path(os.environ.get("OA2_TEST_BUILD_DIR", ""))

if not (TOOL and MAKE_DOCUMENTS):
    raise pytest.UsageError("run these tests through ctest, which names the tool and the document writer")


def run_tool(*args, cwd=None, check_status=None) -> subprocess.CompletedProcess:
    """Runs the built oa2 tool; its output as bytes."""
    env = {key: value for key, value in os.environ.items() if key != "OA2_READER_LIBRARY"}
    result = subprocess.run([TOOL, *map(str, args)], cwd=cwd, capture_output=True, env=env, stdin=subprocess.DEVNULL)
    if check_status is not None:
        assert result.returncode == check_status, result.stderr.decode()
    return result


def tree(folder: Path) -> dict[str, bytes]:
    """Every file under folder, hidden ones too, by its path relative to it."""
    return {str(path.relative_to(folder)): path.read_bytes() for path in sorted(folder.rglob("*")) if path.is_file()}


@functools.lru_cache(maxsize=None)
def written_kinds() -> tuple[Path, dict]:
    # Written once, when the tests are collected, since their tables come
    # from the manifest.
    root = Path(tempfile.mkdtemp(prefix="oa2-kinds-"))
    atexit.register(shutil.rmtree, root, ignore_errors=True)
    subprocess.run([MAKE_DOCUMENTS, "kinds", str(root)], check=True)
    return root / "documents", json.loads((root / "manifest.json").read_text(encoding="utf-8"))


@pytest.fixture(scope="session")
def kinds() -> tuple[Path, dict]:
    """The folder of one document of each kind, and the manifest of what each
    holds."""
    return written_kinds()


def pytest_generate_tests(metafunc):
    # "sound": each document of the manifest that reads whole; "failing":
    # each that fails, with its reason in the manifest's "expect".
    _, manifest = written_kinds()
    for name, wanted in (("sound", True), ("failing", False)):
        if name in metafunc.fixturenames:
            metafunc.parametrize(name, [file for file, entry in manifest.items()
                                        if (entry["expect"] == "ok") == wanted])


def make_archive(folder: Path, count: int) -> Path:
    subprocess.run([MAKE_DOCUMENTS, "archive", str(folder), str(count)], check=True)
    return folder


def odd_names(folder: Path, kinds_folder: Path) -> Path:
    """A folder whose file names are code page 932 bytes, as an old archive's
    are, not UTF-8: a sound document, a damaged one and one that is no
    document."""
    folder.mkdir(parents=True, exist_ok=True)
    for name, source in ((b"\x93\xfa\x96\x7b.oa2", "letter-plain.oa2"),  # 日本
                         (b"\x8f\x91\x97\xde.oa2", "damaged-at-once.oa2"),  # 書類
                         (b"\x83\x81\x83\x82.txt", "not-oasys.txt")):  # メモ
        shutil.copy(kinds_folder / source, os.path.join(os.fsencode(folder), name))
    return folder
