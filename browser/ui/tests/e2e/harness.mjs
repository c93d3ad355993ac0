// The real-shell harness: tolvar-browser --automation on the X display of the
// run (ctest starts every check under xvfb-run, and run.sh in a session bus), driven
// through WebKit's WebDriver (Debian's webkit2gtk-driver) over W3C WebDriver,
// with a fresh data folder per launch and loopback pages served by node.
// `browser.console` collects the UI page's console lines (policy violations,
// uncaught errors).
//
//   const site = await serveLoopback({ "/page": { body: "<title>P</title>" } });
//   const browser = await launchBrowser();
//   await browser.waitFor(() => !!document.querySelector(".app-root"));
//   await browser.skipOnboarding();
//   await browser.launchAgain(site.url("/page"));   // a second launch: the URL opens in a tab
//   ...
//   await browser.quit(); await site.close();
//
// Scripts given to `execute`/`waitFor` run in the main window's UI page (the
// automation session's view); functions are sent as their source text.
import { spawn, execFile } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

export const BROWSER = process.env.TOLVAR_BROWSER;
export const DRIVER = process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver";
export const WINDOW_SUFFIX = " - Tolvar Browser";

// W3C WebDriver key values.
export const KEY = {
  Control: "\uE009", Shift: "\uE008", Alt: "\uE00A", Escape: "\uE00C", Enter: "\uE007", Tab: "\uE004",
  Backspace: "\uE003", ArrowLeft: "\uE012", ArrowUp: "\uE013", ArrowRight: "\uE014", ArrowDown: "\uE015",
};

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function freePort() {
  return await new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A loopback HTTP server. `routes` maps a path (query left out) to
// { body, type = "text/html", status = 200, headers = {} } or to a function
// (req, res) => void. Every request is recorded in `requests` ({ method, url,
// headers }) before it is answered; unknown paths answer 404.
export async function serveLoopback(routes = {}) {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push({ method: req.method, url: req.url, headers: req.headers });
    const route = routes[req.url.split("?")[0]];
    if (typeof route === "function") return route(req, res);
    if (!route) {
      res.writeHead(404, { "Content-Length": 0 });
      return res.end();
    }
    const body = Buffer.from(route.body ?? "");
    res.writeHead(route.status ?? 200, { "Content-Type": route.type ?? "text/html; charset=utf-8",
                                         "Content-Length": body.length, ...(route.headers ?? {}) });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    requests,
    routes,
    url: (p) => base + p,
    // Resolves once a request for `p` (query left out) has arrived.
    waitForRequest: async (p, timeout = 30000) => {
      const deadline = Date.now() + timeout;
      while (Date.now() < deadline) {
        const hit = requests.find((r) => r.url.split("?")[0] === p);
        if (hit) return hit;
        await sleep(50);
      }
      throw new Error(`no request for ${p} within ${timeout} ms`);
    },
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(() => resolve()); }),
  };
}

// An X screenshot of a window (ImageMagick's import) as raw RGB.
export class Shot {
  constructor(width, height, data) {
    Object.assign(this, { width, height, data });
  }
  static async of(windowId) {
    const { stdout } = await run("import", ["-window", windowId, "-depth", "8", "ppm:-"],
                                 { encoding: "buffer", maxBuffer: 64 << 20 });
    const header = /^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(stdout.subarray(0, 64).toString("latin1"));
    if (!header) throw new Error("import gave no picture");
    return new Shot(Number(header[1]), Number(header[2]), stdout.subarray(header[0].length));
  }
  pixel(x, y) {
    const i = 3 * (y * this.width + x);
    return [this.data[i], this.data[i + 1], this.data[i + 2]];
  }
  // The smallest rectangle { x, y, width, height } holding every pixel of
  // exactly `rgb`; null when there is none.
  bounds(rgb) {
    let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
    for (let y = 0; y < this.height; y++)
      for (let x = 0; x < this.width; x++) {
        const i = 3 * (y * this.width + x);
        if (this.data[i] !== rgb[0] || this.data[i + 1] !== rgb[1] || this.data[i + 2] !== rgb[2]) continue;
        x0 = Math.min(x0, x), y0 = Math.min(y0, y), x1 = Math.max(x1, x), y1 = Math.max(y1, y);
      }
    return x1 < 0 ? null : { x: x0, y: y0, width: x1 - x0 + 1, height: y1 - y0 + 1 };
  }
  // Pixels within `tolerance` of `rgb` on every channel, in the rectangle.
  count(rgb, { x = 0, y = 0, width = this.width, height = this.height, tolerance = 8 } = {}) {
    let n = 0;
    for (let j = y; j < Math.min(y + height, this.height); j++)
      for (let i = x; i < Math.min(x + width, this.width); i++) {
        const p = this.pixel(i, j);
        if (Math.abs(p[0] - rgb[0]) <= tolerance && Math.abs(p[1] - rgb[1]) <= tolerance && Math.abs(p[2] - rgb[2]) <= tolerance) n++;
      }
    return n;
  }
}

