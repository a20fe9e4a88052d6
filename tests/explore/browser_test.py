#!/usr/bin/env python3
"""Pages written by tamarisk-explore, opened in headless Chromium.

Drives the browser over the DevTools protocol on a pipe (standard library
only): opens each page from file://, waits for the map, types words into the
search box, reads the neighbour lists off the page and compares them with
tamarisk-neighbours, toggles the comparison, checks a screenshot of the map
is not blank and that the page made no network request. Words with HTML
and script syntax, bytes that are not UTF-8, a file of one word and one of
no rows must load and show as text.

  browser_test.py --explore BIN --neighbours BIN [--screenshot OUT.png]
  browser_test.py --shot PAGE.html OUT.png [--word WORD] [--scale S]
                                               a screenshot of a page
  browser_test.py --time PAGE.html             seconds until it is interactive

Exits 77 (skipped) with one line when no Chromium can be found.
"""
import argparse
import base64
import json
import os
import pathlib
import queue
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SKIP = 77


def find_chromium():
    for name in (os.environ.get("TAMARISK_CHROMIUM"), "chromium", "chromium-browser", "google-chrome"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


class Browser:
    """One headless Chromium, spoken to over --remote-debugging-pipe."""

    def __init__(self, binary, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        flags = [binary, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--remote-debugging-pipe", "--window-size=1280,800",
                 "--hide-scrollbars", "--mute-audio", "about:blank"]
        # Chromium's sandbox refuses to start as root; users are not root.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.insert(1, "--no-sandbox")

        def pipes():
            # The browser reads commands from descriptor 3 and answers on 4:
            # copies first, as the pipes themselves may hold those numbers.
            read, write = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(read, 3)
            os.dup2(write, 4)

        self.process = subprocess.Popen(flags, preexec_fn=pipes, close_fds=False, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.replies = {}
        self.events = []
        self.lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.session = None

    def _read(self):
        buffer = b""
        while True:
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                with self.lock:
                    self.replies[None] = "closed"
                    self.lock.notify_all()
                return
            buffer += chunk
            while b"\0" in buffer:
                message, buffer = buffer.split(b"\0", 1)
                m = json.loads(message)
                with self.lock:
                    if "id" in m:
                        self.replies[m["id"]] = m
                    else:
                        self.events.append(m)
                    self.lock.notify_all()

    def send(self, method, params=None, session=True, timeout=30):
        self.next_id += 1
        mid = self.next_id
        message = {"id": mid, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.time() + timeout
        with self.lock:
            while mid not in self.replies:
                if None in self.replies:
                    raise RuntimeError("the browser closed the pipe")
                left = deadline - time.time()
                if left <= 0:
                    raise RuntimeError(method + ": no answer in %d s" % timeout)
                self.lock.wait(left)
            reply = self.replies.pop(mid)
        if "error" in reply:
            raise RuntimeError(method + ": " + json.dumps(reply["error"]))
        return reply["result"]

    def open_page(self):
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        for domain in ("Page", "Network", "Runtime"):
            self.send(domain + ".enable")
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                 "awaitPromise": True})
        if "exceptionDetails" in result:
            raise RuntimeError("page script failed: " + json.dumps(result["exceptionDetails"])[:500])
        return result["result"].get("value")

    def wait_for(self, expression, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.evaluate(expression):
                return
            time.sleep(0.05)
        raise RuntimeError("timed out waiting for " + expression)

    def navigate(self, path):
        with self.lock:
            self.events.clear()
        start = time.time()
        # As a file: URL, spaces and other characters escaped.
        self.send("Page.navigate", {"url": pathlib.Path(os.path.abspath(path)).as_uri()})
        self.wait_for("document.readyState === 'complete' && document.body && document.body.dataset.ready === '1'")
        return time.time() - start

    def requests(self):
        with self.lock:
            return [e["params"]["request"]["url"] for e in self.events if e.get("method") == "Network.requestWillBeSent"]

    def exceptions(self):
        with self.lock:
            return [json.dumps(e["params"])[:300] for e in self.events
                    if e.get("method") == "Runtime.exceptionThrown" or
                    (e.get("method") == "Runtime.consoleAPICalled" and e["params"].get("type") == "error")]

    def key(self, key, code, vk):
        for kind in ("keyDown", "keyUp"):
            self.send("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": code,
                                                 "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk})

    def type_word(self, word):
        """Types into the search box as a user does, then presses Enter."""
        self.evaluate("(() => { const s = document.getElementById('search'); s.value = ''; s.focus(); })()")
        self.send("Input.insertText", {"text": word})
        self.key("Enter", "Enter", 13)

    def click(self, selector):
        box = self.evaluate("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                            " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % json.dumps(selector))
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1], "button": "left",
                                                   "clickCount": 1})

    def screenshot(self, selector, scale=1):
        r = self.evaluate("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                          " return [r.x, r.y, r.width, r.height]; })()" % json.dumps(selector))
        shot = self.send("Page.captureScreenshot", {"format": "png", "clip": {
            "x": r[0], "y": r[1], "width": r[2], "height": r[3], "scale": scale}})
        return base64.b64decode(shot["data"])

    def close(self):
        try:
            self.send("Browser.close", session=False, timeout=5)
        except RuntimeError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def png_pixels(png):
    """The pixels of an 8-bit RGB or RGBA PNG, as a list of tuples."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, width = 8, b"", 0
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), "PNG of depth %d, colour type %d" % (depth, colour)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return [tuple(row[x:x + 3]) for row in rows for x in range(0, stride, channels)]


def check_not_blank(png):
    pixels = png_pixels(png)
    colours = set(pixels)
    inked = sum(1 for p in pixels if p != (255, 255, 255)) / max(1, len(pixels))
    if len(colours) < 16 or inked < 0.005:
        raise AssertionError("the map looks blank: %d colours, %.2f%% of the pixels not white" %
                             (len(colours), 100 * inked))
    return len(colours), inked


def cli_neighbours(binary, vectors, word, count):
    out = subprocess.run([binary, "-neighbours-count", str(count), vectors, word], check=True,
                         capture_output=True).stdout.decode()
    rows = []
    for line in out.splitlines()[1:]:
        parts = line.split()
        if len(parts) == 2:
            rows.append((parts[1], float(parts[0])))
    return rows


def same_neighbours(page, cli, what):
    if [w for w, _ in page] != [w for w, _ in cli]:
        raise AssertionError("%s: the page lists %s, tamarisk-neighbours %s" % (what, page, cli))
    for (w, a), (_, b) in zip(page, cli):
        if abs(a - b) > 1e-4:
            raise AssertionError("%s: cosine of %s is %.6f on the page, %.4f from tamarisk-neighbours" % (what, w, a, b))


def write_vectors(path, rows, dim):
    with open(path, "wb") as f:
        f.write(b"%d %d\n" % (len(rows), dim))
        for word, values in rows:
            f.write(word + b" " + b" ".join(b"%.6f" % v for v in values) + b" \n")


def read_tables(browser):
    return browser.evaluate(
        "Array.from(document.querySelectorAll('#neighbours table')).map(t => Array.from(t.rows)"
        ".filter(r => r.cells.length === 2).map(r => [r.cells[0].textContent, Number(r.cells[1].dataset.cosine)]))")


def run_tests(args, chromium, work):
    rng = random.Random(7)
    dim = 24
    # Clusters, so that neighbours are clear-cut, and a second space that
    # moves every word a little: the comparison's neighbour lists differ.
    centres = [[rng.gauss(0, 1) for _ in range(dim)] for _ in range(12)]
    first, second = [], []
    for i in range(1500):
        c = centres[i % 12]
        v = [x + rng.gauss(0, 0.6) for x in c]
        first.append((b"w%d" % i, v))
        second.append((b"w%d" % i, [x + rng.gauss(0, 0.5) for x in v]))
    plain, refined = os.path.join(work, "plain.vec"), os.path.join(work, "refined.vec")
    write_vectors(plain, first, dim)
    write_vectors(refined, second, dim)
    synonyms, antonyms = os.path.join(work, "syn.txt"), os.path.join(work, "ant.txt")
    with open(synonyms, "w") as f:
        f.write("".join("w%d w%d\n" % (i, i + 12) for i in range(0, 600, 3)))
    with open(antonyms, "w") as f:
        f.write("".join("w%d w%d\n" % (i, i + 1) for i in range(0, 600, 5)))

    # Words a page must show as text: markup, script ends, quotes, bytes
    # that are not UTF-8, comment openers.
    odd_words = [b"<b>bold</b>", b"a&amp;b&", b'"quoted"', b"it's", b"</script><script>window.pwned=1</script>",
                 b"<img/src=x/onerror=window.pwned=1>", b"<!--", b"\xff\xfeword", b"na\xc3\xafve", b"plain"]
    odd = os.path.join(work, "odd.vec")
    write_vectors(odd, [(w, [rng.gauss(0, 1) for _ in range(8)]) for w in odd_words], 8)
    one, zero = os.path.join(work, "one.vec"), os.path.join(work, "zero.vec")
    write_vectors(one, [(b"alone", [1.0, 2.0, 3.0])], 3)
    write_vectors(zero, [], 3)

    def explore(name, *options):
        out = os.path.join(work, name + ".html")
        subprocess.run([args.explore, "-output", out, "-threads", "2"] + list(options), check=True,
                       stderr=subprocess.DEVNULL)
        return out

    main_page = explore("main", "-vectors", plain, "-compare", refined, "-synonym", synonyms, "-antonym", antonyms,
                        "-words", "1000", "-projection", "umap")
    pages = {"odd": explore("odd", "-vectors", odd), "one": explore("one", "-vectors", one),
             "zero": explore("zero", "-vectors", zero)}

    profile = tempfile.mkdtemp(dir=work)
    browser = Browser(chromium, profile)
    failures = []

    def case(name, body):
        try:
            body()
            print("ok      " + name)
        except Exception as e:  # every case is reported, then the run fails
            failures.append(name)
            print("FAILED  %s: %s" % (name, e))

    try:
        browser.open_page()

        def main():
            seconds = browser.navigate(main_page)
            print("        main page interactive in %.2f s" % seconds)
            count = browser.evaluate("JSON.parse(document.getElementById('data').textContent).neighbours")
            # A placed word, a word past the 1000 on the map (the search
            # covers every word), and one that completion must find.
            for word in ("w5", "w1234"):
                browser.type_word(word)
                browser.wait_for("document.getElementById('selected').textContent === %s" % json.dumps(word))
                tables = read_tables(browser)
                same_neighbours(tables[0], cli_neighbours(args.neighbours, plain, word, count), word + " before")
                same_neighbours(tables[1], cli_neighbours(args.neighbours, refined, word, count), word + " after")
            browser.evaluate("(() => { const s = document.getElementById('search'); s.value = ''; s.focus(); })()")
            browser.send("Input.insertText", {"text": "w149"})
            offered = browser.evaluate("Array.from(document.querySelectorAll('#suggestions li')).map(l => l.textContent)")
            if not offered or offered[0] != "w149" or not all(w.startswith("w149") for w in offered):
                raise AssertionError("completion of w149 offers %s" % offered)
            browser.key("Escape", "Escape", 27)
            before = browser.screenshot("#map")
            browser.click("#toggle")
            browser.wait_for("document.body.dataset.space === '1'", timeout=10)
            after = browser.screenshot("#map")
            if before == after:
                raise AssertionError("the map did not change when the comparison was toggled")
            colours, inked = check_not_blank(after)
            print("        map after the toggle: %d colours, %.1f%% of the pixels inked" % (colours, 100 * inked))
            if args.screenshot:
                with open(args.screenshot, "wb") as f:
                    f.write(after)

        def pairs():
            # The selected word's pairs are listed, and all pairs can be drawn.
            browser.type_word("w0")
            browser.wait_for("document.getElementById('selected').textContent === 'w0'")
            listed = browser.evaluate("Array.from(document.querySelectorAll('#pair-list li')).map(l => l.textContent)")
            if sorted(listed) != ["antonym: w1", "synonym: w12"]:
                raise AssertionError("pairs of w0: %s" % listed)
            plain_map = browser.screenshot("#map")
            browser.click("#all-pairs")
            browser.wait_for("document.getElementById('all-pairs').checked")
            time.sleep(0.2)
            if browser.screenshot("#map") == plain_map:
                raise AssertionError("drawing all pairs changed nothing on the map")

        def odd_words_case():
            browser.navigate(pages["odd"])
            if browser.evaluate("window.pwned !== undefined"):
                raise AssertionError("a word ran as script")
            shown = browser.evaluate("JSON.parse(document.getElementById('data').textContent).words")
            expected = [w.decode("utf-8", "replace") for w in odd_words]
            if shown != expected:
                raise AssertionError("the page holds %s" % shown)
            for word in expected:
                browser.type_word(word)
                browser.wait_for("document.getElementById('selected').textContent === %s" % json.dumps(word))
                names = [w for w, _ in read_tables(browser)[0]]
                if len(names) != 9 or word in names or not set(names) <= set(expected):
                    raise AssertionError("neighbours of %r: %s" % (word, names))
            if browser.evaluate("window.pwned !== undefined") or browser.evaluate("document.images.length") != 0:
                raise AssertionError("a word became markup")

        def one_word():
            browser.navigate(pages["one"])
            browser.type_word("alone")
            browser.wait_for("document.getElementById('selected').textContent === 'alone'")
            text = browser.evaluate("document.getElementById('neighbours').textContent")
            if "no neighbours" not in text:
                raise AssertionError("one word: the neighbour list reads %r" % text)

        def zero_rows():
            browser.navigate(pages["zero"])
            text = browser.evaluate("document.getElementById('empty').hidden ? '' : document.getElementById('empty').textContent")
            if "no words" not in text:
                raise AssertionError("no rows: the map reads %r" % text)

        def no_requests():
            outside = [u for u in browser.requests() if not u.startswith(("file:", "data:", "about:"))]
            if outside:
                raise AssertionError("network requests: %s" % outside)
            errors = browser.exceptions()
            if errors:
                raise AssertionError("script errors: %s" % errors)

        case("search, neighbours against tamarisk-neighbours, comparison toggle, screenshot", main)
        case("pairs of the selected word and of the whole map", pairs)
        case("no network request, no script error (main page)", no_requests)
        case("words with markup, quotes, script ends and bytes that are not UTF-8", odd_words_case)
        case("a file of one word", one_word)
        case("a file of no rows", zero_rows)
        case("no network request, no script error (the other pages)", no_requests)
    finally:
        browser.close()
    print("%d passed, %d failed" % (7 - len(failures), len(failures)))
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--explore")
    parser.add_argument("--neighbours")
    parser.add_argument("--screenshot")
    parser.add_argument("--shot", nargs=2, metavar=("PAGE", "PNG"))
    parser.add_argument("--time", metavar="PAGE")
    parser.add_argument("--word", help="with --shot: the word to select first")
    parser.add_argument("--scale", type=float, default=1, help="with --shot: the picture's scale")
    args = parser.parse_args()
    chromium = find_chromium()
    if chromium is None:
        print("skipped: no chromium on PATH (apt-get install chromium, or set TAMARISK_CHROMIUM)")
        return SKIP
    work = tempfile.mkdtemp(prefix="tamarisk-explore-")
    try:
        if args.shot or args.time:
            browser = Browser(chromium, tempfile.mkdtemp(dir=work))
            try:
                browser.open_page()
                seconds = browser.navigate(args.shot[0] if args.shot else args.time)
                ready = browser.evaluate("window.tamariskReady / 1000")
                if args.shot:
                    if args.word:
                        browser.type_word(args.word)
                        browser.wait_for("document.getElementById('selected').textContent === %s" %
                                         json.dumps(args.word))
                    png = browser.screenshot("body", args.scale)
                    check_not_blank(png)
                    with open(args.shot[1], "wb") as f:
                        f.write(png)
                # Redraws while zooming: a wheel step, then the frame it asked for.
                frame = browser.evaluate("""(async () => {
                  const c = document.getElementById('map'), r = c.getBoundingClientRect();
                  let total = 0;
                  for (let i = 0; i < 30; i++) {
                    c.dispatchEvent(new WheelEvent('wheel', {deltaY: i < 15 ? -40 : 40, clientX: r.x + r.width / 2,
                                                             clientY: r.y + r.height / 2, bubbles: true, cancelable: true}));
                    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
                    total += window.tamariskFrameMs;
                  }
                  return total / 30;
                })()""")
                print("interactive after %.2f s (navigation to the first frame; %.2f s by the page's clock); "
                      "%.1f ms to draw a frame while zooming" % (seconds, ready, frame))
            finally:
                browser.close()
            return 0
        if not args.explore or not args.neighbours:
            parser.error("--explore and --neighbours are required")
        return run_tests(args, chromium, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
