# SPDX-License-Identifier: Apache-2.0
"""The installed package: `cmake --install` into a fresh prefix, then
`import oa2` from there finds the installed plug-in by itself, with no
environment and without the build tree."""

from __future__ import annotations

import os
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

from conftest import BUILD_DIR, SAMPLES

CMAKE = os.environ.get("OA2_TEST_CMAKE", "cmake")


@pytest.fixture(scope="module")
def prefix(tmp_path_factory) -> Path:
    root = tmp_path_factory.mktemp("prefix")
    subprocess.run([CMAKE, "--install", str(BUILD_DIR), "--prefix", str(root)], check=True, capture_output=True)
    return root


def site_folder(prefix: Path) -> Path:
    return prefix / os.environ.get("OA2_TEST_PYTHON_SITE", f"lib/python{sysconfig.get_python_version()}/dist-packages")


def test_installed_package_finds_the_installed_plugin(prefix, tmp_path):
    package = site_folder(prefix) / "oa2"
    assert (package / "__init__.py").is_file() and list(package.glob("_oa2*.so"))
    plugin = prefix / os.environ.get("OA2_TEST_READER_SITE", "lib") / "liboa2reader.so"
    assert plugin.is_file(), "the plug-in is installed into the plug-in folder, beside the compound-file library"
    code = ("import oa2, sys\n"
            "print(oa2.reader_path())\n"
            "print(oa2.open(sys.argv[1]).layout, oa2.open(sys.argv[2]).layout)\n"
            "print(oa2.__file__)\n")
    env = {"PATH": os.environ.get("PATH", ""), "PYTHONPATH": str(site_folder(prefix)), "PYTHONDONTWRITEBYTECODE": "1"}
    result = subprocess.run([sys.executable, "-c", code, str(SAMPLES / "sample.oa2"),
                             str(SAMPLES / "sample-compound.oa2")], env=env, cwd=tmp_path, capture_output=True,
                            text=True)
    assert result.returncode == 0, result.stderr
    reader, layouts, module = result.stdout.splitlines()
    assert Path(reader) == plugin
    assert layouts == "plain compound"
    assert Path(module).is_relative_to(prefix)
