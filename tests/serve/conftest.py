# SPDX-License-Identifier: Apache-2.0
"""What the server suites share: the built tool started as `oa2 serve` on an
ephemeral loopback port, its log and the events it tells under test, the
documents they send (the samples, damaged cuts of them and foreign bytes),
and the tool's own answer for each, which the server's must equal."""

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
import time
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

# Every wait on the server is bounded by this many seconds, only so that a
# server that hangs fails its test instead of holding the suite: each wait
# is for an event that comes, and one that reaches the guard is a hang.
GUARD = 300
# The longest --timeout: under test (OA2_SERVE_TESTING) every wait of the
# server's on a client lasts that long, so that no clock of the server's
# lets go of a client that a test holds still.
NO_DEADLINE = "86400"
# What the server writes under test alone, besides its log.
EVENT = "oa2 serve: test: "


def require_curl() -> str:
    curl = shutil.which("curl")
    if curl:
        return curl
    message = "no curl: install Debian's curl"
    if REQUIRE_ALL:
        pytest.fail(message)
    pytest.skip(message)


class Server:
    """One `oa2 serve` process; its log lines are kept as they come. Under
    test (testing, the default) it also tells the events a test waits for:
    the connections taken, the bytes held, each answer's writes, that it
    stopped listening. env adds to its environment; before is the number
    of lines it writes before the start-up line; preexec runs in the child
    before the server starts (to lower its limits)."""

    def __init__(self, *options: str, listen: str = "127.0.0.1:0", testing: bool = True,
                 env: dict | None = None, before: int = 0, preexec=None):
        environment = {key: value for key, value in os.environ.items() if key != "OA2_SERVE_TESTING"}
        if testing:
            environment["OA2_SERVE_TESTING"] = "1"
        environment.update(env or {})
        self.process = subprocess.Popen(
            [TOOL, "serve", "--listen", listen, *options],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            text=True,
            env=environment,
            preexec_fn=preexec,
        )
        self.lines: list[str] = [self.process.stderr.readline() for _ in range(before)]
        self._changed = threading.Condition()
        self._ended = False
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
            with self._changed:
                self.lines.append(line)
                self._changed.notify_all()
        with self._changed:
            self._ended = True
            self._changed.notify_all()

    def wait_for_line(self, text: str, what: str, start: int = 0, count: int = 1) -> str:
        """Waits until count lines from start on hold text; the last of them."""
        deadline = time.monotonic() + GUARD
        with self._changed:
            while len(found := [line for line in self.lines[start:] if text in line]) < count:
                if self._ended:
                    raise AssertionError(f"the server ended before {what}: {''.join(self.lines)}")
                if not self._changed.wait(timeout=max(0.0, deadline - time.monotonic())):
                    raise AssertionError(f"hung: no {what} in {GUARD} seconds: {''.join(self.lines[start:])}")
            return found[count - 1]

    def log(self) -> list[str]:
        """The log lines so far, without the events told under test."""
        with self._changed:
            return [line for line in self.lines if not line.startswith(EVENT)]

    def stop(self) -> int:
        """SIGTERM, then the exit status."""
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=GUARD)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise AssertionError(f"hung: the server did not stop in {GUARD} seconds after SIGTERM") from None
        self._reader.join(timeout=GUARD)
        return status

    def connect(self, source: str | None = None) -> socket.socket:
        """A connection, from the loopback address source when given."""
        return socket.create_connection((self.host, self.port), timeout=GUARD,
                                        source_address=(source, 0) if source else None)

    def events(self, text: str) -> list[str]:
        """The events told so far that hold text."""
        with self._changed:
            return [line for line in self.lines if line.startswith(EVENT) and text in line]


def read_answer(stream) -> tuple[int, dict, bytes]:
    """One answer read from a socket's file: status, headers, body."""
    status = status_of(stream.readline())
    headers = {}
    while (line := stream.readline()) not in (b"\r\n", b""):
        key, _, value = line.decode("latin-1").partition(":")
        headers[key.strip().lower()] = value.strip()
    return status, headers, stream.read(int(headers.get("content-length", "0")))


def status_of(answer: bytes) -> int:
    return int(answer.split(b" ", 2)[1])


def request(url: str, data: bytes | None = None, method: str | None = None, headers: dict | None = None):
    """(status, headers, body) of one request through urllib."""
    req = urllib.request.Request(url, data=data, method=method or ("PUT" if data is not None else "GET"))
    for key, value in (headers or {}).items():
        req.add_header(key, value)
    try:
        with urllib.request.urlopen(req, timeout=GUARD) as answer:
            return answer.status, answer.headers, answer.read()
    except urllib.error.HTTPError as error:
        with error:
            return error.code, error.headers, error.read()


@pytest.fixture(scope="module")
def server():
    """A server under test with 4 threads, 1 MiB documents and no deadline
    that a test could meet; it
    must stop cleanly on SIGTERM, which under the sanitizers means without a
    leak."""
    running = Server("--threads", "4", "--max-bytes", "1M", "--timeout", NO_DEADLINE)
    yield running
    status = running.stop()
    assert status == 0, "".join(running.lines)


@pytest.fixture(scope="module")
def deadline_server():
    """The same with a 3-second deadline and its own clocks, as it runs
    outside the tests, for the tests of what those clocks end: each waits
    until the server lets go of the client."""
    running = Server("--threads", "4", "--max-bytes", "1M", "--timeout", "3", testing=False)
    yield running
    status = running.stop()
    assert status == 0, "".join(running.lines)


def _is_a_hang(error: BaseException) -> bool:
    if isinstance(error, urllib.error.URLError) and isinstance(error.reason, TimeoutError):
        return True
    return isinstance(error, (TimeoutError, subprocess.TimeoutExpired))


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A socket, request or process wait that ran out of its guard is a
    hang, and the failure says so first."""
    outcome = yield
    report = outcome.get_result()
    if report.failed and call.excinfo is not None and _is_a_hang(call.excinfo.value):
        report.longrepr = f"hung: a wait ran past its {GUARD}-second guard\n{report.longrepr}"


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
