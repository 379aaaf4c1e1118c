#!/usr/bin/python3
"""Checks listening pages in a real browser: headless Chromium, driven over
its DevTools protocol on a pipe (standard library only).

  tools/report/browser_check.py [--shots DIR] PAGE_DIR_OR_INDEX...

For each page: its files are beside it and every player and picture works
with scripts off in the browser; with them on, every audio element reaches
loadedmetadata with the duration the page states and #status says so, no
part is wider than a 1280-pixel window, switching versions (by click or
key) keeps the playback position, the blind test hides which version is X
and which is Y until the answer, then names them and counts the score, and
nothing is written to the console as an error.
Screenshots of each page go to DIR (default: the current directory):
listen-N.png as it opens, listen-N-full.png whole after the trials,
listen-N-nojs.png without JavaScript.

Chromium is found as $CHROMIUM, or chromium / chromium-browser on PATH.
Exits 0 when every page passes, 1 otherwise.
"""
import argparse
import base64
import html.parser
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

TIMEOUT = 30.0      # seconds for any one wait
POSITION_SLACK = 0.25  # seconds a switch may move the position while playing


class Failure(Exception):
    pass


class Browser:
    """One headless Chromium, spoken to over --remote-debugging-pipe: JSON
    messages ended by a NUL byte, commands on fd 3, answers and events on fd 4."""

    def __init__(self, program):
        self.profile = tempfile.mkdtemp(prefix="zelto-chromium-")
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        args = [program, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--no-default-browser-check", "--mute-audio", "--autoplay-policy=no-user-gesture-required",
                "--user-data-dir=" + self.profile, "--remote-debugging-pipe", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # Chromium's sandbox refuses to start as root

        def child_fds():
            os.dup2(os.dup(to_browser_r), 3)
            os.dup2(os.dup(from_browser_w), 4)

        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, close_fds=False, preexec_fn=child_fds)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.messages = queue.Queue()
        self.events = []
        self.next_id = 0
        threading.Thread(target=self._read, daemon=True).start()
        self.stderr = []
        threading.Thread(target=self._read_stderr, daemon=True).start()

    def _read(self):
        pending = b""
        while True:
            chunk = os.read(self.from_browser, 65536)
            if not chunk:
                self.messages.put(None)
                return
            pending += chunk
            while b"\0" in pending:
                message, pending = pending.split(b"\0", 1)
                self.messages.put(json.loads(message))

    def _read_stderr(self):
        for line in self.process.stderr:
            self.stderr.append(line.decode(errors="replace").rstrip())

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + TIMEOUT
        while True:
            try:
                reply = self.messages.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                raise Failure(f"no answer to {method} in {TIMEOUT:g} s") from None
            if reply is None:
                raise Failure("Chromium ended: " + " | ".join(self.stderr[-5:]))
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise Failure(f"{method}: {reply['error'].get('message')}")
                return reply.get("result", {})
            self.events.append(reply)

    def drain(self):
        while True:
            try:
                message = self.messages.get_nowait()
            except queue.Empty:
                return
            if message is not None:
                self.events.append(message)

    def close(self):
        try:
            self.call("Browser.close")
        except Failure:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        shutil.rmtree(self.profile, ignore_errors=True)


class Tab:
    def __init__(self, browser):
        self.browser = browser
        self.target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.call("Target.attachToTarget", {"targetId": self.target, "flatten": True})["sessionId"]
        for domain in ("Runtime", "Log", "Page"):
            self.call(domain + ".enable")
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": 1280, "height": 1600, "deviceScaleFactor": 1, "mobile": False})

    def call(self, method, params=None):
        return self.browser.call(method, params, self.session)

    def js(self, expression):
        """The value of a JavaScript expression (promises awaited)."""
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            raise Failure("script failed: " + json.dumps(result["exceptionDetails"])[:400])
        return result["result"].get("value")

    def wait_for(self, expression, what):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if self.js(expression):
                return
            time.sleep(0.05)
        raise Failure(f"{what}: not within {TIMEOUT:g} s")

    def console_errors(self):
        self.browser.drain()
        errors = []
        for event in self.browser.events:
            if event.get("sessionId") != self.session:
                continue
            method, params = event.get("method"), event.get("params", {})
            if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                errors.append("console: " + " ".join(str(a.get("value", a.get("description")))
                                                    for a in params.get("args", [])))
            elif method == "Runtime.exceptionThrown":
                details = params.get("exceptionDetails", {})
                errors.append("exception: " + str(details.get("exception", {}).get("description", details.get("text"))))
            elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
                errors.append("log: " + params["entry"].get("text", ""))
        return errors


