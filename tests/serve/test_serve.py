# SPDX-License-Identifier: Apache-2.0
"""oa2 serve against real clients on the loopback: every endpoint's answer
equals the tool's output, every status it promises, and the limits on
slow, large, many and vanishing clients."""

from __future__ import annotations

import csv
import errno
import gzip
import http.client
import io
import json
import os
import select
import signal
import subprocess
import sys
import threading
import time
import zlib
from pathlib import Path
from urllib.parse import quote
from xml.etree import ElementTree

import pytest

from conftest import (
    GUARD,
    NO_DEADLINE,
    PYTHON_TREE,
    REFUSING_SYSTEM,
    TOOL,
    Server,
    document_folder,
    documents,
    expected_metadata,
    info_of,
    read_answer,
    reason_line,
    request,
    require_curl,
    status_of,
    tool,
)

NAMES = list(documents())
GOOD = [name for name in NAMES if tool("text", name).status == 0]
FAILING = [name for name in NAMES if name not in GOOD]

# Each conversion endpoint: its path, the request's headers, the tool
# command whose output it must equal, and the media type it answers.
CONVERSIONS = [
    ("/tika", {}, "text", "text/plain"),
    ("/tika", {"Accept": "text/plain"}, "text", "text/plain"),
    ("/tika", {"Accept": "text/html, text/plain;q=0.5"}, "html", "text/html"),
    ("/tika/text", {}, "text", "text/plain"),
    ("/tika/html", {}, "html", "text/html"),
    ("/oa2/json", {}, "json", "application/json"),
    ("/oa2/pandoc", {}, "pandoc", "application/json"),
]


def named(name: str) -> dict:
    return {"Content-Disposition": f"attachment; filename={name}"}


# /meta answers CSV unless asked for JSON.
JSON = {"Accept": "application/json"}


def csv_of(body: bytes) -> dict:
    """The metadata of /meta's CSV: "key","value" a line."""
    return {key: value for key, value in csv.reader(io.StringIO(body.decode("utf-8")))}


XHTML = "{http://www.w3.org/1999/xhtml}"


def xhtml_of(text: str | bytes) -> tuple[dict, list[str]]:
    """The head's metadata and the paragraphs of Tika's XHTML, read by
    Python's XML parser (which refuses what is not well-formed)."""
    root = ElementTree.fromstring(text)
    head, body = root
    assert (root.tag, head.tag, body.tag) == (XHTML + "html", XHTML + "head", XHTML + "body")
    meta = {element.get("name"): element.get("content") for element in head if element.tag == XHTML + "meta"}
    paragraphs = ["\n".join([p.text or ""] + [br.tail or "" for br in p]) for p in body]
    return meta, paragraphs


def test_the_documents_cover_every_case():
    assert len(GOOD) >= 10 and {"long-cut.oa2", "notes.txt", "empty.oa2"} <= set(FAILING)


@pytest.mark.parametrize("path,headers,command,media", CONVERSIONS)
@pytest.mark.parametrize("name", GOOD)
def test_conversions_equal_the_tool(server, name, path, headers, command, media):
    status, answered, body = request(server.url + path, documents()[name], headers={**headers, **named(name)})
    assert (status, answered.get_content_type(), body) == (200, media, tool(command, name).out)


@pytest.mark.parametrize("name", GOOD)
def test_metadata_equals_info(server, name):
    meta = expected_metadata(name)
    text = tool("text", name).out.decode("utf-8")
    page = tool("html", name).out.decode("utf-8")
    answers = {}
    for path in ("/meta", "/rmeta", "/rmeta/text", "/rmeta/html", "/rmeta/xml", "/rmeta/ignore"):
        status, headers, body = request(server.url + path, documents()[name], headers={**named(name), **JSON})
        assert (status, headers.get_content_type()) == (200, "application/json"), path
        answers[path] = json.loads(body)
    assert answers["/meta"] == meta
    assert all(value for value in meta.values())
    assert answers["/rmeta/text"] == [{**meta, "X-TIKA:content": text}]
    assert answers["/rmeta"] == answers["/rmeta/html"] == [{**meta, "X-TIKA:content": page}]
    assert answers["/rmeta/ignore"] == [meta]
    [xml] = answers["/rmeta/xml"]
    assert {key: value for key, value in xml.items() if key != "X-TIKA:content"} == meta
    assert xhtml_of(xml["X-TIKA:content"]) == xhtml_of(answers_xhtml(server, name))
    # Without an Accept, and for text/csv, /meta is Tika's CSV.
    for headers in ({}, {"Accept": "text/csv"}, {"Accept": "text/csv;q=0.9, application/json;q=0.5"}):
        status, answered, body = request(server.url + "/meta", documents()[name], headers={**named(name), **headers})
        assert (status, answered.get_content_type(), csv_of(body)) == (200, "text/csv", meta)


