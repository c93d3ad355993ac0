// The UI scenario runner: the built UI in Debian's chromium, with the bridge
// double in place of the shell and a virtual clock. One runner serves the UI
// build output (its `dist`) on 127.0.0.1 with the policy header of the embedded
// asset table (from the app-context tool, `tool`) and holds one chromium; each
// scenario runs in a fresh browser context of its own (own storage, clock,
// routes and page), so scenarios share the browser and the server but nothing
// they could see of each other.
//
// A scenario yields, in order, one line per bridge call, {"cmd":KEY,"args":ARGS}
// or {"emit":NAME,"payload":P}, the outputs of read and eval steps, and
// {"policy":DIRECTIVE} for each policy report of a directive the scenario lists
// in "expectPolicy", {"axe":LABEL,"violations":[...]} for axe steps (serious and critical only; rule
// ids in the step's "skip" are not run), and
// finally {"end":true,"storage":LOCAL_STORAGE,"text":BODY_INNER_TEXT}.
// It fails (ScenarioFailure) when a step finds no element within 10 s, on a
// policy violation, an uncaught page error, or an unreadable scenario.
import { execFileSync } from "node:child_process";
import { readFile } from "node:fs/promises";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");
const uiDir = join(repo, "browser/ui");
const { chromium } = createRequire(join(uiDir, "package.json"))("playwright-core");
const DOUBLE = readFileSync(join(uiDir, "tests/support/bridge_double.js"), "utf8");
const DEFAULT_NOW = Date.parse("2025-01-06T12:00:00Z");
// Real time: a loaded machine can take seconds to lay out an overlay that has just opened.
const FIND_TIMEOUT_MS = 10000;
const SETTLE_MS = 2000;
// Finite animations run in real time. No step reads one halfway: each step
// waits for them to end, and the runner ends them itself (Animation.finish(),
// the state and events of their natural end) rather than wait in real time.
// This bounds how long a chain of animations that each start the next may keep
// a step waiting.
const ANIMATION_SETTLE_MS = 30000;
// How long a finished exit fade may keep its element before the step goes on
// (an element held on purpose by a forwards fill costs this once per settle).
const LEAVING_SETTLE_MS = 1000;
const SLICE_MS = 50;
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".ttf": "font/ttf", ".svg": "image/svg+xml" };

export class ScenarioFailure extends Error {}