// The top-level X windows with a name, from `xwininfo -root -tree`: [{ id, name }].
export async function xWindows() {
  const { stdout } = await run("xwininfo", ["-root", "-tree"]);
  const out = [];
  for (const line of stdout.split("\n")) {
    const m = /^\s*(0x[0-9a-f]+) "(.*)":/.exec(line);
    if (m) out.push({ id: m[1], name: m[2] });
  }
  return out;
}

class WebDriverError extends Error {}

// One browser: its WebDriver process, its session and its data folder.
export class Browser {
  constructor(fields) {
    Object.assign(this, fields);
  }

  async #command(method, route, body) {
    const response = await fetch(`http://127.0.0.1:${this.port}/session/${this.session}${route}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new WebDriverError(`${route}: ${answer.value?.error}: ${answer.value?.message}`);
    return answer.value;
  }

  // Runs `script` (a function or a function body) in the UI page with `args`; gives its value.
  async execute(script, ...args) {
    const body = typeof script === "function" ? `return (${script}).apply(null, arguments);` : script;
    return await this.#command("POST", "/execute/sync", { script: body, args });
  }

  // Runs an async function in the UI page and gives what its promise resolves to.
  async executeAsync(fn, ...args) {
    const body = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
        .then((value) => done({ ok: value === undefined ? null : value }), (e) => done({ err: String(e && e.message || e) }));`;
    const answer = await this.#command("POST", "/execute/async", { script: body, args });
    if (answer && "err" in answer) throw new Error(answer.err);
    return answer ? answer.ok : answer;
  }

  // Calls a shell command from the UI page through the real transport.
  async invoke(command, args = {}) {
    return await this.executeAsync((c, a) => window.__TOLVAR__.invoke(c, a), command, args);
  }

  // Polls `script` in the UI page until it gives a truthy value, which is returned.
  async waitFor(script, { timeout = 60000, interval = 100, what } = {}, ...args) {
    const deadline = Date.now() + timeout;
    let last;
    for (;;) {
      try {
        last = await this.execute(script, ...args);
        if (last) return last;
      } catch (error) {
        last = error;
      }
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what ?? script}: ${last}`);
      await sleep(interval);
    }
  }

  // Presses keys together and releases them in reverse order: press(KEY.Control, "k").
  async press(...keys) {
    const actions = [...keys.map((value) => ({ type: "keyDown", value })),
                     ...keys.slice().reverse().map((value) => ({ type: "keyUp", value }))];
    await this.#command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
    await this.#command("DELETE", "/actions");
  }

  async find(selector) {
    const found = await this.#command("POST", "/element", { using: "css selector", value: selector });
    return Object.values(found)[0];
  }

  // A real pointer click on the element `selector` finds.
  async click(selector) {
    const element = await this.find(selector);
    await this.#command("POST", `/element/${element}/click`, {});
  }

  // A real pointer click on the first button whose text is `text`.
  async clickButton(text) {
    const found = await this.#command("POST", "/element", { using: "xpath", value: `//button[normalize-space(.)=${JSON.stringify(text)}]` });
    await this.#command("POST", `/element/${Object.values(found)[0]}/click`, {});
  }