def answers_xhtml(server, name: str) -> str:
    status, headers, body = request(server.url + "/tika", documents()[name],
                                    headers={**named(name), "Accept": "text/xml"})
    assert (status, headers.get_content_type()) == (200, "text/xml")
    return body


@pytest.mark.parametrize("accept", ["application/xhtml+xml", "text/xml", "text/plain;q=0.5, text/xml"])
@pytest.mark.parametrize("name", GOOD)
def test_tika_xhtml_is_well_formed_with_the_metadata_and_the_text(server, name, accept):
    status, headers, body = request(server.url + "/tika", documents()[name], headers={**named(name), "Accept": accept})
    assert (status, headers.get_content_type()) == (200, accept.split(", ")[-1])
    assert body.startswith(b'<?xml version="1.0" encoding="UTF-8"?>')
    meta, paragraphs = xhtml_of(body)
    assert meta == expected_metadata(name)
    assert "".join(paragraph + "\n" for paragraph in paragraphs) == tool("text", name).out.decode("utf-8")


def test_metadata_without_a_name_has_no_resource_name(server):
    status, _, body = request(server.url + "/meta", documents()["sample.oa2"], headers=JSON)
    expected = expected_metadata("sample.oa2")
    del expected["resourceName"], expected["oa2:file"]
    assert (status, json.loads(body)) == (200, expected)


@pytest.mark.parametrize("name", GOOD)
def test_metadata_has_the_keys_of_the_python_package(server, name):
    # The one rule, as the package's oa2.metadata_of applies it to the same
    # info object.
    if not PYTHON_TREE or not (Path(PYTHON_TREE) / "oa2").is_dir():
        pytest.skip("the Python package is not built")
    sys.path.insert(0, PYTHON_TREE)
    try:
        import oa2
    except ImportError as error:  # a sanitizer build's module needs its runtime first
        pytest.skip(f"the Python package does not load here: {error}")
    finally:
        sys.path.remove(PYTHON_TREE)
    status, _, body = request(server.url + "/meta", documents()[name], headers={**named(name), **JSON})
    assert (status, json.loads(body)) == (200, oa2.metadata_of(info_of(name), resource_name=name))


@pytest.mark.parametrize(
    "disposition",
    [
        'attachment; filename="見本.oa2"',
        "attachment; filename*=UTF-8''%E8%A6%8B%E6%9C%AC.oa2",
        "attachment; filename=ignored.oa2; filename*=UTF-8''%E8%A6%8B%E6%9C%AC.oa2",
        'inline; filename="../../etc/見本.oa2"',
    ],
)
def test_resource_name_from_content_disposition(server, disposition):
    status, _, body = request(
        server.url + "/meta", documents()["sample.oa2"],
        headers={"Content-Disposition": disposition.encode("utf-8").decode("latin-1"), **JSON}
    )
    assert (status, json.loads(body)["resourceName"]) == (200, "見本.oa2")


@pytest.mark.parametrize("name", NAMES)
def test_detect_gives_the_media_type(server, name):
    # As `oa2 detect NAME` prints it after the layout: "NAME: plain TYPE".
    verdict = tool("detect", name).out.decode("utf-8").rstrip("\n").split(": ", 1)[1]
    media = "application/octet-stream" if verdict.startswith("not OASYS") else verdict.split(" ", 1)[1]
    status, _, body = request(server.url + "/detect/stream", documents()[name], headers=named(name))
    assert (status, body.decode("utf-8")) == (200, media)


@pytest.mark.parametrize("path", sorted({path for path, *_ in CONVERSIONS} | {"/meta", "/rmeta/text"}))
@pytest.mark.parametrize("name", FAILING)
def test_a_document_that_fails_gets_422_with_the_tool_reason(server, name, path):
    status, _, body = request(server.url + path, documents()[name], headers=named(name))
    line = reason_line(name)
    assert status == 422
    if path in ("/meta", "/rmeta/text"):
        # Described through the salvage view, as `oa2 info` does: the same
        # name and reason, the detail says more.
        reason = line.split(": ")[2]
        assert body.decode("utf-8").startswith(f"oa2: {name}: {reason}: ")
    else:
        # The tool's line for text, up to what it adds about its own output.
        assert line.startswith(body.decode("utf-8").rstrip("\n")), (body, line)