// axe-core's browser script: TOLVAR_AXE_CORE, else the UI package's copy.
function axePath() {
  if (process.env.TOLVAR_AXE_CORE) return process.env.TOLVAR_AXE_CORE;
  try {
    return createRequire(join(uiDir, "package.json")).resolve("axe-core/axe.min.js");
  } catch {
    throw new ScenarioFailure("axe-core is not installed (npm ci in browser/ui, or set TOLVAR_AXE_CORE)");
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function serve(dist, policy) {
  const server = createServer(async (request, response) => {
    let path = decodeURIComponent(new URL(request.url, "http://x").pathname);
    if (path === "/") path = "/index.html";
    if (path === "/favicon.ico") return response.writeHead(204).end();
    const file = join(dist, normalize(path).replace(/^(\.\.[/\\])+/, ""));
    if (!file.startsWith(dist)) return response.writeHead(404).end();
    try {
      const body = await readFile(file);
      const headers = { "Content-Type": TYPES[extname(path)] ?? "application/octet-stream" };
      if (path.endsWith(".html")) headers["Content-Security-Policy"] = policy;
      response.writeHead(200, headers).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((ok) => server.listen(0, "127.0.0.1", () => ok(server)));
}

function locate(page, loc) {
  if (!loc || typeof loc !== "object") throw new ScenarioFailure(`bad locator ${JSON.stringify(loc)}`);
  const exact = loc.exact === true;
  let l;
  if (loc.role !== undefined)
    l = page.getByRole(loc.role, { ...(loc.name !== undefined ? { name: loc.name, exact } : {}), ...(Number.isInteger(loc.level) ? { level: loc.level } : {}) });
  else if (loc.placeholder !== undefined) l = page.getByPlaceholder(loc.placeholder, { exact });
  else if (loc.text !== undefined) l = page.getByText(loc.text, { exact });
  else throw new ScenarioFailure(`bad locator ${JSON.stringify(loc)}`);
  return l.nth(Number.isInteger(loc.nth) ? loc.nth : 0);
}

async function found(page, loc) {
  const l = locate(page, loc);
  try {
    await l.waitFor({ state: "visible", timeout: FIND_TIMEOUT_MS });
  } catch {
    throw new ScenarioFailure(`no element for ${JSON.stringify(loc)}`);
  }
  return l;
}

// What one round trip to the page finds: with `animations`, whether a finite
// animation still ran ({running: true}: it is ended now, and the next look
// sees what its end started); then, after message round trips
// that let the tasks already queued behind finished animations run (their
// `finished` promises, whose order against other tasks the browser does not
// fix: the exit fades remove their element then), with `held`, whether a
// finished exit fade still holds an element that is in the document ({held:
// true}); else the bridge calls made since the last look ({calls}), and, when
// no finite animation runs, how far off the virtual clock's next timer is
// ({next}: ms, null when there is none; absent when the clock's timers cannot
// be read: they are playwright-core's own, of the version the UI package's
// lock file pins).
async function look({ animations, held }) {
  if (animations) {
    const running = document.getAnimations().filter((a) => a.playState === "running" && Number.isFinite(a.effect?.getComputedTiming().endTime ?? Infinity));
    for (const a of running) {
      try {
        a.finish();
      } catch {
        // an animation that cannot jump to its end (no timeline) is waited for
      }
    }
    if (running.length) return { running: true };
  }
  for (let i = 0; i < 2; i++) {
    await new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = resolve;
      channel.port2.postMessage(0);
    });
  }
  if (held && document.getAnimations().some((a) => a.playState === "finished" && a.effect?.getTiming().fill === "forwards" && a.effect.target?.isConnected))
    return { held: true };
  const calls = globalThis.__tolvarBridgeDouble.calls.splice(0);
  const clock = globalThis.__pwClock?.controller;
  if (typeof clock?._firstTimer !== "function" || typeof clock._now?.ticks !== "number") return { calls };
  if (document.getAnimations().some((a) => a.playState === "running" && Number.isFinite(a.effect?.getComputedTiming().endTime ?? Infinity))) return { calls };
  const first = clock._firstTimer();
  return { calls, next: first ? first.callAt - clock._now.ticks : null };
}

// Lets the page settle in real time, then prints the bridge calls made so far:
// no request pending (waited for at most SETTLE_MS), no finite animation
// running (at most ANIMATION_SETTLE_MS), and the tasks queued behind them run,
// again while a finished exit fade still holds an element (at most
// LEAVING_SETTLE_MS from the end of the animations' wait). A page that settles
// at once costs one round trip. Records in `pending.next` how far off the
// virtual clock's next timer is when the page has settled with no request
// pending and no finite animation running (undefined otherwise).
async function settle(page, pending, print) {
  pending.next = undefined;
  const start = Date.now();
  let leaving = null; // when the animations' wait ended
  for (;;) {
    const now = Date.now();
    if (leaving === null && pending.size !== 0 && now - start < SETTLE_MS) {
      await sleep(10);
      continue;
    }
    const seen = await page
      .evaluate(look, { animations: leaving === null && now - start < ANIMATION_SETTLE_MS, held: leaving === null || now - leaving < LEAVING_SETTLE_MS })
      .catch(() => null);
    if (seen === null) break; // the page went (a load): what it left is drained below
    if (seen.calls) {
      if (pending.size === 0 && "next" in seen) pending.next = seen.next ?? Infinity;
      return printCalls(seen.calls, print);
    }
    if (!seen.running) leaving ??= now;
    await sleep(10);
  }
  await drain(page, print);
}

function printCalls(calls, print) {
  for (const call of calls) print(call.emit !== undefined ? { emit: call.emit, payload: call.payload } : { cmd: call.cmd, args: call.args });
}

async function drain(page, print) {
  printCalls(await page.evaluate(() => globalThis.__tolvarBridgeDouble.calls.splice(0)).catch(() => []), print);
}

// The whole slices of a wait of `left` ms that end before the virtual clock's
// next timer, `next` ms off: they run no page code, so that the settle after
// each would find the page as the one before did.
function emptySlices(next, left) {
  if (next === undefined) return 0;
  return Math.min(left, Math.max(0, Math.ceil(next / SLICE_MS) - 1) * SLICE_MS);
}

async function step(page, s, pending, print) {
  if ("wait" in s) {
    // Virtual time moves in slices of SLICE_MS, the page settling after each.
    // On a settled page (no request pending, no finite animation running) the
    // slices before the next timer fire nothing: they move as one.
    let left = Number(s.wait) || 0;
    while (left > 0) {
      const empty = pending.size === 0 ? emptySlices(pending.next, left) : 0;
      const slice = empty > 0 ? empty : Math.min(SLICE_MS, left);
      try {
        await page.clock.runFor(slice);
      } catch (error) {
        // a timer callback threw: an uncaught error of the page
        throw new ScenarioFailure(`page error: ${String(error.message ?? error).replace(/^clock\.runFor: (Error: )?/, "")}`);
      }
      left -= slice;
      await settle(page, pending, print);
    }
    return;
  }
  if ("emit" in s) return void (await page.evaluate(([n, p]) => globalThis.__tolvarBridgeDouble.fire(n, p), [s.emit, s.payload ?? null]));
  if ("press" in s) return page.keyboard.press(s.press);
  if ("type" in s) return page.keyboard.type(String(s.type));
  if ("click" in s) {
    const l = await found(page, s.click);
    return l.click({ button: s.button ?? "left", modifiers: s.modifiers ?? [] });
  }
  if ("hover" in s) return (await found(page, s.hover)).hover();
  if ("fill" in s) return (await found(page, s.fill)).fill(String(s.text ?? ""));
  if ("drag" in s) {
    const from = await (await found(page, s.drag)).boundingBox();
    const to = await (await found(page, s.to)).boundingBox();
    if (!from || !to) throw new ScenarioFailure("drag target has no box");
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(to.x + to.width / 2 + (s.dx ?? 0), to.y + to.height / 2 + (s.dy ?? 0), { steps: 10 });
    return page.mouse.up();
  }
  if ("mouse" in s) {
    // real pointer input: {move: [x, y] | locator, dx, dy, steps}, {down: BUTTON | true}, {up: BUTTON | true}
    for (const m of s.mouse) {
      if ("move" in m) {
        let x;
        let y;
        if (Array.isArray(m.move)) [x, y] = m.move.map(Number);
        else {
          const box = await (await found(page, m.move)).boundingBox();
          if (!box) throw new ScenarioFailure("mouse target has no box");
          x = box.x + box.width / 2;
          y = box.y + box.height / 2;
        }
        await page.mouse.move(x + (m.dx ?? 0), y + (m.dy ?? 0), { steps: m.steps ?? 1 });
      } else if ("down" in m) await page.mouse.down({ button: m.down === true ? "left" : m.down });
      else if ("up" in m) await page.mouse.up({ button: m.up === true ? "left" : m.up });
      else throw new ScenarioFailure(`bad mouse action ${JSON.stringify(m)}`);
    }
    return;
  }
  if ("read" in s) {
    const l = await found(page, s.read);
    const value = await l.evaluate((e) => ("value" in e && typeof e.value === "string" ? e.value : e.innerText));
    await drain(page, print);
    return print({ read: value });
  }
  if ("axe" in s) {
    // serious and critical accessibility violations of the page as it stands
    // (axe-core's script is put in a document once: each run starts afresh)
    if (!(await page.evaluate(() => typeof globalThis.axe?.run === "function"))) await page.evaluate(readFileSync(axePath(), "utf8"));
    // axe waits on page timers: the paused clock moves in 1 ms steps until it is done
    let done = false;
    const run = page
      .evaluate(async (skip) => {
        const rules = Object.fromEntries(skip.map((id) => [id, { enabled: false }]));
        const r = await globalThis.axe.run(document, { resultTypes: ["violations"], rules });
        return r.violations.filter((v) => v.impact === "serious" || v.impact === "critical").map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(" ")) }));
      }, Array.isArray(s.skip) ? s.skip.map(String) : [])
      .finally(() => (done = true));
    while (!done) {
      await page.clock.runFor(1);
      await sleep(5);
    }
    const found = await run;
    await drain(page, print);
    return print({ axe: s.axe, violations: found });
  }
  if ("eval" in s) {
    const value = await page.evaluate(String(s.eval));
    await drain(page, print);
    return print({ eval: value === undefined ? null : value });
  }
  throw new ScenarioFailure(`unknown step ${JSON.stringify(s)}`);
}

