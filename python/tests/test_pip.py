# SPDX-License-Identifier: Apache-2.0
"""`pip install ./python --no-build-isolation` in a virtual environment made
with `python3 -m venv --system-site-packages`, as a user would, with no
network: the package is installed with its dist-info and reads the samples
through the plug-in copied into it. setup.py builds in this test's build tree
(OA2_BUILD_DIR), where the module is already built."""

from __future__ import annotations

import importlib.util
import os
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import BUILD_DIR, SAMPLES

SOURCE = SAMPLES.parent
EXPECTED_TEXT = (SOURCE / "tests" / "cli" / "sample.txt").read_text(encoding="utf-8")


def version_in_cmake() -> str:
    for line in (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8").splitlines():
        if line.startswith("project(oa2 VERSION "):
            return line.split()[2]
    raise AssertionError("no project version in CMakeLists.txt")


@pytest.fixture(scope="module")
def venv(tmp_path_factory) -> Path:
    for module in ("ensurepip", "pip", "setuptools", "wheel"):
        if importlib.util.find_spec(module) is None:
            pytest.skip(f"{sys.executable} lacks {module} (python3-venv, python3-pip, python3-setuptools, "
                        "python3-wheel)")
    root = tmp_path_factory.mktemp("venv")
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(root)], check=True,
                   capture_output=True)
    env = {**os.environ, "OA2_BUILD_DIR": str(BUILD_DIR), "PIP_NO_INDEX": "1", "PIP_DISABLE_PIP_VERSION_CHECK": "1"}
    env.pop("PYTHONPATH", None)
    result = subprocess.run([str(root / "bin" / "pip"), "install", "--no-build-isolation", str(SOURCE / "python")],
                            env=env, capture_output=True, text=True, cwd=root)
    assert result.returncode == 0, result.stdout + result.stderr
    return root


def test_pip_installs_the_package_with_its_metadata_and_plugins(venv, tmp_path):
    code = ("import importlib.metadata, oa2, sys\n"
            "print(importlib.metadata.version('oa2'))\n"
            "print(oa2.__file__)\n"
            "print(oa2.reader_path())\n"
            "for sample in sys.argv[1:]:\n"
            "    sys.stdout.write(oa2.open(sample).text)\n")
    env = {"PATH": os.environ.get("PATH", ""), "PYTHONDONTWRITEBYTECODE": "1"}
    samples = [str(SAMPLES / "sample.oa2"), str(SAMPLES / "sample-compound.oa2")]
    result = subprocess.run([str(venv / "bin" / "python"), "-c", code, *samples], env=env, cwd=tmp_path,
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    version, module, reader, text = result.stdout.split("\n", 3)
    assert version == version_in_cmake()
    # The venv's own copy, not the build tree's or a system one.
    assert Path(module).is_relative_to(venv) and Path(reader).is_relative_to(venv)
    assert (Path(reader).parent / "liboa2cfb.so").is_file()
    assert text == EXPECTED_TEXT * 2