@pytest.mark.parametrize("name", FAILING)
def test_salvage_gives_200_only_with_the_salvaged_text(server, name):
    status, headers, body = request(server.url + "/tika?salvage=1", documents()[name], headers=named(name))
    salvaged = tool("text", "--salvage", name)
    if "is partial" in salvaged.err:
        assert (status, body) == (200, salvaged.out)
        assert headers["X-OA2-Damage"] and headers["X-OA2-Damage"] in salvaged.err
    else:
        assert (status, headers["X-OA2-Damage"]) == (422, None)


def test_salvage_of_a_whole_document_changes_nothing(server):
    status, headers, body = request(server.url + "/tika?salvage=1", documents()["long.oa2"])
    assert (status, headers["X-OA2-Damage"], body) == (200, None, tool("text", "long.oa2").out)


def raw(server: Server, data: bytes) -> bytes:
    """The first bytes the server answers to bytes sent as they are."""
    with server.connect() as sock:
        sock.sendall(data)
        return sock.recv(65536)


@pytest.mark.parametrize(
    "method,path,headers,body,status,header",
    [
        ("PUT", "/tika?salvage=maybe", {}, "sample", 400, None),
        ("PUT", "/tika", {"Content-Encoding": "gzip"}, "sample", 400, None),
        ("PUT", "/tika", {"Content-Encoding": "deflate"}, "sample", 415, None),
        ("PUT", "/meta", {"Content-Encoding": "br"}, "sample", 415, None),
        ("PUT", "/tika", {"Content-Encoding": "identity"}, "sample", 200, None),
        ("PUT", "/tika", {"Accept": "application/pdf"}, "sample", 406, None),
        ("GET", "/nowhere", {}, None, 404, None),
        ("PUT", "/tika/xml", {}, "sample", 404, None),
        ("POST", "/meta", {}, "sample", 405, ("Allow", "PUT")),
        ("GET", "/meta", {}, None, 405, ("Allow", "PUT")),
        ("DELETE", "/tika", {}, None, 405, ("Allow", "GET, HEAD, PUT")),
        ("PUT", "/version", {}, "sample", 405, ("Allow", "GET, HEAD")),
    ],
)
def test_statuses(server, method, path, headers, body, status, header):
    data = documents()["sample.oa2"] if body else None
    answered, answer_headers, _ = request(server.url + path, data, method=method, headers=headers)
    assert answered == status
    if header:
        assert answer_headers[header[0]] == header[1]


@pytest.mark.parametrize(
    "data",
    [
        b"NONSENSE\r\n\r\n",
        b"PUT /tika HTTP/1.1\r\nHost: x\r\nContent-Length: many\r\n\r\n",
        b"PUT /tika HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n",
    ],
)
def test_a_malformed_request_gets_400(server, data):
    assert status_of(raw(server, data)) == 400


def test_a_body_past_the_limit_gets_413_before_it_is_sent(deadline_server):
    # The server drops what would come of the body until its read timeout.
    answer = raw(deadline_server, b"PUT /tika HTTP/1.1\r\nHost: x\r\nContent-Length: 1048577\r\n\r\n")
    assert status_of(answer) == 413


def test_a_chunked_body_past_the_limit_gets_413(server):
    # 4 MiB in chunks, 1 MiB allowed: the answer comes once the body has
    # been read, and the connection serves the next request.
    chunk = b"x" * 65536
    with server.connect() as sock:
        sock.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n")
        sock.sendall((b"%x\r\n%s\r\n" % (len(chunk), chunk)) * 64 + b"0\r\n\r\n")
        stream = sock.makefile("rb")
        first = read_answer(stream)
        sock.sendall(b"GET /version HTTP/1.1\r\nHost: x\r\n\r\n")
        second = read_answer(stream)
    assert (first[0], second[0]) == (413, 200)


def test_get_pages(server):
    assert request(server.url + "/version")[2] == subprocess.run([TOOL, "--version"], capture_output=True).stdout
    status, _, greeting = request(server.url + "/tika")
    assert status == 200 and b"PUT" in greeting
    status, headers, page = request(server.url + "/")
    assert status == 200 and headers.get_content_type() == "text/html"
    for path in ("/tika", "/meta", "/rmeta", "/rmeta/text", "/detect/stream", "/version", "/oa2/json", "/oa2/pandoc"):
        assert path.encode() in page