async function runScenario(browser, origin, sc, print) {
  const [width, height] = sc.viewport ?? [1280, 800];
  const context = await browser.newContext({
    viewport: { width, height },
    locale: sc.locale ?? "en-US",
    timezoneId: sc.timezone ?? "UTC",
    ...(sc.userAgent ? { userAgent: sc.userAgent } : {}),
    ...(sc.reducedMotion ? { reducedMotion: "reduce" } : {}),
  });
  // Nothing outside the served UI is fetched: an outside image or icon fails at
  // once, as it does offline, instead of whatever the machine's network answers.
  await context.route((url) => url.origin !== origin, (route) => route.abort("internetdisconnected"));
  const problems = [];
  const config = { window: sc.window ?? "main", answers: sc.answers ?? {} };
  // Installed a minute early, then paused at the scenario's time before the page loads.
  await context.clock.install({ time: (sc.now ?? DEFAULT_NOW) - 60_000 });
  await context.addInitScript({ content: DOUBLE });
  await context.addInitScript(
    ([cfg, storage]) => {
      if (!sessionStorage.getItem("__tolvarSeeded")) {
        for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, typeof v === "string" ? v : JSON.stringify(v));
        sessionStorage.setItem("__tolvarSeeded", "1");
      }
      globalThis.__tolvarBridgeDouble.install(cfg);
      document.addEventListener("securitypolicyviolation", (e) => console.error(`policy violation: ${e.violatedDirective} ${e.blockedURI}`));
    },
    [config, sc.storage ?? {}],
  );
  const page = await context.newPage();
  await page.clock.pauseAt(sc.now ?? DEFAULT_NOW); // time moves only through wait steps
  const pending = new Set();
  page.on("request", (r) => pending.add(r));
  page.on("requestfinished", (r) => pending.delete(r));
  page.on("requestfailed", (r) => pending.delete(r));
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() !== "error" || !m.text().startsWith("policy violation")) return;
    // a scenario may expect reports of some directives (parsing untrusted markup
    // reports its inline handlers); they are printed, not failures
    const directive = m.text().split(" ")[2];
    if (Array.isArray(sc.expectPolicy) && sc.expectPolicy.includes(directive)) print({ policy: directive });
    else problems.push(m.text());
  });
  page.on("dialog", (d) => (sc.dialogs === "dismiss" ? d.dismiss() : d.accept(sc.prompt ?? undefined)).catch(() => {}));
  try {
    await page.goto(`${origin}/`, { waitUntil: "load" });
    await settle(page, pending, print);
    for (const s of sc.steps ?? []) {
      await step(page, s, pending, print);
      await settle(page, pending, print);
      if (problems.length) break;
    }
    const end = await page.evaluate(() => ({
      storage: Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])),
      text: document.body ? document.body.innerText : "",
    }));
    print({ end: true, ...end });
  } finally {
    await context.close();
  }
  if (problems.length) throw new ScenarioFailure(problems.join("\n"));
}

