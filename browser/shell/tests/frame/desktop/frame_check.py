#!/usr/bin/env python3
"""The application frame on a real display, driven from outside.

Runs under its own Xvfb (1920x1080) and session bus:
  frame_check.py <shell-frame-fixture> <tolvar-browser>
The fixture's start page paints known colours, reports the events it gets and
invokes commands on request (see fixture_main.cpp). Prints one line per check
and closes with "N passed, N failed".
"""
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

FIXTURE, BROWSER = sys.argv[1], sys.argv[2]
SCREEN_W, SCREEN_H = 1920, 1080
BLUE, ORANGE, GREEN = (32, 96, 160), (255, 128, 0), (0, 200, 0)
WAIT = 60  # seconds; generous for a busy machine

results = []


def check(name, ok, detail=""):
    results.append(bool(ok))
    print(("PASS " if ok else "FAIL ") + name + ("" if ok else ": " + str(detail)), flush=True)


class Fixture:
    """One running fixture: lines of its standard output in a queue."""

    def __init__(self, data_dir, extra_env=None, args=()):
        env = dict(os.environ, FIXTURE_DATA_DIR=data_dir)
        env.update(extra_env or {})
        self.stderr_path = os.path.join(data_dir + ".stderr")
        os.makedirs(os.path.dirname(self.stderr_path), exist_ok=True)
        with open(self.stderr_path, "ab") as err:
            self.proc = subprocess.Popen([FIXTURE, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=err, text=True, env=env)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.next_id = 0

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def wait_line(self, pattern, start=0, timeout=WAIT):
        """The first line from `start` on matching `pattern`, or None."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines[start:]:
                    if rx.search(line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def count(self, pattern, start=0):
        rx = re.compile(pattern)
        with self.cond:
            return sum(1 for line in self.lines[start:] if rx.search(line))

    def mark(self):
        with self.cond:
            return len(self.lines)

    def invoke(self, webview, cmd, args=None):
        """Makes `webview`'s page invoke `cmd`; returns (ok, value)."""
        self.next_id += 1
        call_id = "c%d" % self.next_id
        start = self.mark()
        self.proc.stdin.write("%s %s\n" % (webview, json.dumps({"id": call_id, "cmd": cmd, "args": args or {}})))
        self.proc.stdin.flush()
        line = self.wait_line(r"^REPLY %s %s " % (re.escape(webview), call_id), start)
        if line is None:
            return False, "no answer"
        _, _, _, status, value = line.split(" ", 4)
        return status == "ok", json.loads(value)

    def send_event(self, webview, event, payload):
        self.proc.stdin.write("%s %s\n" % (webview, json.dumps({"event": event, "payload": payload})))
        self.proc.stdin.flush()

    def stderr_text(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def run(*cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def windows_named(name):
    out = run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % name).stdout.split()
    return [int(w) for w in out]


def geometry(win):
    out = run("xdotool", "getwindowgeometry", str(win)).stdout
    x, y = map(int, re.search(r"Position: (-?\d+),(-?\d+)", out).groups())
    w, h = map(int, re.search(r"Geometry: (\d+)x(\d+)", out).groups())
    return x, y, w, h


def wait_windows(n, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = windows_named("Tolvar Browser")
        if len(found) >= n:
            return found
        time.sleep(0.2)
    return windows_named("Tolvar Browser")


def screenshot(win, path):
    run("import", "-window", str(win), path)


def pixel(path, x, y):
    out = run("convert", path, "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]",
              "-crop", "1x1+%d+%d" % (x, y), "info:").stdout
    return tuple(int(v) for v in out.strip().split(","))


def window_icon(win):
    """(width, height, [(r, g, b, a) per pixel]) of the window's first _NET_WM_ICON image, or None."""
    out = run("xprop", "-id", str(win), "-notype", "-f", "_NET_WM_ICON", "32c", " = $0+\n", "_NET_WM_ICON").stdout
    values = [int(v) for v in re.findall(r"\d+", out.split("=", 1)[-1])] if "=" in out else []
    if len(values) < 2 or len(values) < 2 + values[0] * values[1]:
        return None
    w, h = values[0], values[1]
    pixels = [((v >> 16) & 255, (v >> 8) & 255, v & 255, (v >> 24) & 255) for v in values[2:2 + w * h]]
    return w, h, pixels


def is_logo_icon(icon):
    """The 32x32 logo: transparent corners, an indigo square, a white letter."""
    if not icon or icon[:2] != (32, 32):
        return False
    px = lambda x, y: icon[2][y * 32 + x]
    r, g, b, a = px(4, 28)
    return (px(0, 0)[3] == 0 and px(31, 31)[3] == 0 and a == 255 and 79 <= r <= 86 and 79 <= g <= 86 and
            230 <= b <= 240 and px(15, 15) == (255, 255, 255, 255))


def close_to(a, b, tol=8):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


def wait_pixel(win, x, y, colour, work, timeout=WAIT):
    """Screenshots until (x, y) shows `colour`; returns the last colour seen."""
    deadline = time.monotonic() + timeout
    seen = None
    while time.monotonic() < deadline:
        path = os.path.join(work, "poll.png")
        screenshot(win, path)
        seen = pixel(path, x, y)
        if close_to(seen, colour):
            return seen
        time.sleep(0.3)
    return seen


def border_of(w, h, inner_w, inner_h):
    """The client-side frame's border width (equal on every side)."""
    bw, bh = w - inner_w, h - inner_h
    return bw // 2 if bw == bh and bw % 2 == 0 else None


def main_window_checks(work):
    data = os.path.join(work, "main")
    fx = Fixture(data)
    try:
        ready = fx.wait_line(r"^EVENT chrome ready ")
        check("the start page loads from the asset scheme", ready and '"tolvar://localhost/index.html"' in ready, ready)
        engine = fx.wait_line(r"^ENGINE ", timeout=1)
        check("the engine start gets the script-storage key, no DevTools port", engine == "ENGINE storage nocdp",
              engine)
        wins = wait_windows(1)
        check("one browser window maps", len(wins) == 1, wins)
        if not wins:
            return
        main = wins[0]
        ok, value = fx.invoke("chrome", "plugin:window|set_title", {"value": "Renamed - Tolvar Browser"})
        deadline = time.monotonic() + 5
        name = ""
        while time.monotonic() < deadline and name != "Renamed - Tolvar Browser":
            name = run("xdotool", "getwindowname", str(main)).stdout.strip()
            time.sleep(0.05)
        check("the interface's set_title names the native window", ok and name == "Renamed - Tolvar Browser",
              (ok, value, name))
        fx.invoke("chrome", "plugin:window|set_title", {"value": "Tolvar Browser"})  # later checks find it by name
        x, y, w, h = geometry(main)
        b = border_of(w, h, 1280, 820)
        check("the main window's inner size is 1280x820", b is not None, (w, h))
        check("the client-side frame is 4 px on every side", b == 4, (w, h))
        check("the main window is centred", (x, y) == ((SCREEN_W - w) // 2, (SCREEN_H - h) // 2), (x, y, w, h))
        b = b or 0

        # The screenshot against the expected image: at most 1% of pixels differ.
        shot, expected = os.path.join(work, "main.png"), os.path.join(work, "expected.png")
        wait_pixel(main, b + 640, b + 400, BLUE, work)
        screenshot(main, shot)
        run("convert", shot, "-crop", "1280x820+%d+%d" % (b, b), "+repage", shot)
        run("convert", "-size", "1280x820", "xc:rgb(%d,%d,%d)" % BLUE, "-fill", "rgb(%d,%d,%d)" % ORANGE,
            "-draw", "rectangle 0,0 1279,39", expected)
        diff = run("compare", "-metric", "AE", "-fuzz", "5%", shot, expected, os.path.join(work, "diff.png"))
        differing = int(float((diff.stderr.strip().split() or ["-1"])[0]))
        check("the screenshot matches the expected image", 0 <= differing <= 1280 * 820 // 100, differing)

        # A tab webview in the tab layer shows its colour at its rectangle.
        ok, value = fx.invoke("chrome", "test_add_tab", {"label": "tab-1", "x": 100, "y": 200, "width": 300,
                                                         "height": 200, "color": "rgb(0,200,0)"})
        check("a tab webview is added to the tab layer", ok, value)
        seen = wait_pixel(main, b + 250, b + 300, GREEN, work)
        check("the tab webview shows at its rectangle", close_to(seen, GREEN), seen)
        path = os.path.join(work, "tab.png")
        screenshot(main, path)
        check("outside its rectangle the interface shows", close_to(pixel(path, b + 500, b + 300), BLUE))

        # A second browser window.
        ok, label = fx.invoke("chrome", "create_browser_window")
        check("create_browser_window answers a win- label", ok and re.fullmatch(r"win-[0-9a-f]+", label or ""), label)
        second_ui = "chrome-" + str(label)
        check("the second window's interface loads",
              fx.wait_line(r"^EVENT %s ready " % re.escape(second_ui)) is not None)
        wins = wait_windows(2)
        check("two browser windows map", len(wins) == 2, wins)
        other = [w_ for w_ in wins if w_ != main]
        icons = [window_icon(w_) for w_ in wins]
        check("every window's icon is the 32x32 logo", len(icons) == 2 and all(is_logo_icon(i) for i in icons),
              [i[:2] if i else None for i in icons])
        ok, listed = fx.invoke("chrome", "test_windows")
        check("the window table lists main, then the new window", listed == ["main", label], listed)

        # Ctrl+T reaches "chrome" only, also while the second window has the focus.
        if other:
            run("xdotool", "windowfocus", "--sync", str(other[0]))
        start = fx.mark()
        run("xdotool", "key", "ctrl+t")
        line = fx.wait_line(r"^EVENT \S+ menu-action ", start)
        check("Ctrl+T sends menu-action new-tab to chrome", line == 'EVENT chrome menu-action "new-tab"', line)
        time.sleep(1)
        check("the second window's interface gets no menu-action", fx.count(r"^EVENT %s menu-action" %
                                                                            re.escape(second_ui), start) == 0)

        start = fx.mark()
        gd = run("gdbus", "call", "--session", "--dest", "com.tolvar.browser", "--object-path", "/com/tolvar/browser",
                 "--method", "org.gtk.Actions.Activate", "mb-memory", "[]", "{}")
        line = fx.wait_line(r"^EVENT \S+ menu-action ", start)
        check("activating mb-memory over the bus sends menu-action memory", line ==
              'EVENT chrome menu-action "memory"', (gd.stderr, line))

        # Moving the tab into the second window.
        start = fx.mark()
        ok, value = fx.invoke("chrome", "move_tab_webview", {"tabId": "tab-1", "targetWindow": label,
                                                              "meta": {"pinned": True}})
        check("move_tab_webview answers null", ok and value is None, value)
        line = fx.wait_line(r"^EVENT \S+ tab-adopted ", start)
        check("tab-adopted goes to the target window's interface",
              line == 'EVENT %s tab-adopted {"tabId":"tab-1","meta":{"pinned":true}}' % second_ui, line)
        ok, value = fx.invoke(second_ui, "test_layout_tab", {"label": "tab-1", "x": 40, "y": 60, "width": 200,
                                                              "height": 100})
        check("the moved tab is laid out in the second window", ok, value)
        if other:
            seen = wait_pixel(other[0], b + 140, b + 110, GREEN, work)
            check("the moved tab shows in the second window", close_to(seen, GREEN), seen)
            # The windows overlap: the main window is looked at with the other unmapped.
            run("xdotool", "windowunmap", "--sync", str(other[0]))
            seen = wait_pixel(main, b + 250, b + 300, BLUE, work)
            check("and no longer in the main window", close_to(seen, BLUE), seen)
            run("xdotool", "windowmap", "--sync", str(other[0]))
        ok, value = fx.invoke("chrome", "move_tab_webview", {"tabId": "x", "targetWindow": "nope", "meta": None})
        check("an unknown target window is refused", not ok and value == "no window nope", value)
        start = fx.mark()
        ok, value = fx.invoke("chrome", "move_tab_webview", {"tabId": second_ui, "targetWindow": "main",
                                                              "meta": 1})
        line = fx.wait_line(r"^EVENT chrome tab-adopted ", start)
        check("a UI webview counts as an unknown tab: null and the event", ok and value is None and line, line)
        ok, listed = fx.invoke("chrome", "test_windows")
        still = fx.invoke(second_ui, "test_windows")
        check("the UI webview stayed in its window", still[0], still)
        ok, value = fx.invoke("chrome", "move_tab_webview", {"targetWindow": "main", "meta": 1})
        check("a missing argument is an argument error naming the key", not ok and "tabId" in str(value), value)

        # Plugin commands outside the granted list are refused before any body runs.
        for command in ("plugin:window|maximize", "plugin:global-shortcut|register", "plugin:log|log"):
            answer = fx.invoke("chrome", command, {"shortcut": "Escape", "message": "x", "level": 1})
            check("%s is refused" % command, answer == (False, "Command %s not allowed by ACL" % command), answer)

        # A granted plugin command that has no body here passes the ACL and is not found.
        answer = fx.invoke("chrome", "plugin:window|is_maximized")
        check("a granted command without a body is not found", answer == (False, "Command is_maximized not found"),
              answer)

        # A call without this run's invocation key: its command never runs, no
        # answer comes from the shell, one line on standard error each.
        start = fx.mark()
        forged = {"wrong": "0" * 32, "none": None, "number": 7}
        for name, key in forged.items():
            fx.send_event("chrome", "test:forge", {"id": name, "key": key})
        ok, value = fx.invoke("chrome", "test_windows")  # a genuine call behind them still works
        time.sleep(1)
        stderr = fx.stderr_text()
        check("calls with a wrong or missing invocation key run nothing",
              ok and fx.count(r"^EVENT chrome forged ", start) == 0, fx.lines[start:])
        # WebKit settles a dropped reply with undefined: nothing from the shell.
        check("no such call is answered by the shell",
              fx.count(r'^EVENT chrome forge-answer \{"id":"\w+","value":"undefined"\}$', start) == len(forged),
              fx.lines[start:])
        check("each such call leaves one line on standard error",
              stderr.count("ipc: a call from chrome carries a wrong invocation key\n") == len(forged), stderr)

        # Escape: captured by both interfaces, one press gives each one event.
        fx.invoke("chrome", "escape_capture", {"active": True})
        fx.invoke(second_ui, "escape_capture", {"active": True})
        start = fx.mark()
        run("xdotool", "key", "Escape")
        fx.wait_line(r"^EVENT chrome tolvar:escape", start)
        fx.wait_line(r"^EVENT %s tolvar:escape" % re.escape(second_ui), start)
        time.sleep(1)
        counts = (fx.count(r"^EVENT chrome tolvar:escape null", start),
                  fx.count(r"^EVENT %s tolvar:escape null" % re.escape(second_ui), start))
        check("a captured Escape press reaches every interface once", counts == (1, 1), counts)
        fx.invoke("chrome", "escape_capture", {"active": False})
        start = fx.mark()
        run("xdotool", "key", "Escape")
        line = fx.wait_line(r"^EVENT \S+ tolvar:escape", start, timeout=2)
        check("one release keeps the capture", line is not None, line)
        fx.invoke(second_ui, "escape_capture", {"active": False})
        start = fx.mark()
        run("xdotool", "key", "Escape")
        time.sleep(2)
        check("after the last release Escape sends nothing", fx.count(r"tolvar:escape", start) == 0,
              fx.lines[start:])

        # Hiding to the tray and showing again; the accent icon.
        ok, value = fx.invoke(second_ui, "hide_to_tray")
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline and len(windows_named("Tolvar Browser")) != 1:
            time.sleep(0.2)
        check("hide_to_tray hides the calling window only", ok and len(windows_named("Tolvar Browser")) == 1,
              (value, windows_named("Tolvar Browser")))
        ok, value = fx.invoke("chrome", "show_from_tray")
        check("show_from_tray answers null", ok and value is None, value)
        tray_dir = os.path.join(os.environ["XDG_RUNTIME_DIR"], "tolvar-browser-%d" % fx.proc.pid)
        before = sorted(os.listdir(tray_dir)) if os.path.isdir(tray_dir) else []
        ok, value = fx.invoke("chrome", "set_accent_icon", {"accent": "rose", "dark": False})
        after = sorted(os.listdir(tray_dir)) if os.path.isdir(tray_dir) else []
        check("set_accent_icon replaces the tray image file", ok and len(before) == 1 and len(after) == 1 and
              before != after, (value, before, after))
        if after:
            size = run("identify", "-format", "%wx%h %[channels]", os.path.join(tray_dir, after[0])).stdout
            check("the tray image is a 256x256 RGBA PNG", size.startswith("256x256 srgba"), size)
        ok, value = fx.invoke("chrome", "set_accent_icon", {"accent": "rose"})
        check("set_accent_icon without dark is an argument error", not ok and "dark" in str(value), value)

        # A second launch: shows the browser and hands over every web address, in order.
        start = fx.mark()
        second = subprocess.run([FIXTURE, "--x", "https://a.test/", "http://b.test/"], capture_output=True,
                                text=True, env=dict(os.environ, FIXTURE_DATA_DIR=data), timeout=WAIT)
        check("the second launch exits", second.returncode == 0, second.returncode)
        fx.wait_line(r'^EVENT chrome open-url "http://b.test/"', start)
        time.sleep(1)
        opened = [line for line in fx.lines[start:] if "open-url" in line]
        check("chrome gets open-url for https://a.test/ then http://b.test/",
              opened == ['EVENT chrome open-url "https://a.test/"', 'EVENT chrome open-url "http://b.test/"'],
              fx.lines[start:])
        # The second window is still hidden to the tray: only main shows.
        check("no further window appears", len(windows_named("Tolvar Browser")) == 1 and
              fx.invoke("chrome", "test_windows")[1] == ["main", label], windows_named("Tolvar Browser"))

        # Closing one of two windows deletes its session row; the rest stays.
        fx.invoke("chrome", "test_session_save", {"label": "main", "data": "{}"})
        fx.invoke("chrome", "test_session_save", {"label": label, "data": "{}"})
        start = fx.mark()
        fx.invoke(second_ui, "plugin:window|close")
        deadline = time.monotonic() + WAIT
        listed = None
        while time.monotonic() < deadline:
            listed = fx.invoke("chrome", "test_windows")[1]
            if listed == ["main"]:
                break
            time.sleep(0.2)
        check("the closed window is gone", listed == ["main"], listed)
        ok, rows = fx.invoke("chrome", "test_sessions")
        check("closing one of two windows deletes its session row", rows == ["main"], rows)
        check("closing one of two windows sends no close-requested", fx.count(r"close-requested", start) == 0,
              fx.lines[start:])
        ok, size = fx.invoke("chrome", "test_setting", {"key": "window_size"})
        check("a close saves the window size", size == "1280x820", size)
        check("a command nobody takes is refused by name",
              fx.invoke("chrome", "no_such_command") == (False, "Command no_such_command not found"))

        # The last two windows closed together: the first deletes its session
        # row, the second is the last one: its interface hears close-requested
        # (the other, already closing, hears nothing) and the process ends (no
        # tray host keeps it).
        ok, third = fx.invoke("chrome", "create_browser_window")
        third_ui = "chrome-" + str(third)
        check("a third window's interface loads",
              ok and fx.wait_line(r"^EVENT %s ready " % re.escape(third_ui)) is not None, third)
        fx.invoke("chrome", "test_session_save", {"label": third, "data": "{}"})
        # Its page stays busy for a while after asking, so its window waits.
        fx.proc.stdin.write('%s {"id":"third","cmd":"plugin:window|close","args":{},"spin":700}\n' % third_ui)
        fx.proc.stdin.flush()
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline and fx.invoke("chrome", "test_sessions")[1] != ["main"]:
            pass  # its close was handled; the window may still wait for its page (up to a second)
        fx.proc.stdin.write('chrome {"id":"last","cmd":"plugin:window|close","args":{}}\n')
        fx.proc.stdin.flush()
        try:
            fx.proc.wait(WAIT)
        except subprocess.TimeoutExpired:
            pass
        check("closing the last window without a tray host ends the process", fx.proc.poll() == 0, fx.proc.poll())
        fx.wait_line(r"^EXIT$", timeout=5)
        with fx.cond:
            tail = list(fx.lines)
        heard = [i for i, line in enumerate(tail) if line == "EVENT chrome close-requested null"]
        check("the last window's interface hears close-requested once, before the process ends",
              len(heard) == 1 and "EXIT" in tail and heard[0] < tail.index("EXIT"), tail[-5:])
        check("the window closing beside it hears none", fx.count(r"^EVENT %s close-requested" %
                                                                  re.escape(third_ui)) == 0, tail[-5:])
        check("the close was not answered by an error", fx.count(r"^REPLY chrome last err") == 0)
    finally:
        fx.stop()


def scale_two_checks(work):
    """The main checks' data folder again, at GDK_SCALE=2."""
    fx = Fixture(os.path.join(work, "main"), {"GDK_SCALE": "2"})
    try:
        fx.wait_line(r"^EVENT chrome ready ")
        ok, rows = fx.invoke("chrome", "test_sessions")
        check("the last window's session row stayed, the one closed beside it is gone", ok and rows == ["main"], rows)
        wins = wait_windows(1)
        if not wins:
            check("a window maps at scale 2", False)
            return
        x, y, w, h = geometry(wins[0])
        b = border_of(w, h, 2560, 1640)
        check("at scale 2 the saved 1280x820 opens at 2560x1640 physical pixels", b is not None, (w, h))
        time.sleep(0.5)  # clear of the resize throttle
        run("xdotool", "windowsize", str(wins[0]), str(2400 + 2 * (b or 0)), str(1600 + 2 * (b or 0)))
        deadline = time.monotonic() + WAIT
        size = None
        while time.monotonic() < deadline:
            size = fx.invoke("chrome", "test_setting", {"key": "window_size"})[1]
            if size == "1200x800":
                break
            time.sleep(0.2)
        check("a resize to 2400x1600 physical pixels at scale 2 saves 1200x800", size == "1200x800", size)
    finally:
        fx.stop()


def saved_size_checks(work):
    for saved, inner in (("800x600", (1000, 680)), ("1600x1000", (1600, 1000))):
        fx = Fixture(os.path.join(work, "size-" + saved), {"FIXTURE_SAVED_SIZE": saved})
        try:
            fx.wait_line(r"^EVENT chrome ready ")
            wins = wait_windows(1)
            if not wins:
                check("a window maps for saved size " + saved, False)
                continue
            x, y, w, h = geometry(wins[0])
            check("a saved %s opens at %dx%d" % ((saved,) + inner),
                  border_of(w, h, *inner) is not None, (w, h))
        finally:
            fx.stop()


def cdp_port_check(work):
    for value, expected in (("+9222", "9222"), ("92 22", "nocdp"), ("0", "0")):
        fx = Fixture(os.path.join(work, "cdp"), {"TOLVAR_CDP_PORT": value})
        try:
            line = fx.wait_line(r"^ENGINE ")
            check("TOLVAR_CDP_PORT=%r gives %s" % (value, expected), line and line.endswith(" " + expected), line)
        finally:
            fx.stop()


def held_events_check(work):
    """An event sent to an interface before its page has loaded arrives once it has."""
    fx = Fixture(os.path.join(work, "held"))
    try:
        fx.wait_line(r"^EVENT chrome ready ")
        start = fx.mark()
        ok, label = fx.invoke("chrome", "test_window_then_event", {"payload": {"tabId": "t-early", "meta": {}}})
        check("a window is opened for the early event", ok, label)
        ui = "chrome-" + str(label)
        ready = fx.wait_line(r"^EVENT %s ready " % re.escape(ui), start)
        line = fx.wait_line(r"^EVENT %s tab-adopted " % re.escape(ui), start)
        check("the early tab-adopted reaches the new interface after it is ready",
              ready is not None and line == 'EVENT %s tab-adopted {"tabId":"t-early","meta":{}}' % ui and
              fx.lines.index(ready) < fx.lines.index(line), (ready, line))
    finally:
        fx.stop()


def browser_check(work):
    """tolvar-browser itself opens its window with its start page."""
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "xdg-data"),
               XDG_CONFIG_HOME=os.path.join(work, "xdg-config"))
    proc = subprocess.Popen([BROWSER], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    try:
        wins = wait_windows(1)
        check("tolvar-browser maps its window", len(wins) == 1, wins)
        if wins:
            x, y, w, h = geometry(wins[0])
            b = border_of(w, h, 1280, 820) or 0
            # The interface starts with its splash on the light theme's base colour.
            seen = wait_pixel(wins[0], b + 600, b + 20, (240, 237, 230), work)
            check("tolvar-browser shows its interface's splash", close_to(seen, (240, 237, 230)), seen)
    finally:
        proc.terminate()
        proc.wait(10)
    no_display = dict(os.environ)
    no_display.pop("DISPLAY", None)
    no_display.pop("WAYLAND_DISPLAY", None)
    out = run(BROWSER, env=no_display, timeout=WAIT)
    check("without a display it exits with one line", out.returncode != 0 and
          len(out.stderr.strip().splitlines()) == 1 and "xvfb-run" in out.stderr, out.stderr)


def main():
    # GTK and WebKitGTK keep their allocations until exit: under the leak
    # checker of a sanitizer build every exit would fail.
    asan = os.environ.get("ASAN_OPTIONS", "")
    os.environ["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
    work = tempfile.mkdtemp(prefix="tolvar-frame-")
    os.environ["XDG_RUNTIME_DIR"] = os.path.join(work, "runtime")
    os.makedirs(os.environ["XDG_RUNTIME_DIR"], mode=0o700)
    try:
        for part in (main_window_checks, held_events_check, scale_two_checks, saved_size_checks, cdp_port_check,
                     browser_check):
            try:
                part(work)
            except Exception as e:  # a broken part fails, the others still run
                check(part.__name__, False, repr(e))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    passed = sum(results)
    print("%d passed, %d failed" % (passed, len(results) - passed))
    return 0 if passed == len(results) and results else 1


if __name__ == "__main__":
    sys.exit(main())