def test_one_log_line_per_request():
    # A server of its own: no other request's line can come between, and
    # the log ends when it stops.
    alone = Server("--threads", "1", "--timeout", NO_DEADLINE)
    try:
        request(alone.url + "/tika", documents()["sample.oa2"])
        line = alone.wait_for_line(" PUT /tika ", "log line of the request")
    finally:
        assert alone.stop() == 0, "".join(alone.lines)
    size = len(documents()["sample.oa2"])
    out = len(tool("text", "sample.oa2").out)
    assert f" PUT /tika 200 in {size} out {out} bytes " in line and line.rstrip().endswith(" ms")
    assert alone.log() == [alone.lines[0], line, "oa2 serve: stopped\n"]


# --- curl -------------------------------------------------------------------


def curl(server: Server, *args: str) -> tuple[int, bytes]:
    """curl's answer: the status and the body."""
    result = subprocess.run(
        [require_curl(), "-sS", "--max-time", str(GUARD), "-o", "-", "-w", "\n%{http_code}", *args],
        cwd=document_folder(),
        capture_output=True,
    )
    assert result.returncode != 28, f"hung: no answer to curl in {GUARD} seconds"
    assert result.returncode == 0, result.stderr
    body, _, code = result.stdout.rpartition(b"\n")
    return int(code), body


@pytest.fixture(scope="module")
def large():
    """A file past the 1 MiB limit, for curl to send."""
    path = document_folder() / "large.bin"
    path.write_bytes(b"\0" * (1536 * 1024))
    return path.name


@pytest.mark.parametrize("name", ["sample.oa2", "long-compound.oa2"])
@pytest.mark.parametrize(
    "args,command",
    [
        (["-T", "{name}", "{url}/tika"], "text"),
        (["-T", "{name}", "-H", "Accept: text/html", "{url}/tika"], "html"),
        (["-X", "PUT", "--data-binary", "@{name}", "-H", "Transfer-Encoding: chunked", "{url}/tika"], "text"),
        (["-T", "{name}", "-H", "Content-Disposition: attachment; filename={name}", "{url}/oa2/json"], "json"),
    ],
)
def test_curl_gets_the_tool_output(server, name, args, command):
    words = [word.format(name=name, url=server.url) for word in args]
    assert curl(server, *words) == (200, tool(command, name).out)


def test_curl_gets_the_metadata(server):
    status, body = curl(server, "-T", "sample.oa2", "-H", "Content-Disposition: attachment; filename=sample.oa2",
                        "-H", "Accept: application/json", server.url + "/meta")
    assert (status, json.loads(body)) == (200, expected_metadata("sample.oa2"))
    # curl's own Accept, */*, gets the CSV.
    status, body = curl(server, "-T", "sample.oa2", "-H", "Content-Disposition: attachment; filename=sample.oa2",
                        server.url + "/meta")
    assert (status, csv_of(body)) == (200, expected_metadata("sample.oa2"))


@pytest.mark.parametrize(
    "args,status",
    [
        (["-T", "{large}", "{url}/tika"], 413),
        (["-T", "{large}", "-H", "Transfer-Encoding: chunked", "{url}/tika"], 413),
        (["-T", "sample.oa2", "-H", "Content-Encoding: gzip", "{url}/tika"], 400),
        (["-T", "sample.oa2", "-H", "Content-Encoding: br", "{url}/tika"], 415),
        (["-T", "long-cut.oa2", "{url}/tika"], 422),
        (["-T", "notes.txt", "{url}/meta"], 422),
        (["-X", "POST", "{url}/tika"], 405),
    ],
)
def test_curl_statuses(server, large, args, status):
    words = [word.format(large=large, url=server.url) for word in args]
    assert curl(server, *words)[0] == status


# --- limits -----------------------------------------------------------------


def held(server: Server, name: str):
    """A socket that has sent a whole request for name's text whose
    conversion the server holds until SIGUSR1."""
    data = documents()[name]
    sock = server.connect()
    sock.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\nX-OA2-Test-Hold: 1\r\nContent-Length: %d\r\n\r\n" % len(data) + data)
    return sock


