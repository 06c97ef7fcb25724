"""Headless Chromium driven over its DevTools protocol on a pipe (no network,
no packages beyond Python's own): open a page at a window size, run script
in it, send it wheel, mouse and key events, take screenshots.

    with Browser(chromium, profile) as browser:
        page = browser.open("file:///...", 1280, 900)
        page.evaluate("document.title")
"""
import base64
import fcntl
import json
import os
import select
import subprocess

# Long enough for a slow machine, short enough that a browser that hangs
# fails the test instead of holding it forever. Not a measure of speed.
HANG = 120


class BrowserError(Exception):
    pass


class Browser:
    def __init__(self, chromium, profile):
        # Chromium reads commands from its descriptor 3 and answers on 4. The
        # pipes' ends are moved above 10 first, so that putting one at 3 or 4
        # cannot close the other; they close on exec but for 3 and 4.
        ends = os.pipe(), os.pipe()
        to_browser, self._commands = (fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10) for fd in ends[0])
        self._answers, from_browser = (fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10) for fd in ends[1])
        for fd in (*ends[0], *ends[1]):
            os.close(fd)
        command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--hide-scrollbars", "--remote-debugging-pipe", f"--user-data-dir={profile}"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")  # Chromium's sandbox refuses to start as root

        def descriptors():
            os.dup2(to_browser, 3)
            os.dup2(from_browser, 4)

        # Its chatter goes to a file: a pipe nobody reads would fill and stop it.
        self._log = os.path.join(profile, "chromium.log")
        os.makedirs(profile, exist_ok=True)
        with open(self._log, "wb") as log:
            self._process = subprocess.Popen(command, preexec_fn=descriptors, close_fds=False,
                                             stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        os.close(to_browser)
        os.close(from_browser)
        self._next = 0
        self._buffer = b""
        self.events = []

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        try:
            self.send("Browser.close")
        except (BrowserError, OSError):
            pass
        for fd in (self._commands, self._answers):
            try:
                os.close(fd)
            except OSError:
                pass
        try:
            self._process.wait(timeout=HANG)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()

    def log_tail(self):
        with open(self._log, "rb") as log:
            return log.read().decode(errors="replace")[-400:]

    def _message(self):
        while b"\0" not in self._buffer:
            ready, _, _ = select.select([self._answers], [], [], HANG)
            if not ready:
                raise BrowserError("no answer from Chromium")
            chunk = os.read(self._answers, 1 << 20)
            if not chunk:
                raise BrowserError("Chromium closed its pipe: " + self.log_tail())
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None):
        self._next += 1
        message = {"id": self._next, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._commands, json.dumps(message).encode() + b"\0")
        while True:
            answer = self._message()
            if answer.get("id") == self._next:
                if "error" in answer:
                    raise BrowserError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self.events.append(answer)

    def errors(self):
        """The uncaught errors of the pages' scripts so far."""
        return [e["params"]["exceptionDetails"] for e in self.events if e.get("method") == "Runtime.exceptionThrown"]

    def wait_for(self, method, session):
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method and event.get("sessionId") == session:
                    return self.events.pop(i)
            self.events.append(self._message())

    def open(self, url, width, height, dark=False):
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        page = Page(self, session)
        page.send("Page.enable")
        page.send("Runtime.enable")  # so that a script's uncaught error is told (errors())
        page.size(width, height)
        page.send("Emulation.setEmulatedMedia",
                  {"features": [{"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]})
        page.send("Page.navigate", {"url": url})
        self.wait_for("Page.loadEventFired", session)
        return page


class Page:
    def __init__(self, browser, session):
        self._browser = browser
        self._session = session

    def send(self, method, params=None):
        return self._browser.send(method, params, self._session)

    def size(self, width, height):
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})

    def evaluate(self, expression):
        """The value of a script expression (awaited when it is a promise)."""
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            raise BrowserError(f"{expression[:80]}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def settle(self):
        """Until the page has drawn what the events so far asked for."""
        self.evaluate("new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)))")

    def wheel(self, x, y, delta):
        self.send("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": x, "y": y, "deltaX": 0, "deltaY": delta})
        self.settle()

    def drag(self, start, end, steps=5):
        (x0, y0), (x1, y1) = start, end
        self.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x0, "y": y0})
        self.send("Input.dispatchMouseEvent",
                  {"type": "mousePressed", "x": x0, "y": y0, "button": "left", "buttons": 1, "clickCount": 1})
        for i in range(1, steps + 1):
            x, y = x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps
            self.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y, "button": "left", "buttons": 1})
        self.send("Input.dispatchMouseEvent",
                  {"type": "mouseReleased", "x": x1, "y": y1, "button": "left", "buttons": 0, "clickCount": 1})
        self.settle()

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent",
                      {"type": kind, "x": x, "y": y, "button": "left", "buttons": 1, "clickCount": 1})
        self.settle()

    KEYS = {"ArrowLeft": 37, "ArrowUp": 38, "ArrowRight": 39, "ArrowDown": 40, "Enter": 13}

    def key(self, key, shift=False):
        """A key pressed on whatever has the focus: a named key or one character."""
        code = self.KEYS.get(key, ord(key.upper()) if len(key) == 1 else 0)
        down = {"type": "keyDown", "key": key, "windowsVirtualKeyCode": code, "modifiers": 8 if shift else 0}
        if len(key) == 1:
            down["text"] = key
        elif key == "Enter":
            down["text"] = "\r"
        self.send("Input.dispatchKeyEvent", down)
        self.send("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "windowsVirtualKeyCode": code,
                                             "modifiers": 8 if shift else 0})
        self.settle()

    def type(self, text):
        self.send("Input.insertText", {"text": text})

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.send("Page.captureScreenshot", {"format": "png"})["data"]))
