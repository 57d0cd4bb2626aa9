# SPDX-License-Identifier: Apache-2.0
"""oa2 serve's HTTP front over raw sockets: the framing it refuses, requests
pipelined on one connection, clients that dribble their heads or bodies
beside a client that is served, the caps on connections, TCP_NODELAY and
the one write of an answer, and accept() failing for want of files."""

from __future__ import annotations

import resource
import select
import time

import pytest

from conftest import GUARD, NO_DEADLINE, Server, documents, read_answer, request, tool


def put(path: str, data: bytes, *headers: bytes) -> bytes:
    return b"PUT %s HTTP/1.1\r\nHost: x\r\n%sContent-Length: %d\r\n\r\n%s" % (
        path.encode(), b"".join(header + b"\r\n" for header in headers), len(data), data)


def closed(sock) -> bool:
    """The server has closed the connection (after what was read)."""
    return sock.recv(1) == b""


# Each request refused for its framing (RFC 9112): the bytes sent and the
# status; the connection is then closed.
HEAD = b"PUT /tika HTTP/1.1\r\nHost: x\r\n"
FRAMING = [
    ("length and chunked", HEAD + b"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400),
    ("two lengths", HEAD + b"Content-Length: 5\r\nContent-Length: 6\r\n\r\nabcdef", 400),
    ("the same length twice", HEAD + b"Content-Length: 5\r\nContent-Length: 5\r\n\r\nabcde", 400),
    ("a length with a sign", HEAD + b"Content-Length: +5\r\n\r\nabcde", 400),
    ("a length list", HEAD + b"Content-Length: 5, 5\r\n\r\nabcde", 400),
    ("a negative length", HEAD + b"Content-Length: -1\r\n\r\n", 400),
    ("an unknown coding", HEAD + b"Transfer-Encoding: xchunked\r\n\r\n0\r\n\r\n", 501),
    ("gzip then chunked", HEAD + b"Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501),
    ("chunked in HTTP/1.0", b"PUT /tika HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400),
    ("a NUL in a value", HEAD + b"X-Name: a\x00b\r\nContent-Length: 0\r\n\r\n", 400),
    ("a bare CR in a value", HEAD + b"X-Name: a\rb\r\nContent-Length: 0\r\n\r\n", 400),
    ("a folded header", HEAD + b"X-Name: a\r\n b\r\nContent-Length: 0\r\n\r\n", 400),
    ("a line without a colon", HEAD + b"X-Name a\r\nContent-Length: 0\r\n\r\n", 400),
    ("space before the colon", HEAD + b"Content-Length : 0\r\n\r\n", 400),
    ("HTTP/1.1 without Host", b"GET /version HTTP/1.1\r\n\r\n", 400),
    ("two Hosts", b"GET /version HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400),
    ("bare line feeds", b"GET /version HTTP/1.1\nHost: x\n\n", 400),
    ("HTTP/2.0", b"GET /version HTTP/2.0\r\nHost: x\r\n\r\n", 505),
    ("a malformed chunk size", HEAD + b"Transfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n", 400),
]


@pytest.mark.parametrize("data,status", [case[1:] for case in FRAMING], ids=[case[0] for case in FRAMING])
def test_framing_that_readers_could_take_apart_is_refused_and_closed(server, data, status):
    with server.connect() as sock:
        sock.sendall(data)
        stream = sock.makefile("rb")
        assert read_answer(stream)[0] == status
        assert closed(sock)


def test_a_put_without_a_length_has_an_empty_body_answered_at_once(server):
    # curl -X PUT: neither Content-Length nor Transfer-Encoding. The empty
    # document gets its 422 without the server waiting for more, and the
    # connection serves the next request.
    with server.connect() as sock:
        sock.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\n\r\n")
        stream = sock.makefile("rb")
        status, _, body = read_answer(stream)
        assert (status, body) == (422, b"oa2: -: not-oasys: an empty file\n")
        sock.sendall(b"GET /version HTTP/1.1\r\nHost: x\r\n\r\n")
        assert read_answer(stream)[0] == 200


def test_a_chunk_past_the_limit_gets_413_before_its_bytes(server):
    # 1 MiB allowed: the head of a chunk of 1 MiB + 1 is enough.
    with server.connect() as sock:
        sock.sendall(HEAD + b"Transfer-Encoding: chunked\r\n\r\n100001\r\n")
        assert read_answer(sock.makefile("rb"))[0] == 413


def test_pipelined_requests_are_answered_in_order(server):
    sample = documents()["sample.oa2"]
    named = b"Content-Disposition: attachment; filename=sample.oa2"
    with server.connect() as sock:
        sock.sendall(b"GET /version HTTP/1.1\r\nHost: x\r\n\r\n" + put("/tika", sample) +
                     put("/detect/stream", sample, named) + b"GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n" +
                     put("/tika/html", sample) + b"GET /version HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        stream = sock.makefile("rb")
        answers = [read_answer(stream) for _ in range(6)]
        assert closed(sock)
    version = tool("--version").out
    assert [(status, body) for status, _, body in answers] == [
        (200, version), (200, tool("text", "sample.oa2").out), (200, b"application/vnd.fujitsu.oasys2"),
        (404, answers[3][2]), (200, tool("html", "sample.oa2").out), (200, version)]


def test_an_answer_goes_out_in_one_write_on_a_socket_with_nodelay():
    # Keep-alive at speed by its cause: no answer waits for the client's
    # delayed acknowledgement of the one before (Nagle's algorithm), since
    # TCP_NODELAY is set and head and body leave in one write.
    alone = Server("--threads", "1", "--timeout", NO_DEADLINE)
    try:
        with alone.connect() as sock:
            stream = sock.makefile("rb")
            for path in ("/tika", "/meta", "/tika"):
                sock.sendall(put(path, documents()["sample.oa2"]))
                assert read_answer(stream)[0] == 200
        alone.wait_for_line("test: answered 200 in ", "the third answer written", count=3)
        assert [line.split(" with ")[1] for line in alone.events("test: accepted ")] == [
            "TCP_NODELAY 1 (1 from it, 1 in all)\n"]
        assert len(alone.events("test: answered 200 in 1 write\n")) == 3
    finally:
        assert alone.stop() == 0, "".join(alone.lines)


def raise_file_limit(needed: int):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < needed:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(needed, hard), hard))
    if resource.getrlimit(resource.RLIMIT_NOFILE)[0] < needed:
        pytest.skip(f"this process may not open {needed} files")


def test_1000_slow_heads_do_not_hold_up_another_client():
    # 1,000 connections from four other loopback addresses (250 each,
    # within the cap per client), each with part of a head sent; none of
    # them holds a thread, and a client of 127.0.0.1 is served.
    raise_file_limit(1200)
    busy = Server("--threads", "2", "--timeout", NO_DEADLINE)
    slow = []
    try:
        for number in range(1000):
            sock = busy.connect(f"127.0.0.{2 + number % 4}")
            sock.sendall(b"PUT /tika HTTP/1.1\r\nHo")
            slow.append(sock)
        busy.wait_for_line(" 1000 in all)", "the 1000th connection taken")
        status, _, body = request(busy.url + "/tika", documents()["sample.oa2"])
        assert (status, body) == (200, tool("text", "sample.oa2").out)
        assert not busy.events("test: refused ")
    finally:
        for sock in slow:
            sock.close()
        assert busy.stop() == 0, "".join(busy.lines)


@pytest.mark.parametrize("option,other_refused", [("--max-per-client", False), ("--max-connections", True)])
def test_a_connection_past_a_cap_is_closed_at_once(option, other_refused):
    capped = Server(option, "3", "--timeout", NO_DEADLINE)
    held = []
    try:
        held = [capped.connect("127.0.0.2") for _ in range(3)]
        capped.wait_for_line("(3 from it, 3 in all)", "three connections taken")
        # No clock of the server's can close it: the cap does.
        with capped.connect("127.0.0.2") as sock:
            assert closed(sock)
        with capped.connect("127.0.0.3") as sock:
            if other_refused:
                assert closed(sock)
            else:
                sock.sendall(b"GET /version HTTP/1.1\r\nHost: x\r\n\r\n")
                assert read_answer(sock.makefile("rb"))[0] == 200
        capped.wait_for_line("test: refused ", "the refusals told", count=1 + other_refused)
        for sock in held:
            sock.close()
        capped.wait_for_line("(0 from it, 0 in all)", "the connections closed")
        with capped.connect("127.0.0.2") as sock:
            sock.sendall(b"GET /version HTTP/1.1\r\nHost: x\r\n\r\n")
            assert read_answer(sock.makefile("rb"))[0] == 200
    finally:
        for sock in held:
            sock.close()
        assert capped.stop() == 0, "".join(capped.lines)


# The server's own clocks, on a server without the test hook: each client
# sends a byte each quarter of a second, or nothing, until the server lets
# go of it (what it answers then, or None for a close without a word).
SLOW = [
    ("a head that dribbles", ["--request-head-timeout", "1"], b"GET /version HTTP/1.1\r\nHost: x\r\nX-A: ", 408),
    ("a body below the rate", ["--min-rate", "1K", "--min-rate-after", "1"],
     b"PUT /tika HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n", 408),
    ("an idle kept-alive connection", ["--idle-timeout", "1"], b"GET /version HTTP/1.1\r\nHost: x\r\n\r\n", 200),
]


@pytest.mark.parametrize("options,sent,status", [case[1:] for case in SLOW], ids=[case[0] for case in SLOW])
def test_a_slow_client_is_let_go(options, sent, status):
    clocked = Server("--timeout", "86400", *options, testing=False)
    try:
        with clocked.connect() as sock:
            sock.sendall(sent)
            stream = sock.makefile("rb")
            deadline = time.monotonic() + GUARD
            while not select.select([sock], [], [], 0.25)[0]:
                assert time.monotonic() < deadline, f"hung: not let go in {GUARD} seconds"
                if status != 200:
                    sock.sendall(b"a")
            assert read_answer(stream)[0] == status
            # The idle connection: answered, then closed once idle.
            assert closed(sock)
    finally:
        assert clocked.stop() == 0, "".join(clocked.lines)


def test_accept_failing_for_want_of_files_does_not_stop_the_server():
    # 32 files for the whole server: past them accept() fails with EMFILE,
    # which it says once and outlasts.
    def few_files():
        resource.setrlimit(resource.RLIMIT_NOFILE, (32, 32))

    starved = Server("--threads", "1", "--timeout", NO_DEADLINE, preexec=few_files)
    crowd = []
    try:
        # Served once while it has files to spare: UBSan's first check of a
        # kind of virtual call needs a pipe of its own, which a process out
        # of files cannot make.
        assert request(starved.url + "/version")[0] == 200
        for _ in range(40):
            crowd.append(starved.connect())
        starved.wait_for_line("cannot accept a connection", "accept() failing")
        for sock in crowd:
            sock.close()
        crowd = []
        assert request(starved.url + "/version")[0] == 200
        assert len([line for line in starved.log() if "cannot accept" in line]) == 1
    finally:
        for sock in crowd:
            sock.close()
        assert starved.stop() == 0, "".join(starved.lines)