def test_503_past_the_memory_budget_and_clients_that_vanish():
    # A budget of 1 MiB: three documents whose conversions the server
    # holds, then an upload that never ends and takes the rest, which the
    # server tells; no clock of its own lets go of them. Each takes three
    # times its length: its body, and twice that for its answer.
    size = 3 * len(documents()["sample.oa2"])
    budget = 1 << 20
    upload = (budget - 3 * size) // 3
    busy = Server("--threads", "1", "--max-bytes", "1M", "--max-memory", "1M", "--timeout", NO_DEADLINE)
    holders = []
    try:
        holders = [held(busy, "sample.oa2") for _ in range(3)]
        busy.wait_for_line(f"test: {3 * size} of {budget} bytes held", "three documents held")
        uploader = busy.connect()
        holders.append(uploader)
        uploader.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: %d\r\n\r\n"
                         % upload)
        assert read_answer(uploader.makefile("rb"))[0] == 100
        uploader.sendall(b"\x00" * 100)
        busy.wait_for_line(f"test: {3 * size + 3 * upload} of {budget} bytes held", "the budget taken")
        status, headers, _ = request(busy.url + "/tika", documents()["sample.oa2"])
        assert status == 503 and headers["Retry-After"].isdigit()
        # Asked to wait for 100 Continue, a client is told at once.
        with busy.connect() as sock:
            sock.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n")
            assert read_answer(sock.makefile("rb"))[0] == 503
        # The uploader goes away mid-body: its request ends as one whose
        # client went away (400, not a 408 of a clock), its bytes given back
        # before its line is logged.
        start = len(busy.lines)
        uploader.close()
        busy.wait_for_line(" PUT /tika 400 in 100 ", "log line of the uploader gone", start=start)
        busy.wait_for_line(f"test: {3 * size} of {budget} bytes held", "the upload's bytes back", start=start)
        # Let go, the held conversions are answered, and the budget serves again.
        busy.process.send_signal(signal.SIGUSR1)
        for sock in holders[:3]:
            status, _, body = read_answer(sock.makefile("rb"))
            assert (status, body) == (200, tool("text", "sample.oa2").out)
        assert request(busy.url + "/tika", documents()["sample.oa2"])[0] == 200
    finally:
        for sock in holders:
            sock.close()
        assert busy.stop() == 0, "".join(busy.lines)


def test_64_clients_of_5_kb_documents_wait_for_one_thread_without_a_503():
    # Admission counts bytes, not places: 64 documents wait behind a held
    # conversion on the one thread, within the default budget.
    name = "features-compound.oa2"
    size = 3 * len(documents()[name])
    busy = Server("--threads", "1", "--timeout", NO_DEADLINE)
    holders = []
    try:
        holders = [held(busy, name) for _ in range(64)]
        busy.wait_for_line(f"test: {64 * size} of ", "64 documents held")
        busy.process.send_signal(signal.SIGUSR1)
        answers = [read_answer(sock.makefile("rb")) for sock in holders]
        assert [(status, body) for status, _, body in answers] == [(200, tool("text", name).out)] * 64
    finally:
        for sock in holders:
            sock.close()
        assert busy.stop() == 0, "".join(busy.lines)


@pytest.mark.parametrize(
    "headers,status",
    [
        (b"Content-Length: 1048577", 413),
        (b"Content-Length: 10\r\nContent-Encoding: br", 415),
        (b"Content-Length: 10", 100),
    ],
)
def test_expect_100_continue_is_answered_before_the_body(server, headers, status):
    with server.connect() as sock:
        sock.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n" + headers + b"\r\n\r\n")
        assert read_answer(sock.makefile("rb"))[0] == status


def test_a_client_that_disconnects_mid_upload(server):
    before = len(server.lines)
    with server.connect() as sock:
        sock.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" + documents()["long.oa2"][:1000])
    # Its request is logged as failed, and the server goes on.
    server.wait_for_line(" PUT /tika 400 in 1000 ", "log line of the upload cut short", start=before)
    assert request(server.url + "/tika", documents()["sample.oa2"])[0] == 200


def test_a_client_that_sends_nothing_is_dropped(deadline_server):
    # Each waits for the server to let go of it.
    with deadline_server.connect() as sock:
        assert sock.recv(100) == b""
    with deadline_server.connect() as sock:
        sock.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n")
        assert status_of(sock.recv(1000)) == 408
    assert request(deadline_server.url + "/version")[0] == 200