class StaticPage(html.parser.HTMLParser):
    """What the page holds before any script runs."""

    def __init__(self):
        super().__init__()
        self.audio, self.images, self.scripts, self.sheets = [], [], [], []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "audio":
            self.audio.append(a)
        elif tag == "img":
            self.images.append(a)
        elif tag == "script":
            self.scripts.append(a.get("src"))
        elif tag == "link" and a.get("rel") == "stylesheet":
            self.sheets.append(a.get("href"))


def check_static(index, check):
    page = StaticPage()
    with open(index, encoding="utf-8") as f:
        page.feed(f.read())
    folder = os.path.dirname(index)
    check(len(page.audio) > 0, "the page has players")
    for name in [a.get("src") for a in page.audio] + [i.get("src") for i in page.images] + page.scripts + page.sheets:
        local = name and not urllib.parse.urlsplit(name).scheme and not name.startswith("/")
        check(local, f"{name} is a file beside the page (no network)")
        if local:
            check(os.path.isfile(os.path.join(folder, name)), f"{name} exists")
    check(all("controls" in a for a in page.audio), "every player has its own controls (no script needed)")
    check(all("data-duration" in a for a in page.audio), "every player states its duration")
    return len(page.audio)


# Each returns a JSON-able record; the checks are done in Python.
PLAYERS_JS = """JSON.stringify({
  status: document.getElementById('status').textContent,
  players: Array.from(document.querySelectorAll('article.version audio')).map(a => ({
    src: a.getAttribute('src'), duration: a.duration, expected: Number(a.dataset.duration),
    error: a.error ? a.error.code : 0 })),
  images: Array.from(document.images).filter(i => !(i.complete && i.naturalWidth > 0)).map(i => i.src),
  pieces: document.querySelectorAll('section.piece').length,
  wide: Array.from(document.querySelectorAll('article.version, div.levels, header, footer')).filter(
    e => e.scrollWidth > e.clientWidth + 1).length +
    (document.documentElement.scrollWidth > document.documentElement.clientWidth ? 1 : 0) })"""

PIECE_JS = """(() => { const s = document.querySelectorAll('section.piece')[%d];
  const cards = Array.from(s.querySelectorAll('article.version'));
  return { s, cards, audios: cards.map(c => c.querySelector('audio')),
           keys: cards.map(c => c.dataset.key), labels: cards.map(c => c.dataset.label) }; })()"""


def sleep_js(seconds):
    return f"new Promise(r => setTimeout(r, {int(seconds * 1000)}))"


def check_switching(tab, piece, check):
    """Paused and playing, a click on another version keeps the position."""
    p = PIECE_JS % piece
    keys = tab.js(f"{p}.keys")
    target = keys.index("zelto-64") if "zelto-64" in keys else len(keys) - 1
    other = keys.index("lame-64") if "lame-64" in keys else 1
    # Times that fit a short excerpt too: start, then play, then play on.
    duration = tab.js(f"{p}.audios[0].duration")
    at, run1, run2 = min(1.5, duration / 4), min(0.6, duration / 4), min(0.4, duration / 4)
    state = json.loads(tab.js(f"""(async () => {{ const P = {p};
      P.s.querySelector('.compare button[data-key="{keys[0]}"]').click();
      P.audios[0].currentTime = {at};
      P.s.querySelector('.compare button[data-key="{keys[target]}"]').click();
      return JSON.stringify({{ at: P.audios[{target}].currentTime, paused: P.audios.every(a => a.paused),
        current: P.cards.findIndex(c => c.classList.contains('current')),
        pressed: P.s.querySelector('.compare button[aria-pressed="true"]').dataset.key }}); }})()"""))
    check(abs(state["at"] - at) < 0.01, f"a paused switch keeps the position ({at:.3f} s, got {state['at']:.3f} s)")
    check(state["paused"], "a paused switch does not start playback")
    check(state["current"] == target and state["pressed"] == keys[target], "the chosen version is marked")

    state = json.loads(tab.js(f"""(async () => {{ const P = {p};
      P.s.querySelector('.compare .play').click();
      await {sleep_js(run1)};
      const from = P.audios[{target}], to = P.audios[{other}];
      const before = from.currentTime;
      P.s.querySelector('.compare button[data-key="{keys[other]}"]').click();
      const after = to.currentTime;
      await {sleep_js(run2)};
      const r = {{ before, after, fromPaused: from.paused, toPaused: to.paused, later: to.currentTime,
        playing: P.audios.filter(a => !a.paused).length }};
      to.pause();
      return JSON.stringify(r); }})()"""))
    check(state["before"] > at, f"playback runs (from {at:.3f} s to {state['before']:.3f} s)")
    check(abs(state["after"] - state["before"]) < POSITION_SLACK,
          f"a switch while playing keeps the position ({state['before']:.3f} s to {state['after']:.3f} s)")
    check(state["fromPaused"] and not state["toPaused"] and state["playing"] == 1,
          "a switch while playing plays only the new version")
    check(state["later"] > state["after"], "the new version goes on playing")

    for key in ("3", "1"):
        for kind in ("keyDown", "keyUp"):
            tab.call("Input.dispatchKeyEvent", {"type": kind, "key": key, "text": key if kind == "keyDown" else ""})
        marked = tab.js(f"{p}.cards.findIndex(c => c.classList.contains('current'))")
        check(marked == int(key) - 1, f"key {key} chooses version {key} (marked: {marked + 1})")


