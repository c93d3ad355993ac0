// What the fixture-site checks and benchmarks share: the fixture sites served
// by nginx-light on a free loopback port (configuration and a copy of the site
// in a scratch folder, the engine's embedded serif font as the sites' web
// font), one headless Chromium (Debian's, through playwright-core), the share
// of differing pixels between two frames, and the page list with the script
// condition under which Chromium has finished a page.
import { execFile, spawn, spawnSync } from "node:child_process";
import { copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import pixelmatch from "pixelmatch";
import { chromium } from "playwright-core";
import { PNG } from "pngjs";

export const CHROMIUM = "/usr/bin/chromium";
export const NGINX = "/usr/sbin/nginx";
export const HERE = path.dirname(fileURLToPath(import.meta.url));
export const SITE = path.join(HERE, "site");
const FONT = path.join(HERE, "../../fonts/node_modules/@expo-google-fonts/playfair-display/400Regular/PlayfairDisplay_400Regular.ttf");

// The pages of the live-render comparison. `ready` is a script condition that
// holds in Chromium once the page's late work (fetch, XMLHttpRequest, modules)
// has landed; the engine's render settles its network work itself.
export const LIVE_PAGES = [
  { name: "dom.html" },
  { name: "data.html", ready: "document.getElementById('status').textContent.split(' / ').length === 3" },
  { name: "modules.html", ready: "document.getElementById('legend').textContent !== '' && document.getElementById('shapes').children.length === 6" },
  { name: "sheets.html" },
  { name: "images.html" },
  { name: "fonts.html" },
  { name: "frames.html" },
  { name: "shop.html", ready: "document.getElementById('products').children.length === 6" },
  { name: "loader.html", ready: "document.getElementById('results').textContent.split('; ').length === 7" },
];

// The value of the command-line option `name` ("--name VALUE"), or `fallback`.
export function option(name, fallback = null) {
  const args = process.argv.slice(2);
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
}

// What the checks and benchmarks need and is missing (a sentence), or null.
export function missing(programs) {
  for (const program of programs) {
    if (!existsSync(program)) return `${program} is not installed`;
  }
  return existsSync(FONT) ? null : `${FONT} is missing (scripts/deps.sh installs it)`;
}

// Exits with 77 (skipped) when something the checks need is missing.
export function skipWithout(programs) {
  const why = missing(programs);
  if (why) {
    console.log(`skipped: ${why}`);
    process.exit(77);
  }
}

// A free TCP port of 127.0.0.1.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function portOpen(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
}