def test_a_client_that_trickles_meets_the_deadline(deadline_server):
    # A byte each quarter of a second, well within the read timeout, until
    # the server answers: the whole request's deadline (3 s) ends it.
    deadline = time.monotonic() + GUARD
    with deadline_server.connect() as sock:
        sock.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n")
        while not select.select([sock], [], [], 0.25)[0]:
            assert time.monotonic() < deadline, f"hung: no answer in {GUARD} seconds"
            sock.sendall(b"\x00")
        answer = sock.recv(1000)
    assert status_of(answer) == 408


def test_sigterm_finishes_the_request_in_flight():
    stopping = Server("--threads", "2", "--timeout", NO_DEADLINE)
    data = documents()["long.oa2"]
    with stopping.connect() as sock:
        stream = sock.makefile("rb")
        sock.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: %d\r\n\r\n" % len(data))
        # The server answers 100 once it reads the request: it is in flight.
        assert read_answer(stream)[0] == 100
        sock.sendall(data[:1000])
        stopping.process.send_signal(signal.SIGTERM)
        # Stopped listening, it waits for the rest of the body.
        stopping.wait_for_line("oa2 serve: test: stopped listening", "stop after SIGTERM")
        assert stopping.process.poll() is None
        sock.sendall(data[1000:])
        status, _, body = read_answer(stream)
    assert (status, body) == (200, tool("text", "long.oa2").out)
    assert stopping.process.wait(timeout=GUARD) == 0


def test_16_clients_of_200_requests(server):
    # Good, damaged and foreign documents through /tika and /meta, each
    # answer checked; a good document never gets an error status.
    cases = []
    for name in NAMES:
        if name in GOOD:
            cases.append(("/tika", name, 200, tool("text", name).out))
            cases.append(("/meta", name, 200, expected_metadata(name)))
        else:
            # As a single request gets it, which the tests above check.
            cases.append(("/tika", name, 422, request(server.url + "/tika", documents()[name], headers=named(name))[2]))
    failures = []

    def client(number: int):
        connection = http.client.HTTPConnection(server.host, server.port, timeout=GUARD)
        try:
            for i in range(200):
                path, name, status, expected = cases[(number * 7 + i) % len(cases)]
                connection.request("PUT", path, documents()[name], {**named(name), **(JSON if path == "/meta" else {})})
                answer = connection.getresponse()
                body = answer.read()
                got = json.loads(body) if path == "/meta" and answer.status == 200 else body
                if (answer.status, got) != (status, expected):
                    failures.append((path, name, answer.status, body[:200]))
                if answer.getheader("Connection") == "close":
                    connection.close()
        except Exception as error:  # noqa: BLE001 - reported below
            failures.append(("client", number, repr(error)))
        finally:
            connection.close()

    threads = [threading.Thread(target=client, args=(number,)) for number in range(16)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=GUARD)
    assert not any(thread.is_alive() for thread in threads), f"hung: clients still waiting after {GUARD} seconds"
    assert failures == []
    assert request(server.url + "/version")[0] == 200


# --- the command line -------------------------------------------------------


@pytest.mark.parametrize(
    "args",
    [
        ["--listen", "nowhere"],
        ["--listen", "127.0.0.1:65536"],
        ["--listen", "[::1:80"],
        ["--max-bytes", "0"],
        ["--max-bytes", "12X"],
        ["--max-bytes", "5G"],
        ["--threads", "0"],
        ["--timeout", "-1"],
        ["--max-memory", "1M"],
        ["--min-rate", "fast"],
        ["--request-head-timeout", "0"],
        ["--max-per-client", "0"],
        ["a-file.oa2"],
    ],
)
def test_usage_errors(args):
    result = subprocess.run([TOOL, "serve", *args], capture_output=True, timeout=GUARD)
    assert result.returncode == 2 and b"oa2 serve" in result.stderr


def test_an_address_in_use_is_an_io_error(server):
    result = subprocess.run([TOOL, "serve", "--listen", f"127.0.0.1:{server.port}"], capture_output=True,
                            timeout=GUARD)
    assert result.returncode == 3 and b"io-error" in result.stderr