def check_blind(tab, piece, check):
    p = PIECE_JS % piece
    keys = tab.js(f"{p}.keys")
    b = keys.index("zelto-64") if "zelto-64" in keys else 1
    duration = tab.js(f"{p}.audios[0].duration")
    run1, run2 = min(0.5, duration / 3), min(0.2, duration / 4)
    for trial in (1, 2):
        state = json.loads(tab.js(f"""(async () => {{ const P = {p}; const B = P.s.querySelector('.blind');
          const sel = B.querySelectorAll('select');
          sel[0].value = '0'; sel[1].value = '{b}';
          B.querySelector('button.start').click();
          const box = B.querySelector('.trial');
          const x = box.querySelector('audio.blind-player:nth-of-type(1)'), y = box.querySelectorAll('audio.blind-player')[1];
          B.querySelector('button.x').click();
          await {sleep_js(run1)};
          const xAt = x.currentTime;
          B.querySelector('button.y').click();
          const yAt = y.currentTime;
          await {sleep_js(run2)};
          const hidden = {{ state: B.dataset.state, text: box.innerText, result: B.querySelector('.result').textContent,
            x: x.getAttribute('src'), y: y.getAttribute('src'), xAt, yAt, xPaused: x.paused, yPaused: y.paused,
            controls: x.controls || y.controls || !x.hidden || !y.hidden,
            players: box.querySelectorAll('audio').length }};
          y.pause();
          B.querySelector('button.guess[data-guess="0"]').click();
          return JSON.stringify({{ hidden, state: B.dataset.state, result: B.querySelector('.result').textContent,
            score: B.querySelector('.score').dataset, scoreText: B.querySelector('.score').textContent,
            labels: P.labels, srcs: P.audios.map(a => a.getAttribute('src')) }}); }})()"""))
        h = state["hidden"]
        labels, srcs = state["labels"], state["srcs"]
        check(h["state"] == "hidden" and h["result"] == "", f"trial {trial}: nothing is revealed before the answer")
        check(not any(label in h["text"] for label in labels),
              f"trial {trial}: no version's name shows in the trial before the answer")
        check(not h["controls"] and h["players"] == 2, f"trial {trial}: X and Y play without visible players")
        check({h["x"], h["y"]} == {srcs[0], srcs[b]}, f"trial {trial}: X and Y are the two versions picked")
        check(h["xPaused"] and not h["yPaused"] and abs(h["yAt"] - h["xAt"]) < POSITION_SLACK,
              f"trial {trial}: X to Y keeps the position ({h['xAt']:.3f} s to {h['yAt']:.3f} s)")
        x_label = labels[srcs.index(h["x"])]
        y_label = labels[srcs.index(h["y"])]
        right = h["x"] == srcs[0]
        check(state["state"] == "revealed", f"trial {trial}: the answer reveals the names")
        check(state["result"] == f"X was {x_label}, Y was {y_label}. " + ("Right." if right else "Wrong."),
              f"trial {trial}: the reveal names X and Y as they were ({state['result']!r})")
        check(state["score"].get("answered") == str(trial), f"trial {trial}: the score counts the answer")


