# SPDX-License-Identifier: Apache-2.0
"""tools/spdx on a small tree: the line each kind of file gets and where,
what it leaves alone, --check's list and status, and a second run that
changes nothing.

    python3 spdx_test.py PATH_OF_TOOLS_SPDX
"""

from __future__ import annotations

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOL = ""
LINE = "SPDX-License-Identifier: Apache-2.0"

# path, content before, content after (None: left as it was)
CASES = [
    ("host/A.cpp", "int a;\n", f"// {LINE}\nint a;\n"),
    ("host/A.h", "// What A is.\n#pragma once\n", f"// {LINE}\n// What A is.\n#pragma once\n"),
    ("tests/abi/Layout.c", "int c;\n", f"/* {LINE} */\nint c;\n"),
    ("include/oa2/api.h", "/* The C interface. */\n", f"/* {LINE} */\n/* The C interface. */\n"),
    ("CMakeLists.txt", "project(x)\n", f"# {LINE}\nproject(x)\n"),
    ("cmake/Rules.cmake", "set(a 1)\n", f"# {LINE}\nset(a 1)\n"),
    ("python/oa2/m.py", '"""A module."""\n', f'# {LINE}\n"""A module."""\n'),
    ("Makefile", "all:\n", f"# {LINE}\nall:\n"),
    ("tools/run", "#!/usr/bin/env bash\necho\n", f"#!/usr/bin/env bash\n# {LINE}\necho\n"),
    ("web/api.js", "const a = 1;\n", f"// {LINE}\nconst a = 1;\n"),
    ("web/index.html", "<!DOCTYPE html>\n<html>\n", f"<!DOCTYPE html>\n<!-- {LINE} -->\n<html>\n"),
    ("host/Done.cpp", f"// {LINE}\nint d;\n", None),
    ("tools/done", f"#!/bin/sh\n# {LINE}\n", None),
    # Not sources: data, documents, a script's data file, build trees.
    ("samples/sample.oa2", "\x1b\x01data", None),
    ("docs/x.schema.json", "{}\n", None),
    ("tools/table.txt", "#!not a script folder's script\n", None),
    ("README.md", "# oa2\n", None),
    ("tests/convert/reference/page.html", "<!DOCTYPE html>\n", None),
    ("web/dist/index.html", "<!DOCTYPE html>\n", None),
    ("build/host/B.cpp", "int b;\n", None),
    ("obj-x86_64-linux-gnu/CMakeCache.txt", "", None),
    ("obj-x86_64-linux-gnu/C.cpp", "int c;\n", None),
    (".git/hooks/h.py", "x = 1\n", None),
]


def run(top: Path, *options: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, TOOL, *options, str(top)], capture_output=True, text=True)


class SpdxTest(unittest.TestCase):
    def test_adds_the_line_once_where_it_belongs(self):
        with tempfile.TemporaryDirectory() as folder:
            top = Path(folder)
            for path, before, _ in CASES:
                (top / path).parent.mkdir(parents=True, exist_ok=True)
                (top / path).write_text(before, encoding="utf-8")
            lacking = sorted(path for path, _, after in CASES if after is not None)

            checked = run(top, "--check")
            self.assertEqual(checked.returncode, 1)
            self.assertEqual(sorted(checked.stdout.split()), lacking)
            for path, before, _ in CASES:
                self.assertEqual((top / path).read_text(encoding="utf-8"), before, f"--check changed {path}")

            self.assertEqual(run(top).returncode, 0)
            for path, before, after in CASES:
                expected = before if after is None else after
                self.assertEqual((top / path).read_text(encoding="utf-8"), expected, path)

            again = run(top)
            self.assertEqual((again.returncode, again.stdout), (0, ""))
            self.assertEqual(run(top, "--check").returncode, 0)


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main()