def test_conversion_threads_the_system_refuses():
    """With no conversion thread the server does not start, and says why;
    with fewer than asked for, it says how many it runs with, and serves."""
    if not REFUSING_SYSTEM:
        pytest.skip("no thread-refusing module in this build (the sanitizers' have none)")
    refused = os.strerror(errno.EAGAIN)
    none = subprocess.run([TOOL, "serve", "--listen", "127.0.0.1:0", "--threads", "4"], capture_output=True,
                          text=True, timeout=GUARD,
                          env=dict(os.environ, LD_PRELOAD=REFUSING_SYSTEM, OA2_REFUSE_THREADS="1"))
    assert none.returncode == 3
    assert none.stderr == f"oa2: serve: io-error: cannot start a conversion thread: {refused}\n"
    # Its third thread is refused; it asks for no fourth, and the HTTP front's
    # threads start.
    fewer = Server("--threads", "4", env={"LD_PRELOAD": REFUSING_SYSTEM, "OA2_REFUSE_THREADS": "3-3"}, before=1)
    try:
        assert fewer.lines[0] == f"oa2 serve: running with 2 of 4 threads: {refused}\n"
        assert fewer.lines[1].endswith("/ with 2 threads\n")
        status, _, body = request(fewer.url + "/tika", data=documents()["sample.oa2"])
        assert (status, body) == (200, tool("text", "sample.oa2").out)
    finally:
        assert fewer.stop() == 0, "".join(fewer.lines)


def test_an_address_beyond_the_loopback_is_warned_about():
    # 192.0.2.1 is for documentation, on no interface here: the warning
    # comes, and the bind fails, so nothing is exposed.
    if open("/proc/sys/net/ipv4/ip_nonlocal_bind").read().strip() != "0":
        pytest.skip("this machine binds addresses it does not have")
    result = subprocess.run([TOOL, "serve", "--listen", "192.0.2.1:0"], capture_output=True, timeout=GUARD)
    assert result.returncode == 3
    assert b"no authentication" in result.stderr and b"io-error" in result.stderr


def test_ipv6_loopback():
    try:
        six = Server("--threads", "1", listen="[::1]:0")
    except AssertionError as error:
        pytest.skip(f"no IPv6 loopback here: {error}")
    try:
        assert six.url.startswith("http://[::1]:") and request(six.url + "/version")[0] == 200
    finally:
        assert six.stop() == 0


# --- a Tika server client's requests ------------------------------------------

# What a Tika server client (tika-python's parser, detector and version
# calls, the requests Solr's and Elasticsearch's ingestion scripts make)
# sends for one file NAME, as docs/serve.md lists them: method, path and
# headers (/rmeta/xml for xmlContent=True). Accept-Encoding as Python's
# requests sends it: the answer may come compressed.
TIKA_CLIENT_REQUESTS = [
    ("GET", "/version", {"Accept": "text/plain"}),
    ("PUT", "/detect/stream", {"Accept": "text/plain", "Content-Disposition": "attachment; filename={name}"}),
    ("PUT", "/tika", {"Accept": "text/plain", "Content-Disposition": "attachment; filename={name}"}),
    ("PUT", "/meta", {"Accept": "application/json", "Content-Disposition": "attachment; filename={name}"}),
    ("PUT", "/rmeta/text", {"Accept": "application/json", "Content-Disposition": "attachment; filename={name}"}),
    ("PUT", "/rmeta/xml", {"Accept": "application/json", "Content-Disposition": "attachment; filename={name}"}),
]


def decoded(headers, body: bytes) -> bytes:
    encoding = headers.get("Content-Encoding", "identity")
    if encoding == "gzip":
        return gzip.decompress(body)
    if encoding == "deflate":
        return zlib.decompress(body)
    assert encoding == "identity", encoding
    return body


@pytest.mark.parametrize("name", GOOD)
def test_a_tika_client_gets_text_and_metadata(server, name):
    answers = {}
    for method, path, headers in TIKA_CLIENT_REQUESTS:
        sent = {key: value.format(name=quote(name)) for key, value in headers.items()}
        sent["Accept-Encoding"] = "gzip, deflate"
        data = documents()[name] if method == "PUT" else None
        status, answer_headers, body = request(server.url + path, data, method=method, headers=sent)
        assert status == 200, (path, body)
        answers[path] = decoded(answer_headers, body)
    meta = expected_metadata(name)
    text = tool("text", name).out.decode("utf-8")
    assert meta["Content-Type"].startswith(answers["/detect/stream"].decode())
    assert answers["/tika"].decode("utf-8") == text
    assert json.loads(answers["/meta"]) == meta
    assert json.loads(answers["/rmeta/text"]) == [{**meta, "X-TIKA:content": text}]
    [xml] = json.loads(answers["/rmeta/xml"])
    xml_meta, paragraphs = xhtml_of(xml.pop("X-TIKA:content"))
    assert (xml_meta, xml, "".join(paragraph + "\n" for paragraph in paragraphs)) == (meta, meta, text)


