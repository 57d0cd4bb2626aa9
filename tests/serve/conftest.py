# SPDX-License-Identifier: Apache-2.0
"""What the server suites share: the built tool started as `oa2 serve` on an
ephemeral loopback port, the documents they send (the samples, damaged cuts
of them and foreign bytes), and the tool's own answer for each, which the
server's must equal."""

from __future__ import annotations

import functools
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import urllib.error
import urllib.request
from pathlib import Path

import pytest

TOOL = os.environ.get("OA2_TEST_TOOL", "")
SAMPLES = Path(os.environ.get("OA2_TEST_SAMPLES", ""))
PYTHON_TREE = os.environ.get("OA2_TEST_PYTHON_TREE", "")
# The module that refuses threads when preloaded (tests/cli/RefusingSystem.cpp);
# empty in the sanitizers' builds, whose run-times must come first.
REFUSING_SYSTEM = os.environ.get("OA2_TEST_REFUSING_SYSTEM", "")
REQUIRE_ALL = os.environ.get("OA2_TEST_REQUIRE_ALL", "") not in ("", "0", "OFF", "FALSE")

if not TOOL:
    raise pytest.UsageError("run these tests through ctest, which names the tool")

# Every wait on the server is bounded by this many seconds.
WAIT = 30


def require_curl() -> str:
    curl = shutil.which("curl")
    if curl:
        return curl
    message = "no curl: install Debian's curl"
    if REQUIRE_ALL:
        pytest.fail(message)
    pytest.skip(message)


class Server:
    """One `oa2 serve` process; its log lines are kept as they come. env adds
    to its environment; before is the number of lines it writes before the
    start-up line."""

    def __init__(self, *options: str, listen: str = "127.0.0.1:0", env: dict | None = None, before: int = 0):
        self.process = subprocess.Popen(
            [TOOL, "serve", "--listen", listen, *options],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            text=True,
            env=dict(os.environ, **(env or {})),
        )
        self.lines: list[str] = [self.process.stderr.readline() for _ in range(before)]
        first = self.process.stderr.readline()
        self.lines.append(first)
        found = re.search(r"listening on http://(\S+):(\d+)/", first)
        if not found:
            self.process.kill()
            raise AssertionError(f"no start-up line: {first!r} {self.process.stderr.read()!r}")
        self.host = found.group(1).strip("[]")
        self.port = int(found.group(2))
        self.url = f"http://{found.group(1)}:{self.port}"
        self._reader = threading.Thread(target=self._read_log, daemon=True)
        self._reader.start()

    def _read_log(self):
        for line in self.process.stderr:
            self.lines.append(line)

    def stop(self) -> int:
        """SIGTERM, then the exit status."""
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise
        self._reader.join(timeout=WAIT)
        return status

    def connect(self) -> socket.socket:
        sock = socket.create_connection((self.host, self.port), timeout=WAIT)
        return sock


def request(url: str, data: bytes | None = None, method: str | None = None, headers: dict | None = None):
    """(status, headers, body) of one request through urllib."""
    req = urllib.request.Request(url, data=data, method=method or ("PUT" if data is not None else "GET"))
    for key, value in (headers or {}).items():
        req.add_header(key, value)
    try:
        with urllib.request.urlopen(req, timeout=WAIT) as answer:
            return answer.status, answer.headers, answer.read()
    except urllib.error.HTTPError as error:
        with error:
            return error.code, error.headers, error.read()


@pytest.fixture(scope="module")
def server():
    """A server with 4 threads (4 + its queue of 16 >= 16 clients), 1 MiB
    documents and a 3-second deadline; it must stop cleanly on SIGTERM,
    which under the sanitizers means without a leak."""
    running = Server("--threads", "4", "--max-bytes", "1M", "--timeout", "3")
    yield running
    status = running.stop()
    assert status == 0, "".join(running.lines)


def _cut(data: bytes, size: int) -> bytes:
    return data[:size]


@functools.lru_cache(maxsize=None)
def documents() -> dict[str, bytes]:
    """Every test document by its file name: the samples, damaged cuts of
    them, and foreign bytes."""
    found = {path.name: path.read_bytes() for path in sorted(SAMPLES.glob("*.oa2"))}
    found["long-cut.oa2"] = _cut(found["long.oa2"], 3000)  # damaged in its text: salvage gives the start
    found["sample-head.oa2"] = _cut(found["sample.oa2"], 100)  # damaged in its header
    found["long-compound-cut.oa2"] = _cut(found["long-compound.oa2"], 4000)  # the storage is lost
    found["notes.txt"] = "これは文書ではありません\n".encode("utf-8") * 20
    found["empty.oa2"] = b""
    return found


@functools.lru_cache(maxsize=None)
def document_folder() -> Path:
    folder = Path(tempfile.mkdtemp(prefix="oa2-serve-"))
    for name, data in documents().items():
        (folder / name).write_bytes(data)
    return folder


class ToolAnswer:
    def __init__(self, result: subprocess.CompletedProcess):
        self.status = result.returncode
        self.out = result.stdout
        self.err = result.stderr.decode("utf-8")


@functools.lru_cache(maxsize=None)
def tool(*args: str) -> ToolAnswer:
    """The tool run on the documents' folder, so that it names each document
    by its file name."""
    return ToolAnswer(
        subprocess.run([TOOL, *args], cwd=document_folder(), capture_output=True, stdin=subprocess.DEVNULL)
    )


def flatten(value, prefix: str, out: dict):
    """The metadata rule of docs/python.md: nested keys joined with ':',
    array items numbered from 1, numbers and booleans as JSON writes them,
    null and "" left out."""
    if isinstance(value, dict):
        for key, item in value.items():
            flatten(item, f"{prefix}:{key}", out)
    elif isinstance(value, list):
        for place, item in enumerate(value, 1):
            flatten(item, f"{prefix}:{place}", out)
    elif value is None or value == "":
        pass
    elif isinstance(value, bool):
        out[prefix] = "true" if value else "false"
    elif isinstance(value, float) and value.is_integer():
        out[prefix] = str(int(value))
    else:
        out[prefix] = str(value)


def info_of(name: str) -> dict:
    return json.loads(tool("info", "--json", name).out)


def expected_metadata(name: str) -> dict:
    """What /meta gives for a whole document, from `oa2 info --json`."""
    info = info_of(name)
    out = {"Content-Type": info["mimeType"], "resourceName": name}
    title = info["summary"].get("dc:title")
    if title:
        out["dc:title"] = title
    flatten(info, "oa2", out)
    return out


def reason_line(name: str, command: str = "text") -> str:
    """The tool's line on standard error for a document that fails."""
    answer = tool(command, name)
    assert answer.status == 1, answer.err
    return answer.err.splitlines()[0] + "\n"