// Starts nginx-light serving a copy of a site (the fixture sites unless
// `site` names another folder) from a new folder under `work`. `aliases` maps
// URL path prefixes ending in "/" to folders served as they are (for example
// "/javascript/" to Debian's /usr/share/javascript/). Answers carry
// "Cache-Control: no-store" so that every load (the engine's fresh process and
// Chromium's warm one alike) fetches everything. Returns { origin, root, stop() }.
export async function startSites(work, { site = SITE, aliases = {} } = {}) {
  mkdirSync(work, { recursive: true });
  const dir = mkdtempSync(path.join(work, "sites-"));
  const root = path.join(dir, "root");
  cpSync(site, root, { recursive: true });
  mkdirSync(path.join(root, "fonts"), { recursive: true });
  copyFileSync(FONT, path.join(root, "fonts/site-serif.ttf"));
  const prefix = path.join(dir, "nginx");
  mkdirSync(path.join(prefix, "logs"), { recursive: true });
  const port = await freePort();
  const temp = (name) => `  ${name}_temp_path ${prefix}/${name};\n`;
  writeFileSync(
    path.join(prefix, "nginx.conf"),
    `daemon off;\nmaster_process off;\nerror_log ${prefix}/logs/error.log;\npid ${prefix}/nginx.pid;\n` +
      `events { worker_connections 256; }\nhttp {\n  access_log off;\n` +
      ["client_body", "proxy", "fastcgi", "uwsgi", "scgi"].map(temp).join("") +
      `  types {\n    text/html html;\n    text/css css;\n    application/javascript js mjs;\n` +
      `    application/json json;\n    text/plain txt;\n    image/png png;\n    image/jpeg jpg;\n` +
      `    image/gif gif;\n    image/webp webp;\n    image/svg+xml svg;\n    font/ttf ttf;\n    font/woff woff;\n` +
      `    font/woff2 woff2;\n    video/webm webm;\n  }\n` +
      `  default_type application/octet-stream;\n  keepalive_requests 100000;\n` +
      `  server {\n    listen 127.0.0.1:${port};\n    root ${root};\n    add_header Cache-Control no-store;\n` +
      Object.entries(aliases).map(([prefix, folder]) => `    location ${prefix} { alias ${folder}; }\n`).join("") +
      `  }\n}\n`,
  );
  const child = spawn(NGINX, ["-p", prefix, "-c", path.join(prefix, "nginx.conf")], { stdio: "ignore" });
  let exited = false;
  child.once("exit", () => (exited = true));
  for (let i = 0; i < 300 && !exited && !(await portOpen(port)); i++) await new Promise((r) => setTimeout(r, 10));
  if (exited || !(await portOpen(port))) throw new Error(`nginx did not start (see ${prefix}/logs/error.log)`);
  return {
    origin: `http://127.0.0.1:${port}`,
    root,
    port,
    // Stops this nginx (by its own process id) and waits until its port is closed.
    async stop() {
      if (!exited) {
        const gone = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await gone;
      }
      for (let i = 0; i < 200 && (await portOpen(port)); i++) await new Promise((r) => setTimeout(r, 10));
    },
    remove() {
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// One headless Chromium with scripts on, at `width` CSS px and scale 1.
export async function launchChromium(work, width, height = 800) {
  const profile = mkdtempSync(path.join(work, "chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--allow-file-access-from-files", "--hide-scrollbars"],
    viewport: { width, height },
    deviceScaleFactor: 1,
  });
  const tab = await context.newPage();
  return {
    context,
    tab,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Loads `url` in the tab and waits until the page's late work is done: the
// load event, the page's own condition when it has one, and its fonts.
export async function loadPage(tab, url, ready, timeout = 30000) {
  await tab.goto(url, { waitUntil: "load", timeout });
  if (ready) await tab.waitForFunction(ready, null, { timeout });
  await tab.evaluate(() => document.fonts.ready.then(() => true));
}

// A copy of `img` on a white canvas of width × height.
function padded(img, width, height) {
  if (img.width === width && img.height === height) return img;
  const out = new PNG({ width, height });
  out.data.fill(255);
  for (let y = 0; y < Math.min(img.height, height); y++) {
    const from = y * img.width * 4;
    img.data.copy(out.data, y * width * 4, from, from + Math.min(img.width, width) * 4);
  }
  return out;
}

// The share of differing pixels between two PNG frames (pixelmatch threshold
// 0.1), both padded with white to the larger size; the share that counts every
// pixel of the rows by which one frame is taller as differing
// (`shareWithHeight`); and the diff picture.
export function differingShare(oursPng, theirsPng) {
  const ours = PNG.sync.read(oursPng);
  const theirs = PNG.sync.read(theirsPng);
  const width = Math.max(ours.width, theirs.width);
  const height = Math.max(ours.height, theirs.height);
  const diff = new PNG({ width, height });
  const differing = pixelmatch(padded(ours, width, height).data, padded(theirs, width, height).data, diff.data, width,
    height, { threshold: 0.1 });
  const shared = Math.min(ours.height, theirs.height);
  let markedBelow = 0; // pixels pixelmatch marked (pure red) below the shared rows
  for (let i = shared * width * 4; i < diff.data.length; i += 4) {
    if (diff.data[i] === 255 && diff.data[i + 1] === 0 && diff.data[i + 2] === 0) markedBelow++;
  }
  const shareWithHeight = (differing - markedBelow + width * (height - shared)) / (width * height);
  return { share: differing / (width * height), shareWithHeight, ours, theirs, diff: PNG.sync.write(diff) };
}

export function pngSize(png) {
  const { width, height } = PNG.sync.read(png);
  return { width, height };
}

export function median(values) {
  const s = [...values].sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}

// The value of the last "[eval] " console line of a page-shot output, or null.
export function lastEval(output) {
  let found = null;
  for (const line of output.split("\n")) {
    const at = line.indexOf("[eval] ");
    if (at >= 0) found = line.slice(at + "[eval] ".length);
  }
  return found;
}

// `page-shot live --console` of `url` at `width` into `out`, with `expression`
// evaluated after load (TOLVAR_EVAL_AFTER; it should give a JSON text).
// Returns { png, evalText, value, lines } (value: the parsed JSON of the last
// evaluation or null; lines: the page's console lines other than evaluations,
// after the frame's size, hash and link regions) or { error }.
export function engineRender(tool, url, width, out, expression) {
  const run = spawnSync(tool, ["live", "--console", url, String(width), out], renderOptions(expression));
  if (run.error || run.status !== 0) {
    return { error: `page-shot live ${run.error ? run.error.message : `exit ${run.status}`}: ${(run.stderr ?? "").trim().slice(-400)}` };
  }
  return renderResult(run.stdout, out);
}

// engineRender without blocking: a promise of its result, so that a check can
// have Chromium load one page while the engine renders the next.
export function engineRenderAsync(tool, url, width, out, expression) {
  return new Promise((resolve) => {
    execFile(tool, ["live", "--console", url, String(width), out], renderOptions(expression), (error, stdout, stderr) => {
      if (error) {
        const why = typeof error.code === "number" ? `exit ${error.code}` : error.killed ? `killed (${error.signal}) after 120 s` : error.message;
        resolve({ error: `page-shot live ${why}: ${(stderr ?? "").trim().slice(-400)}` });
      } else {
        resolve(renderResult(stdout, out));
      }
    });
  });
}

function renderOptions(expression) {
  return { encoding: "utf8", timeout: 120000, maxBuffer: 64 * 1024 * 1024, env: { ...process.env, TOLVAR_EVAL_AFTER: expression } };
}

function renderResult(stdout, out) {
  const evalText = lastEval(stdout);
  let value = null;
  try {
    value = evalText === null ? null : JSON.parse(evalText);
  } catch {
    value = null;
  }
  const all = stdout.split("\n").slice(2);
  let first = 0;
  while (first < all.length && /^-?[\d.]+ -?[\d.]+ [\d.]+ [\d.]+ \S+$/.test(all[first])) first++;
  const lines = all.slice(first).filter((line) => line !== "" && !line.includes("[eval] "));
  return { png: readFileSync(out), evalText, value, lines };
}

// Where two texts first differ, with a little context.
export function firstDifference(a, b) {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  const show = (s) => JSON.stringify(s.slice(Math.max(0, i - 20), i + 40));
  return `at ${i}: engine ${show(a)}, chromium ${show(b)}`;
}

// A departures file: one known difference per line, "PAGE KIND REASON" or,
// for pixels, "PAGE pixels P REASON" (its share of differing pixels may reach
// P percent); lines starting with "#" are comments. Returns a map page ->
// { kind: reason } with pixels as { limit (a share), reason }.
export function readDepartures(file) {
  const departures = new Map();
  for (const line of readFileSync(file, "utf8").split("\n")) {
    if (line.startsWith("#")) continue;
    const m = /^(\S+) (?:pixels (\d+(?:\.\d+)?)|(\S+)) (.+)$/.exec(line);
    if (!m) continue;
    const entry = departures.get(m[1]) ?? {};
    if (m[2] !== undefined) entry.pixels = { limit: Number(m[2]) / 100, reason: m[4] };
    else entry[m[3]] = m[4];
    departures.set(m[1], entry);
  }
  return departures;
}

// A line-oriented conversation with a child process: `ask(command, lines)`
// writes one command and resolves with the next `lines` answer lines (or, with
// `until`, every line up to and including the first equal to it).
export function conversation(child) {
  let buffer = "";
  const lines = [];
  let waiter = null;
  const wake = () => {
    if (waiter && waiter.check()) {
      const w = waiter;
      waiter = null;
      w.resolve(w.take());
    }
  };
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (chunk) => {
    buffer += chunk;
    let nl;
    while ((nl = buffer.indexOf("\n")) >= 0) {
      lines.push(buffer.slice(0, nl));
      buffer = buffer.slice(nl + 1);
    }
    wake();
  });
  let ended = false;
  child.once("exit", () => {
    ended = true;
    if (waiter) {
      const w = waiter;
      waiter = null;
      w.reject(new Error("the session ended"));
    }
  });
  return {
    ask(command, count = 1, until = null) {
      return new Promise((resolve, reject) => {
        if (ended) return reject(new Error("the session ended"));
        const check = until === null ? () => lines.length >= count : () => lines.includes(until);
        const take = until === null ? () => lines.splice(0, count) : () => lines.splice(0, lines.indexOf(until) + 1);
        waiter = { resolve, reject, check, take };
        child.stdin.write(command + "\n");
        wake();
      });
    },
  };
}