def gzipped(data: bytes, members: int = 1) -> bytes:
    """data gzipped, in that many members one after another."""
    step = -(-len(data) // members)
    return b"".join(gzip.compress(data[at:at + step]) for at in range(0, len(data), step))


def gzip_bomb(size: int) -> bytes:
    """A gzip member of size zero bytes, made a mebibyte at a time."""
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    zeros = bytes(1 << 20)
    return b"".join(packer.compress(zeros) for _ in range(size >> 20)) + packer.flush()


# Bodies sent with Content-Encoding, and what the server makes of them.
SAMPLE = documents()["sample.oa2"]
ENCODED = [
    ("gzip", gzipped(SAMPLE), "gzip", 200),
    ("two members", gzipped(SAMPLE, 2), "gzip", 200),
    ("x-gzip", gzipped(SAMPLE), "x-gzip", 200),
    ("not gzip", SAMPLE, "gzip", 400),
    ("cut short", gzipped(SAMPLE)[:-8], "gzip", 400),
    ("a coding not taken", zlib.compress(SAMPLE), "deflate", 415),
]


@pytest.mark.parametrize("chunked", [False, True])
@pytest.mark.parametrize("data,encoding,status", [case[1:] for case in ENCODED], ids=[case[0] for case in ENCODED])
def test_gzip_bodies_are_inflated(server, data, encoding, status, chunked):
    with server.connect() as sock:
        if chunked:
            sock.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\nContent-Encoding: %s\r\nTransfer-Encoding: chunked\r\n\r\n"
                         % encoding.encode() + b"".join(b"%x\r\n%s\r\n" % (len(data[at:at + 700]), data[at:at + 700])
                                                        for at in range(0, len(data), 700)) + b"0\r\n\r\n")
        else:
            sock.sendall(put_request("/tika", data, b"Content-Encoding: " + encoding.encode()))
        answered, _, body = read_answer(sock.makefile("rb"))
    assert answered == status
    if status == 200:
        assert body == tool("text", "sample.oa2").out


def test_a_gzip_bomb_is_refused_as_it_inflates(server):
    # 1 GiB of zeros in a body of about 1 MiB, with 1 MiB allowed: the 413
    # comes once the inflated bytes pass the limit, long before the body's
    # end, and the connection goes on.
    bomb = gzip_bomb(1 << 30)
    start = len(server.lines)
    with server.connect() as sock:
        sock.sendall(put_request("/tika", bomb, b"Content-Encoding: gzip", b"X-Bomb: 1"))
        stream = sock.makefile("rb")
        assert read_answer(stream)[0] == 413
        sock.sendall(b"GET /version HTTP/1.1\r\nHost: x\r\n\r\n")
        assert read_answer(stream)[0] == 200
    line = server.wait_for_line(" PUT /tika 413 in ", "the bomb's log line", start=start)
    assert int(line.split(" in ")[1].split(" ")[0]) < len(bomb)


def put_request(path: str, data: bytes, *headers: bytes) -> bytes:
    return b"PUT %s HTTP/1.1\r\nHost: x\r\n%sContent-Length: %d\r\n\r\n%s" % (
        path.encode(), b"".join(header + b"\r\n" for header in headers), len(data), data)


def head_names(sock) -> list[str]:
    """The names of the headers of the answer that comes, in order."""
    stream = sock.makefile("rb")
    stream.readline()
    names = []
    while (line := stream.readline()) not in (b"\r\n", b""):
        names.append(line.split(b":")[0].decode("latin-1").lower())
    return names


@pytest.mark.parametrize(
    "sent",
    [
        put_request("/rmeta/text?salvage=1", documents()["long-cut.oa2"]),
        put_request("/rmeta?salvage=1", documents()["long-cut.oa2"]),
        put_request("/tika?salvage=1", documents()["long-cut.oa2"]),
        put_request("/meta", SAMPLE, b"Accept: application/json"),
        put_request("/tika", b"x", b"Accept: application/pdf"),
        b"POST /meta HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n",
        b"GET /version HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
        b"GET /version HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
    ],
)
def test_every_answer_header_comes_once(server, sent):
    with server.connect() as sock:
        sock.sendall(sent)
        names = head_names(sock)
    assert len(names) == len(set(names)) and "content-length" in names, names