// Opens the server and the browser; `run(file)` resolves to the scenario's
// lines, calling `onLine` with each as it comes, and rejects with a
// ScenarioFailure (its `lines` those printed before the failure) or the
// browser's own error. A browser that went away (a crash) is started again for
// the next scenario. `close()` ends both.
export async function openRunner({ dist, tool }) {
  dist = resolve(dist);
  const policy = execFileSync(resolve(tool), ["policy", "/index.html"]).toString().trim();
  const server = await serve(dist, policy);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const launch = () => chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
  let browser;
  try {
    browser = await launch();
  } catch (error) {
    server.close();
    throw error;
  }
  let relaunch = null;
  const current = async () => {
    if (browser.isConnected()) return browser;
    relaunch ??= launch().then((b) => ((browser = b), (relaunch = null), b));
    return relaunch;
  };
  return {
    async run(file, onLine = () => {}) {
      const lines = [];
      const print = (value) => {
        lines.push(value);
        onLine(value);
      };
      try {
        let sc;
        try {
          sc = JSON.parse(await readFile(file, "utf8"));
        } catch (error) {
          throw new ScenarioFailure(`unreadable scenario: ${error.message}`);
        }
        await runScenario(await current(), origin, sc, print);
      } catch (error) {
        error.lines = lines;
        throw error;
      }
      return lines;
    },
    async close() {
      await browser.close().catch(() => {});
      server.close();
    },
  };
}
