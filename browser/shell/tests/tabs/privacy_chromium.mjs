// The tab pages' privacy script in Debian's chromium: the text printed by
// `privacy-check script` as an init script on loopback pages.
// Usage: node privacy_chromium.mjs PRIVACY_CHECK UI_DIR (playwright-core from UI_DIR's node_modules).
import { execFileSync } from "node:child_process";
import http from "node:http";
import { createRequire } from "node:module";
import path from "node:path";

const [tool, uiDir] = process.argv.slice(2);
const { chromium } = createRequire(path.resolve(uiDir, "package.json"))("playwright-core");

let failed = 0;
const check = (ok, what) => {
  if (!ok) {
    failed++;
    console.log("FAILED:", what);
  }
};

const server = http.createServer((req, res) => {
  res.writeHead(200, { "Content-Type": "text/html" });
  res.end("<!doctype html><title>p</title><body><canvas id=c width=100 height=100></canvas></body>");
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const port = server.address().port;
const site = `http://127.0.0.1:${port}`;
const other = `http://localhost:${port}`;

const script = (cfg) =>
  execFileSync(tool, ["script", JSON.stringify({ blockTrackers: true, fingerprintResistance: true, httpsOnly: false,
    testHooks: true, permissions: { [site]: { camera: "block", mic: "block", geo: "block", notif: "block" } },
    ...cfg })], { encoding: "utf8" });

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium",
  args: ["--no-sandbox", "--use-gl=angle", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"] });
const trackerRequests = [];

async function open(cfg, url = site + "/") {
  const context = await browser.newContext();
  await context.route("**/*", (route) => {
    const u = route.request().url();
    if (u.startsWith(site) || u.startsWith(other)) return route.continue();
    trackerRequests.push(u);
    return route.fulfill({ status: 200, body: "", headers: { "Access-Control-Allow-Origin": "*" } });
  });
  // Counts how often the configuration is installed.
  await context.addInitScript(() => {
    let value;
    Object.defineProperty(window, "__tolvarCfg", { configurable: true, get: () => value,
      set: (v) => { window.__cfgSets = (window.__cfgSets || 0) + 1; value = v; } });
  });
  const text = script(cfg);
  await context.addInitScript(text);
  await context.addInitScript(text);
  const page = await context.newPage();
  await page.goto(url);
  return { context, page };
}

// Request blocking, element neutralising, permissions, once-only install.
{
  const { context, page } = await open({ seed: 0.25 });
  const r = await page.evaluate(async () => {
    const out = {};
    out.sets = window.__cfgSets;
    const f = await fetch("https://www.google-analytics.com/collect");
    out.fetch = [f.status, f.statusText];
    const x = new XMLHttpRequest();
    x.open("GET", "https://doubleclick.net/x");
    x.send();
    out.xhr = x.__tolvarBlocked;
    out.beacon = navigator.sendBeacon("https://bat.bing.com/b", "d");
    const s = document.createElement("script");
    s.src = "https://connect.facebook.net/sdk.js";
    document.body.appendChild(s);
    await new Promise((r) => setTimeout(r, 50));
    out.script = [s.type, s.hasAttribute("src")];
    out.camera = await navigator.mediaDevices.getUserMedia({ video: true }).then(() => "ok", (e) => [e.name, e.message]);
    out.mic = await navigator.mediaDevices.getUserMedia({ audio: true }).then(() => "ok", (e) => [e.name, e.message]);
    out.geo = await new Promise((r) => navigator.geolocation.getCurrentPosition(() => r("ok"), (e) => r([e.code, e.message])));
    out.notif = await Notification.requestPermission();
    return out;
  });
  check(r.sets === 1, ["installed once", r.sets]);
  check(JSON.stringify(r.fetch) === JSON.stringify([204, "Blocked by Tolvar"]), ["fetch", r.fetch]);
  check(r.xhr === true, "xhr marked");
  check(r.beacon === true, "beacon answered true");
  check(JSON.stringify(r.script) === JSON.stringify(["javascript/blocked", false]), ["script element", r.script]);
  for (const k of ["camera", "mic"]) check(JSON.stringify(r[k]) === JSON.stringify(["NotAllowedError", "Blocked by Tolvar"]), [k, r[k]]);
  check(JSON.stringify(r.geo) === JSON.stringify([1, "Blocked by Tolvar"]), ["geo", r.geo]);
  check(r.notif === "denied", ["notif", r.notif]);
  await new Promise((r) => setTimeout(r, 300));
  // The observer sees an inserted element only after its fetch began (the
  // tab's shell-side blocking answers that one); nothing else left the page.
  check(trackerRequests.filter((u) => !u.endsWith("/sdk.js")).length === 0,
    ["no tracker request left the page", trackerRequests]);
  trackerRequests.length = 0;
  // Switching the configuration takes effect at once.
  const off = await page.evaluate(async () => {
    window.__tolvarCfg = Object.assign({}, window.__tolvarCfg, { blockTrackers: false });
    const f = await fetch("https://www.google-analytics.com/collect");
    return f.status;
  });
  check(off === 200 && trackerRequests.length === 1, ["blocking switched off", off, trackerRequests]);
  // Another origin keeps its permissions.
  const p2 = await context.newPage();
  await p2.goto(other + "/");
  const geo2 = await p2.evaluate(() => new Promise((r) => {
    navigator.geolocation.getCurrentPosition(() => r("ok"), (e) => r(e.message));
    setTimeout(() => r("pending"), 500);
  }));
  check(geo2 !== "Blocked by Tolvar", ["another origin is not blocked", geo2]);
  const webgl = await page.evaluate(() => {
    const gl = document.createElement("canvas").getContext("webgl");
    return gl ? [gl.getParameter(37445), gl.getParameter(37446)] : null;
  });
  check(JSON.stringify(webgl) === JSON.stringify(["Tolvar", "Tolvar Renderer"]), ["webgl", webgl]);
  await context.close();
}

// Canvas noise: equal for equal seeds, 0 as 0.5, different for another seed.
async function noise(seed) {
  const { context, page } = await open({ seed });
  const data = await page.evaluate(() => {
    const c = document.getElementById("c");
    const ctx = c.getContext("2d");
    ctx.fillStyle = "rgb(100, 50, 25)";
    ctx.fillRect(0, 0, 100, 100);
    return Array.from(ctx.getImageData(0, 0, 100, 100).data.filter((_, i) => i % 4 === 0)).join(",");
  });
  const one = await page.evaluate(() => document.getElementById("c").getContext("2d").getImageData(0, 0, 1, 1).data[0]);
  const empty = await page.evaluate(() => { const c = document.createElement("canvas"); c.width = 0; return c.toDataURL(); });
  await context.close();
  return { data, one, empty };
}
const a = await noise(0.5), b = await noise(0.5), z = await noise(0), c = await noise(0.77);
check(a.data === b.data, "same seed, same noise");
check(a.data === z.data, "seed 0 is 0.5");
check(a.data !== c.data, "another seed, other noise");
check(a.data.split(",").some((v) => v !== "100"), "some pixels perturbed");
check(Math.abs(a.one - 100) <= 1, ["a 1 by 1 region", a.one]);
check(a.empty === "data:,", ["a zero-width canvas", a.empty]);

// The page-side tracker test agrees with the shell's on URLs without a second "://".
{
  const { context, page } = await open({ seed: 0.5 });
  const list = execFileSync(tool, ["list"], { encoding: "utf8" }).trim().split("\n");
  let s = 12345;
  const rnd = (n) => { s = (s * 16807) % 2147483647; return s % n; };
  const parts = ["", "www.", "a.b.", "x", "-", "WWW."];
  const tails = ["", "/", "/p?q=1", "?x", "#f", ":8080/", "/a/b.js", "x/"];
  const urls = [];
  for (let i = 0; i < 500; i++) {
    const entry = list[rnd(list.length)];
    const host = rnd(4) === 0 ? "example" + rnd(100) + ".com" : parts[rnd(parts.length)] + entry;
    const scheme = ["https://", "http://", "", "HTTP://"][rnd(4)];
    urls.push(scheme + (rnd(5) === 0 ? host.toUpperCase() : host) + tails[rnd(tails.length)]);
  }
  const shell = execFileSync(tool, ["test"], { input: urls.join("\n") + "\n", encoding: "utf8" }).trim().split("\n");
  const pageSide = await page.evaluate((u) => u.map((x) => String(window.__tolvarIsTracker(x))), urls);
  const differ = urls.filter((u, i) => shell[i] !== pageSide[i]);
  check(differ.length === 0, ["tracker tests agree", differ.slice(0, 5)]);
  const trues = shell.filter((v) => v === "true").length;
  check(shell.length === 500 && trues > 100 && trues < 500, ["both answers occur", shell.length, trues]);
  await context.close();
}

await browser.close();
server.close();
if (failed) process.exit(1);
console.log("privacy script in chromium: all checks passed");
