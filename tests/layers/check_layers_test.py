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
    "cli/Interrupt.h": "",
    "cfb/Format.h": "",
}

# (file, its include line, expected message or None when allowed)
ABOVE = "includes nothing of %s/, which lies above it"
SEALED = "the host side reaches the plug-in and the compound-file library only through include/oa2"
CASES = [
    ("output/Bad.cpp", '#include "convert/Batch.h"',
     'output/Bad.cpp:2: includes "convert/Batch.h" from convert/: output/ includes nothing of convert/'),
    ("host/Bad.h", '#include "output/ByteSink.h"',
     'host/Bad.h:2: includes "output/ByteSink.h" from output/: host/ ' + ABOVE % "output"),
    ("host/Bad.cpp", '#include "convert/Batch.h"', "from convert/: host/ " + ABOVE % "convert"),
    ("cli/Bad.cpp", '#include "support/ByteString.h"', "from support/: " + SEALED),
    ("python/src/Bad.cpp", '#include "translate/OutputTokens.h"', "from translate/: " + SEALED),
    ("host/Bad.cpp", '#include "cfb/Format.h"', "from cfb/: " + SEALED),
    ("cfb/Bad.cpp", '#include "support/ByteString.h"',
     "from support/: cfb/ and support/ are peers and include nothing of each other"),
    ("cfb/Bad.cpp", '#include "host/Host.h"', "from host/: cfb/ " + ABOVE % "host"),
    ("decode/Bad.cpp", '#include "convert/Batch.h"', "from convert/: decode/ " + ABOVE % "convert"),
    ("support/Bad.h", '  #  include "host/Host.h"', "support/Bad.h:2: includes"),
    # Found beside the including file first, then from the root.
    ("output/sub/Bad.cpp", '#include "../../convert/Batch.h"', "from convert/: output/ includes nothing"),
    # A named folder of the tree counts even when the file is not there.
    ("host/Bad.cpp", '#include "output/Missing.h"', "from output/: host/ " + ABOVE % "output"),
    ("convert/Detect.cpp", "#include <thread>",
     "convert/Detect.cpp:2: includes <thread>: the conversion of one document uses no threads"),
    ("convert/Failure.h", "#include <filesystem>", "includes <filesystem>: the conversion of one document"),
    ("convert/Bad.cpp", '#include "serve/Negotiation.h"',
     'convert/Bad.cpp:2: includes "serve/Negotiation.h" from serve/: convert/ ' + ABOVE % "serve"),
    ("output/Bad.h", '#include "serve/Negotiation.h"', "from serve/: output/ " + ABOVE % "serve"),
    ("python/src/Bad.cpp", '#include "serve/Negotiation.h"', "from serve/: only cli/ uses serve/"),
    ("translate/Bad.cpp", '#include "serve/Negotiation.h"', "from serve/: translate/ " + ABOVE % "serve"),
    ("serve/Bad.cpp", '#include "cli/Command.h"', "from cli/: serve/ " + ABOVE % "cli"),
    ("serve/Bad.cpp", '#include "support/ByteString.h"', "from support/: " + SEALED),
    # A relative include is taken from the including file's folder: the
    # compiler finds these beside the file whatever the include path.
    ("host/Bad.cpp", '#include "../cli/Interrupt.h"', 'includes "../cli/Interrupt.h" from cli/: host/ ' + ABOVE % "cli"),
    ("reader/Bad.cpp", '#include "../cfb/Format.h"',
     'includes "../cfb/Format.h" from cfb/: reader/ and cfb/ are peers'),
    ("host/Bad.cpp", '#include "../cli/Missing.h"', "from cli/: host/ " + ABOVE % "cli"),
    ("reader/sub/Bad.cpp", '#include "./../../cfb/Format.h"', "from cfb/: reader/ and cfb/ are peers"),
    # Outside the tree, or in no room: judged as the room the path names.
    ("host/Bad.cpp", '#include "../../cli/Interrupt.h"', "from cli/: host/ " + ABOVE % "cli"),
    ("output/Bad.cpp", '#include "../samples/convert/Batch.h"', "from convert/: output/ " + ABOVE % "convert"),
    ("include/oa2/bad.h", "#include <oa2/host/Host.h>", "from host/: include/oa2/ " + ABOVE % "host"),
    # The order: upwards caught, peers banned both ways.
    ("include/oa2/bad.h", '#include "host/Host.h"', "include/oa2/ " + ABOVE % "host"),
    ("host/Bad.cpp", '#include "inspect/Check.h"', "from inspect/: host/ " + ABOVE % "inspect"),
    ("inspect/Bad.cpp", '#include "output/ByteSink.h"', "from output/: inspect/ " + ABOVE % "output"),
    ("inspect/Bad.cpp", '#include "decode/Header.h"', "from decode/: " + SEALED),
    ("output/Bad.cpp", '#include "python/src/Module.h"', "from python/: output/ " + ABOVE % "python"),
    ("convert/Bad.cpp", '#include "web/Api.h"', "from web/: convert/ " + ABOVE % "web"),
    ("host/Bad.cpp", '#include "tests/builders/PlainDocument.h"', "from tests/: host/ " + ABOVE % "tests"),
    ("cfb/Bad.cpp", '#include "reader/Reader.h"', "from reader/: cfb/ and reader/ are peers"),
    ("cli/Bad.cpp", '#include "python/src/Module.h"', "from python/: cli/ and python/ are peers"),
    ("python/src/Bad.cpp", '#include "cli/Command.h"', "from cli/: python/ and cli/ are peers"),
    ("web/Bad.cpp", '#include "cli/Command.h"', "from cli/: web/ and cli/ are peers"),
    ("cli/Bad.cpp", '#include "web/Api.h"', "from web/: cli/ and web/ are peers"),
    # Allowed.
    ("serve/Good.cpp", '#include "convert/Batch.h"', None),
    ("serve/Good.cpp", '#include "host/Host.h"', None),
    ("cli/Good.cpp", '#include "serve/Negotiation.h"', None),
    ("convert/Batch.cpp", "#include <thread>", None),
    ("convert/Batch.cpp", '#include "output/ByteSink.h"', None),
    ("output/Good.cpp", '#include "host/Host.h"', None),
    ("output/Good.cpp", '#include "inspect/Check.h"', None),
    ("inspect/Good.cpp", '#include "host/Host.h"', None),
    ("cli/Good.cpp", '#include "convert/Batch.h"', None),
    ("python/src/Good.cpp", '#include "convert/Batch.h"', None),
    ("web/Good.cpp", '#include "output/ByteSink.h"', None),
    ("host/Good.cpp", "#include <oa2/records.h>", None),
    ("output/Good.cpp", "#include <oa2/host/Host.h>", None),
    ("cfb/Good.cpp", "#include <oa2/records.h>", None),
    ("reader/Good.cpp", '#include "../include/oa2/records.h"', None),
    ("translate/Good.cpp", '#include "support/ByteString.h"', None),
    ("support/Good.cpp", '#include "../translate/OutputTokens.h"', None),
    ("decode/Good.cpp", '#include "reader/Reader.h"', None),
    ("host/Good.cpp", '#include "Sibling.h"', None),
    ("host/Good.cpp", "#include <string>", None),
    ("serve/Good.cpp", "#include <boost/beast/http.hpp>", None),
    ("python/tests/Good.cpp", '#include "support/ByteString.h"', None),
    ("tests/Good.cpp", '#include "support/ByteString.h"', None),
    ("fuzz/Good.cpp", '#include "cli/Command.h"', None),
    ("tools/Good.cpp", '#include "../host/Host.h"', None),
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