def screenshot(tab, path, whole):
    """The window, or the whole page (here after the trials, their score showing)."""
    params = {"format": "png"}
    if whole:
        size = tab.call("Page.getLayoutMetrics")["cssContentSize"]
        params.update(captureBeyondViewport=True,
                      clip={"x": 0, "y": 0, "width": size["width"], "height": size["height"], "scale": 1})
    with open(path, "wb") as f:
        f.write(base64.b64decode(tab.call("Page.captureScreenshot", params)["data"]))


def check_page(browser, index, shots, number, problems):
    def check(ok, what):
        if not ok:
            problems.append(f"{index}: {what}")

    expected = check_static(index, check)
    url = "file://" + urllib.parse.quote(os.path.abspath(index))
    os.makedirs(shots, exist_ok=True)

    # Without JavaScript: the players and pictures work, no half-built controls show.
    plain = Tab(browser)
    plain.call("Emulation.setScriptExecutionDisabled", {"value": True})
    plain.call("Page.navigate", {"url": url})
    plain.wait_for("document.readyState === 'complete' && Array.from(document.images).every(i => i.complete) && "
                   "Array.from(document.querySelectorAll('audio')).every(a => a.readyState >= 1 || a.error)",
                   "without JavaScript, the players and pictures load")
    state = json.loads(plain.js("""JSON.stringify({
      players: Array.from(document.querySelectorAll('audio')).filter(a => a.readyState >= 1 && a.controls).length,
      images: Array.from(document.images).filter(i => i.naturalWidth > 0).length,
      all_images: document.images.length,
      shown: Array.from(document.querySelectorAll('.compare, .blind')).filter(e => e.offsetParent !== null).length })"""))
    check(state["players"] == expected, f"without JavaScript, {state['players']} of {expected} players work")
    check(state["images"] == state["all_images"] > 0, "without JavaScript, the pictures show")
    check(state["shown"] == 0, "without JavaScript, no empty control panel shows")
    screenshot(plain, os.path.join(shots, f"listen-{number}-nojs.png"), False)
    browser.call("Target.closeTarget", {"targetId": plain.target})

    tab = Tab(browser)
    tab.call("Page.navigate", {"url": url})
    tab.wait_for("document.getElementById('status') && document.getElementById('status').dataset.ready === '1'",
                 "the page marks itself ready")
    tab.wait_for("Array.from(document.images).every(i => i.complete)", "the pictures load")
    state = json.loads(tab.js(PLAYERS_JS))
    players = state["players"]
    check(len(players) == expected, f"{len(players)} players in the browser, {expected} in the file")
    check(state["status"] == f"{expected} of {expected} players loaded", f"status says {state['status']!r}")
    for a in players:
        check(a["error"] == 0 and a["duration"] is not None and abs(a["duration"] - a["expected"]) < 0.005,
              f"{a['src']}: duration {a['duration']} s, the page says {a['expected']} s (error {a['error']})")
    check(not state["images"], f"pictures that did not load: {state['images']}")
    check(state["wide"] == 0, f"{state['wide']} parts of the page are wider than a 1280-pixel window")
    path = os.path.join(shots, f"listen-{number}.png")
    screenshot(tab, path, False)
    for piece in range(state["pieces"]):
        check_switching(tab, piece, check)
        check_blind(tab, piece, check)
    screenshot(tab, os.path.join(shots, f"listen-{number}-full.png"), True)
    for error in tab.console_errors():
        check(False, error)
    return path, len(players)


def find_chromium():
    for name in (os.environ.get("CHROMIUM"), "chromium", "chromium-browser"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


def main():
    parser = argparse.ArgumentParser(description="Checks listening pages in headless Chromium.")
    parser.add_argument("--shots", default=".")
    parser.add_argument("pages", nargs="+")
    args = parser.parse_args()
    program = find_chromium()
    if program is None:
        sys.exit("browser_check: Chromium not found (set CHROMIUM)")
    pages = [os.path.join(p, "index.html") if os.path.isdir(p) else p for p in args.pages]
    problems = []
    browser = Browser(program)
    try:
        for number, index in enumerate(pages, 1):
            if not os.path.isfile(index):
                problems.append(f"{index}: no such page")
                continue
            started = time.monotonic()
            try:
                shot, count = check_page(browser, index, args.shots, number, problems)
                print(f"browser_check: {index}: {count} players, {time.monotonic() - started:.1f} s, screenshot {shot}")
            except Failure as failure:
                problems.append(f"{index}: {failure}")
    finally:
        browser.close()
    for p in problems:
        print("browser_check: FAILED: " + p, file=sys.stderr)
    if not problems:
        print("browser_check: pages OK")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
