#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""The page in headless Chromium, driven through its DevTools protocol.

For each document named, and for two made from the first that the tool
refuses (bytes that are no document, the document cut short): serves
web/dist from a loopback server, opens the page, sets the document on its
file input, waits for the page to show it, and checks that the visible text
of the rendered page is `oa2 text`'s (for a document the tool cannot read,
that the page gives the tool's reason), that no request went anywhere but
the page's own files, and keeps a screenshot of the page in OUTDIR. The
save buttons of each document shown must save what `oa2 text|html|json`
writes. The first document is also opened in the page loaded from file://.

Usage: browser_test.py DIST OA2_TOOL OUTDIR DOCUMENT...
Exits 0 when every check holds, 1 naming each that fails, 77 (skipped)
when Chromium or python3-websocket is missing.
"""

import base64
import functools
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

try:
    import websocket
except ImportError:
    print("skipped: python3-websocket is not installed")
    sys.exit(77)

# Every wait on Chromium waits for an event of its own (a line it writes,
# a DevTools answer or event); this many seconds bound each, only so that a
# Chromium that hangs fails the test, saying so, instead of holding it.
GUARD = 300

# Evaluated in the page: a promise of EXPRESSION's value once it is true,
# looked at again on each change of the document, its ready state and each
# load in it (of a frame, say), never on a clock.
WHEN_TRUE = """new Promise((resolve, reject) => {
  const look = () => {
    try {
      const value = (EXPRESSION);
      if (value) {
        observer.disconnect();
        document.removeEventListener('readystatechange', look);
        document.removeEventListener('load', look, true);
        resolve(value);
      }
    } catch (error) {
      observer.disconnect();
      reject(error);
    }
  };
  const observer = new MutationObserver(look);
  observer.observe(document, {subtree: true, childList: true, attributes: true, characterData: true});
  document.addEventListener('readystatechange', look);
  document.addEventListener('load', look, true);
  look();
})"""


class Hung(RuntimeError):
    pass


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    handler = functools.partial(Quiet, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Browser:
    """One headless Chromium and a DevTools session with its page."""

    def __init__(self, chromium, profile):
        self.process = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--no-default-browser-check", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--remote-debugging-address=127.0.0.1",
             "--remote-debugging-port=0", "--user-data-dir=" + profile, "--window-size=1200,1600",
             "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
        # Chromium names its DevTools endpoint on standard error once it
        # listens; the rest of what it writes there is read and dropped.
        listening = []
        said = threading.Event()

        def read_errors():
            for line in self.process.stderr:
                found = re.search(r"DevTools listening on (ws://\S+)", line)
                if found and not listening:
                    listening.append(found.group(1))
                    said.set()
            said.set()

        threading.Thread(target=read_errors, daemon=True).start()
        if not said.wait(GUARD):
            raise Hung("Chromium named no DevTools endpoint in %d seconds" % GUARD)
        if not listening:
            raise RuntimeError("Chromium ended without a DevTools endpoint")
        # Without an Origin header: Chromium refuses a DevTools connection
        # from an origin it was not started to allow (403), and an allowed
        # origin would open the port to pages of that origin too. A page of
        # the test's own: the one Chromium opens may not be a target yet.
        self.next_id = 0
        self.events = []
        self.socket = websocket.create_connection(listening[0], timeout=GUARD, suppress_origin=True)
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.socket.close()
        self.socket = websocket.create_connection(
            re.sub(r"/devtools/browser/.*", "/devtools/page/" + target, listening[0]), timeout=GUARD,
            suppress_origin=True)

    def receive(self, what):
        try:
            return json.loads(self.socket.recv())
        except websocket.WebSocketTimeoutException:
            raise Hung("no %s from Chromium in %d seconds" % (what, GUARD)) from None

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = self.receive("answer to " + method)
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message["result"]
            self.events.append(message)

    def wait_event(self, method, what, **wanted):
        """The parameters of the first event of that method with the
        wanted values that no wait took before, among those kept and then
        as they come; every event stays kept."""
        looked = 0
        while True:
            for event in self.events[looked:]:
                params = event.get("params", {})
                if (event.get("method") == method and not event.get("taken")
                        and all(params.get(key) == value for key, value in wanted.items())):
                    event["taken"] = True
                    return params
            looked = len(self.events)
            self.events.append(self.receive(what))

    def evaluate(self, expression, gesture=False):
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True,
                           userGesture=gesture)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, what):
        """The value of expression in the page once it is true."""
        try:
            return self.evaluate(WHEN_TRUE.replace("EXPRESSION", expression))
        except Hung as hung:
            raise Hung("%s: %s" % (what, hung)) from None

    def navigate(self, url):
        """Opens url and waits for its load event."""
        loader = self.call("Page.navigate", url=url)["loaderId"]
        self.wait_event("Page.lifecycleEvent", "load of " + url, name="load", loaderId=loader)

    def close(self):
        try:
            self.socket.close()
        finally:
            self.process.terminate()
            try:
                self.process.wait(timeout=GUARD)
            except subprocess.TimeoutExpired:
                self.process.kill()
                raise Hung("Chromium did not end in %d seconds" % GUARD) from None


def lines(text):
    """The non-empty lines, each with its spacing at both ends dropped, as
    a rendered page's visible text and a text file compare."""
    return [line.strip() for line in text.replace("\u00a0", " ").splitlines() if line.strip()]


SAVES = (("Save text", "text", ".txt"), ("Save HTML", "html", ".html"), ("Save JSON", "json", ".json"))


