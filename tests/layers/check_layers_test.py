#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Runs check_layers.py on small trees, each with one include to judge."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

# Files every tree has, so that includes of them resolve.
BASE = {
    "include/oa2/records.h": "",
    "host/Host.h": "",
    "output/ByteSink.h": "",
    "convert/Batch.h": "",
    "support/ByteString.h": "",
    "translate/OutputTokens.h": "",
    "cli/Command.h": "",
    "serve/Negotiation.h": "",
}

# (file, its include line, expected message or None when allowed)
CASES = [
    ("output/Bad.cpp", '#include "convert/Batch.h"',
     'output/Bad.cpp:2: includes "convert/Batch.h" from convert/: output/ includes nothing of convert/'),
    ("host/Bad.h", '#include "output/ByteSink.h"',
     'host/Bad.h:2: includes "output/ByteSink.h" from output/: host/ is the plug-in host alone'),
    ("host/Bad.cpp", '#include "convert/Batch.h"', "from convert/: host/ is the plug-in host alone"),
    ("cli/Bad.cpp", '#include "support/ByteString.h"',
     "from support/: the host side and the compound-file library reach the plug-in only through include/oa2"),
    ("python/src/Bad.cpp", '#include "translate/OutputTokens.h"', "from translate/: the host side"),
    ("cfb/Bad.cpp", '#include "support/ByteString.h"', "from support/: the host side"),
    ("cfb/Bad.cpp", '#include "host/Host.h"', "from host/: the plug-in and the compound-file library"),
    ("decode/Bad.cpp", '#include "convert/Batch.h"', "from convert/: the plug-in and the compound-file library"),
    ("support/Bad.h", '  #  include "host/Host.h"', "support/Bad.h:2: includes"),
    # Found beside the including file first, then from the root.
    ("output/sub/Bad.cpp", '#include "../../convert/Batch.h"', "from convert/: output/ includes nothing"),
    # A named folder of the tree counts even when the file is not there.
    ("host/Bad.cpp", '#include "output/Missing.h"', "from output/: host/ is the plug-in host alone"),
    ("convert/Detect.cpp", "#include <thread>",
     "convert/Detect.cpp:2: includes <thread>: the conversion of one document uses no threads"),
    ("convert/Failure.h", "#include <filesystem>", "includes <filesystem>: the conversion of one document"),
    ("convert/Bad.cpp", '#include "serve/Negotiation.h"',
     'convert/Bad.cpp:2: includes "serve/Negotiation.h" from serve/: only cli/ uses serve/'),
    ("output/Bad.h", '#include "serve/Negotiation.h"', "from serve/: only cli/ uses serve/"),
    ("python/src/Bad.cpp", '#include "serve/Negotiation.h"', "from serve/: only cli/ uses serve/"),
    ("translate/Bad.cpp", '#include "serve/Negotiation.h"',
     "from serve/: the plug-in and the compound-file library include nothing of the host side"),
    ("serve/Bad.cpp", '#include "cli/Command.h"', "from cli/: serve/ uses convert/, output/ and host/, not the"),
    ("serve/Bad.cpp", '#include "support/ByteString.h"', "from support/: the host side"),
    # Allowed.
    ("serve/Good.cpp", '#include "convert/Batch.h"', None),
    ("serve/Good.cpp", '#include "host/Host.h"', None),
    ("cli/Good.cpp", '#include "serve/Negotiation.h"', None),
    ("convert/Batch.cpp", "#include <thread>", None),
    ("convert/Batch.cpp", '#include "output/ByteSink.h"', None),
    ("output/Good.cpp", '#include "host/Host.h"', None),
    ("cli/Good.cpp", '#include "convert/Batch.h"', None),
    ("host/Good.cpp", "#include <oa2/records.h>", None),
    ("cfb/Good.cpp", "#include <oa2/records.h>", None),
    ("translate/Good.cpp", '#include "support/ByteString.h"', None),
    ("host/Good.cpp", "#include <string>", None),
    ("python/tests/Good.cpp", '#include "support/ByteString.h"', None),
    ("tests/Good.cpp", '#include "support/ByteString.h"', None),
    ("host/Good.cpp", '// #include "output/ByteSink.h"', None),
]


def run_checker(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in {**BASE, **files}.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckLayersTest(unittest.TestCase):
    def test_each_include(self):
        for name, line, expected in CASES:
            with self.subTest(file=name, line=line):
                code, output = run_checker({name: "// first line\n" + line + "\n"})
                if expected is None:
                    self.assertEqual((code, output), (0, ""))
                else:
                    self.assertEqual(code, 1)
                    self.assertIn(expected, output)
                    self.assertEqual(len(output.splitlines()), 1, output)

    def test_every_broken_line_is_named(self):
        code, output = run_checker({
            "output/A.cpp": '#include "convert/Batch.h"\n#include "host/Host.h"\n#include "convert/Batch.h"\n',
            "host/B.cpp": '#include "output/ByteSink.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertEqual([line.split(": ")[0] for line in output.splitlines()],
                         ["host/B.cpp:1", "output/A.cpp:1", "output/A.cpp:3"])


if __name__ == "__main__":
    unittest.main()