  // Waits for the splash to end and the onboarding's "Skip" (a fresh data folder shows it once).
  async skipOnboarding({ timeout = 30000 } = {}) {
    await this.waitFor(() => !document.querySelector(".splash") && !!document.querySelector(".onboarding"), { timeout, what: "the onboarding" });
    await this.clickButton("Skip");
    await this.waitFor(() => !document.querySelector(".onboarding"), { what: "the onboarding to close" });
  }

  // Launches the program again with `args` (a second launch hands them to this
  // one over the session bus and ends); resolves with its exit status.
  async launchAgain(...args) {
    const child = spawn(BROWSER, args, { env: this.env, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const status = await new Promise((resolve) => child.on("exit", (code) => resolve(code)));
    if (status !== 0) throw new Error(`second launch ended with ${status}: ${stderr}`);
    return status;
  }

  // The X window of the browser's main window: a shown window titled "Tolvar
  // Browser" or "<page title> - Tolvar Browser" (or exactly `title`); among
  // several, the application's first window. The toolkit keeps an unmapped
  // helper window of the same name.
  async windowId(title = undefined) {
    const named = (await xWindows()).filter((w) =>
      title === undefined ? w.name === "Tolvar Browser" || w.name.endsWith(WINDOW_SUFFIX) : w.name === title);
    const shown = [];
    for (const w of named) {
      const info = await run("xwininfo", ["-id", w.id]).then((r) => r.stdout, () => "");
      if (/Map State: IsViewable/.test(info)) shown.push(w);
    }
    if (shown.length < 2) return shown.length ? shown[0].id : null;
    for (const w of shown) {
      const path = await run("xprop", ["-id", w.id, "_GTK_WINDOW_OBJECT_PATH"]).then((r) => r.stdout, () => "");
      if (/\/window\/1"/.test(path)) return w.id;
    }
    return shown[0].id;
  }

  // Waits until a top-level window has exactly this title; gives its id.
  async waitForWindowTitle(title, timeout = 20000) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const id = await this.windowId(title);
      if (id) return id;
      if (Date.now() > deadline) throw new Error(`no window titled ${JSON.stringify(title)}: ${JSON.stringify(await xWindows())}`);
      await sleep(100);
    }
  }

  // The UI page's console lines so far that match `pattern` (`console` holds them all).
  consoleMatching(pattern) {
    return this.console.filter((line) => pattern.test(line));
  }

  // The main window's icon as the window manager reads it (_NET_WM_ICON:
  // width, height, then ARGB pixels; more sizes may follow), with xprop. The
  // property is briefly absent while the toolkit replaces it: absent for 2 s
  // gives null.
  async windowIcon() {
    const id = await this.windowId();
    if (!id) throw new Error("no browser window on the display");
    for (const deadline = Date.now() + 2000; ; await sleep(50)) {
      const { stdout } = await run("xprop", ["-len", "16000000", "-id", id, "-notype", "-f", "_NET_WM_ICON", "32c", " = $0+\n", "_NET_WM_ICON"],
                                   { maxBuffer: 64 << 20 });
      const numbers = stdout.replace(/^[^=]*=/, "").split(",").map((n) => Number(n.trim())).filter((n) => Number.isFinite(n));
      if (numbers.length > 2) return numbers;
      if (Date.now() > deadline) return null;
    }
  }

  async screenshot() {
    const id = await this.windowId();
    if (!id) throw new Error("no browser window on the display");
    return await Shot.of(id);
  }

  // The browser's processes: the driver's child and its descendants (web,
  // network and GPU processes).
  async browserPids() {
    const { stdout } = await run("ps", ["-e", "-o", "pid=,ppid="]);
    const rows = stdout.trim().split("\n").map((line) => line.trim().split(/\s+/).map(Number));
    const tree = [this.driver.pid];
    for (let i = 0; i < tree.length; i++) tree.push(...rows.filter(([, ppid]) => ppid === tree[i]).map(([pid]) => pid));
    return tree.slice(1);
  }

  // Ends the session, the browser (given 10 s to end by itself with its
  // processes, then terminated), the driver and the data folder.
  async quit() {
    const pids = await this.browserPids();
    try {
      await this.#command("DELETE", "");
    } catch {
      // the browser may be gone already
    }
    const alive = () =>
      pids.filter((pid) => {
        try {
          process.kill(pid, 0);
          return true;
        } catch {
          return false;
        }
      });
    for (const [signal, wait] of [[null, 10000], ["SIGTERM", 5000], ["SIGKILL", 5000]]) {
      if (signal) for (const pid of alive()) process.kill(pid, signal);
      const deadline = Date.now() + wait;
      while (alive().length && Date.now() < deadline) await sleep(50);
      if (!alive().length) break;
    }
    if (this.driver.exitCode === null) {
      const ended = new Promise((resolve) => this.driver.on("exit", resolve));
      this.driver.kill("SIGTERM");
      await ended;
    }
    if (this.ownsData) rmSync(this.dataDir, { recursive: true, force: true, maxRetries: 5 });
  }
}

// Starts WebKitWebDriver and a session whose browser is tolvar-browser
// --automation (`args` follow the switch) with a fresh data folder (or `dataDir`).
export async function launchBrowser({ args = [], env = {}, dataDir } = {}) {
  if (!BROWSER) throw new Error("TOLVAR_BROWSER names no program");
  const ownsData = !dataDir;
  const dir = dataDir ?? mkdtempSync(path.join(os.tmpdir(), "tolvar-e2e-"));
  const browserEnv = {
    ...process.env,
    HOME: dir,
    XDG_DATA_HOME: path.join(dir, "data"),
    XDG_CONFIG_HOME: path.join(dir, "config"),
    XDG_CACHE_HOME: path.join(dir, "cache"),
    // Loopback servers are reached directly whatever proxy the machine names.
    no_proxy: "127.0.0.1,localhost",
    NO_PROXY: "127.0.0.1,localhost",
    // GTK, WebKitGTK, X and Vulkan keep their allocations until exit: the leak
    // checker of a sanitizer build would fail every exit (memory errors are still caught).
    ASAN_OPTIONS: [process.env.ASAN_OPTIONS, "detect_leaks=0"].filter(Boolean).join(":"),
    ...env,
  };
  // The driver on a free port (another run may take the port first: then a new one).
  let port, driver, base;
  let driverLog = "";
  const consoleLines = [];
  for (let attempt = 1; ; attempt++) {
    port = await freePort();
    base = `http://127.0.0.1:${port}`;
    driver = spawn(DRIVER, [`--port=${port}`, "--host=127.0.0.1"], { env: browserEnv, stdio: ["ignore", "ignore", "pipe"] });
    // The browser inherits the driver's standard error, where WebKit writes the
    // automated UI page's console messages ("... CONSOLE <source> <level> <text>").
    driverLog = "";
    let partial = "";
    driver.stderr.on("data", (chunk) => {
      driverLog = (driverLog + chunk).slice(-4000);
      const lines = (partial + chunk).split("\n");
      partial = lines.pop();
      consoleLines.push(...lines.filter((line) => line.includes("CONSOLE ")));
    });
    let ready = false;
    for (const deadline = Date.now() + 20000; !ready && driver.exitCode === null && Date.now() < deadline; ) {
      try {
        ready = (await (await fetch(`${base}/status`)).json()).value?.ready === true;
      } catch {
        // not listening yet
      }
      if (!ready) await sleep(50);
    }
    if (ready) break;
    driver.kill("SIGTERM");
    if (attempt === 3) {
      if (ownsData) rmSync(dir, { recursive: true, force: true });
      throw new Error(`WebKitWebDriver did not start: ${driverLog}`);
    }
  }
  const browser = new Browser({ port, driver, env: browserEnv, dataDir: dir, ownsData, console: consoleLines,
                                driverLog: () => driverLog });
  let answer;
  try {
    const response = await fetch(`${base}/session`, {
      method: "POST",
      signal: AbortSignal.timeout(90000),
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({
        capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: BROWSER, args: ["--automation", ...args] } } },
      }),
    });
    answer = await response.json();
    if (!response.ok) throw new Error(JSON.stringify(answer.value));
  } catch (error) {
    await browser.quit();
    throw new Error(`no WebDriver session: ${error.message} ${driverLog}`);
  }
  browser.session = answer.value.sessionId;
  return browser;
}