def saved_file(path):
    """The bytes of a finished download, or None when there is none."""
    if not os.path.exists(path):
        return None
    with open(path, "rb") as saved:
        return saved.read()


def check_saves(browser, name, document, tool, folder):
    """Each save button of the document shown saves the tool's output for
    the file under its own name, as the page names it."""
    failures = []
    base = name[:-4] if name.lower().endswith(".oa2") else name
    for label, command, extension in SAVES:
        path = os.path.join(folder, base + extension)
        if os.path.exists(path):
            os.remove(path)
        browser.evaluate("Array.from(document.querySelectorAll('section.document button'))"
                         ".find((b) => b.textContent === %s).click()" % json.dumps(label), gesture=True)
        # The download's own events say when it is over.
        what = "download of " + os.path.basename(path)
        guid = browser.wait_event("Page.downloadWillBegin", what, suggestedFilename=os.path.basename(path))["guid"]
        state = None
        while state not in ("completed", "canceled"):
            state = browser.wait_event("Page.downloadProgress", what, guid=guid)["state"]
        expected = subprocess.run([tool, command, name], cwd=os.path.dirname(os.path.abspath(document)),
                                  capture_output=True).stdout
        if saved_file(path) != expected:
            failures.append("%s: %r did not save what `oa2 %s` writes" % (name, label, command))
    return failures


def check_document(browser, url, served, document, tool, outdir):
    failures = []
    browser.events.clear()
    browser.navigate(url)
    browser.wait_for("document.readyState === 'complete' && "
                     "document.getElementById('status').textContent === 'Ready.'", "the reader to load")
    root = browser.call("DOM.getDocument")["root"]["nodeId"]
    node = browser.call("DOM.querySelector", nodeId=root, selector="#files")["nodeId"]
    browser.call("DOM.setFileInputFiles", files=[os.path.abspath(document)], nodeId=node)
    state = browser.wait_for("(document.querySelector('section.document') || {dataset: {}}).dataset.state",
                             "the document to be shown")
    name = os.path.basename(document) + (" from file://" if url.startswith("file:") else "")
    ran = subprocess.run([tool, "text", document], capture_output=True)
    if ran.returncode == 0:
        if state != "done":
            failures.append("%s: the page did not render it (%s)" % (name, state))
        else:
            browser.wait_for("(() => { const f = document.querySelector('section.document iframe');"
                             " return f && f.contentDocument && f.contentDocument.readyState === 'complete'"
                             " && f.contentDocument.body !== null; })()", "the rendered page")
            shown = browser.evaluate("document.querySelector('section.document iframe')"
                                     ".contentDocument.body.innerText")
            if lines(shown) != lines(ran.stdout.decode("utf-8")):
                failures.append("%s: the page's visible text differs from `oa2 text`" % name)
            failures += check_saves(browser, os.path.basename(document), document, tool,
                                    os.path.join(outdir, "saved"))
    else:
        reason = ran.stderr.decode("utf-8").strip().split(": ")[2]
        shown = browser.evaluate("document.querySelector('section.document .failure').innerText")
        if state != "failed" or reason not in shown:
            failures.append("%s: the page does not give the tool's reason %r" % (name, reason))

    shot = browser.call("Page.captureScreenshot", format="png", captureBeyondViewport=True)
    with open(os.path.join(outdir, name.replace(" from file://", ".file") + ".png"), "wb") as png:
        png.write(base64.b64decode(shot["data"]))

    for event in browser.events:
        if event.get("method") != "Network.requestWillBeSent":
            continue
        requested = event["params"]["request"]["url"]
        # The module's bytes come from a data: URL inside oa2.js, and what
        # a save button saves from a blob: URL of the page's own.
        if requested.startswith(("data:", "blob:")):
            continue
        if requested not in served:
            failures.append("%s: the page requested %s" % (name, requested))
    return failures


def main():
    if len(sys.argv) < 5:
        print(__doc__)
        return 2
    dist, tool, outdir, documents = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3], sys.argv[4:]
    chromium = shutil.which("chromium")
    if not chromium:
        print("skipped: chromium is not installed")
        return 77
    os.makedirs(outdir, exist_ok=True)
    first = open(documents[0], "rb").read()
    for name, data in (("not-oasys.oa2", b"plain text, not a document\n"),
                       ("cut.oa2", first[:len(first) * 4 // 5])):
        with open(os.path.join(outdir, name), "wb") as made:
            made.write(data)
        documents.append(os.path.join(outdir, name))
    server = serve(dist)
    page = "http://127.0.0.1:%d/" % server.server_address[1]
    local = "file://" + os.path.abspath(dist) + "/"
    visits = [(page, document) for document in documents] + [(local, documents[0])]
    failures = []
    with tempfile.TemporaryDirectory() as profile:
        browser = Browser(chromium, profile)
        try:
            browser.call("Page.enable")
            browser.call("Page.setLifecycleEventsEnabled", enabled=True)
            browser.call("Runtime.enable")
            browser.call("Network.enable")
            browser.call("Page.setDownloadBehavior", behavior="allow", downloadPath=os.path.join(outdir, "saved"))
            for base, document in visits:
                served = {base + "index.html", base + "oa2.js"}
                failures += check_document(browser, base + "index.html", served, document, tool, outdir)
        finally:
            browser.close()
            server.shutdown()
    for failure in failures:
        print("FAIL " + failure)
    print("%d documents in the page, screenshots in %s" % (len(visits), outdir))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
