# SPDX-License-Identifier: Apache-2.0
"""Builds the oa2 package for pip from the CMake tree beside it.

The native module is built by CMake, not by setuptools: in the build folder
$OA2_BUILD_DIR when set (an existing build tree, for one, whose host
libraries the module then keeps using from there), else in build-python/ of
the checkout, configured without tests and with the host libraries linked
into the module. The reader plug-in and the compound-file library are copied
into the package, which finds them beside its own files; $OA2_READER_LIBRARY
still names another plug-in.
"""

from __future__ import annotations

import os
import re
import shutil
import subprocess
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
PLUGINS = ("liboa2reader.so", "liboa2cfb.so")


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(oa2 VERSION ([0-9.]+)", text).group(1)


def build_folder() -> Path:
    given = os.environ.get("OA2_BUILD_DIR")
    return Path(given).resolve() if given else ROOT / "build-python"


def cmake_build(build: Path) -> None:
    """Configures the folder when it holds no build yet, then builds the
    module and what it loads."""
    if not (build / "CMakeCache.txt").exists():
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), *generator, "-DOA2_BUILD_TESTS=OFF",
                        "-DOA2_SHARED_HOST=OFF", "-DOA2_BUILD_PYTHON=ON"], check=True)
    subprocess.run(["cmake", "--build", str(build), "--target", "oa2_python_module"], check=True)


class BuildWithCMake(build_py):
    """The Python files as setuptools copies them, then the native module and
    the plug-ins from the CMake build, and where the package finds them."""

    def run(self) -> None:
        super().run()
        build = build_folder()
        cmake_build(build)
        target = Path(self.build_lib) / "oa2"
        modules = sorted((build / "python" / "oa2").glob("_oa2*.so"))
        if not modules:
            raise RuntimeError(f"{build} holds no built module python/oa2/_oa2*.so")
        for built in modules:
            shutil.copy2(built, target / built.name)
        for name in PLUGINS:
            shutil.copy2(build / "lib" / name, target / name)
        (target / "_location.py").write_text(
            "# Where the reader plug-in lies; written by setup.py.\n"
            f'VERSION = "{project_version()}"\nREADER_PATH = None\nREADER_RELATIVE_PATH = "liboa2reader.so"\n',
            encoding="utf-8")


class NativeDistribution(Distribution):
    """A package with a native module: its wheel is for this platform."""

    def has_ext_modules(self) -> bool:
        return True


# setuptools' own work folders go into the CMake build folder, not the source.
work = build_folder() / "python-setuptools"
work.mkdir(parents=True, exist_ok=True)
setup(
    version=project_version(),
    distclass=NativeDistribution,
    cmdclass={"build_py": BuildWithCMake},
    options={"build": {"build_base": str(work / "build")}, "egg_info": {"egg_base": str(work)}},
)
