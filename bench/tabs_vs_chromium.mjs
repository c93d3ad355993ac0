// Ten tabs of a loopback page: ipc-call --window's create_tab to the tenth
// "loadFinished", and the process tree's resident memory afterwards, beside
// Debian's chromium (playwright-core) opening the same ten pages in one
// context, in one run. Needs a display (run under xvfb-run -a dbus-run-session).
// Usage: node tabs_vs_chromium.mjs --tool IPC_CALL [--runs N]
import { execFileSync, spawn } from "node:child_process";
import http from "node:http";
import { createRequire } from "node:module";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..");
const { chromium } = createRequire(path.join(root, "browser/ui/package.json"))("playwright-core");
const args = process.argv.slice(2);
const tool = args[args.indexOf("--tool") + 1];
const runs = args.includes("--runs") ? Number(args[args.indexOf("--runs") + 1]) : 3;
const TABS = 10;

const page = "<!doctype html><title>bench</title><style>p{font:16px sans-serif}</style>" +
  Array.from({ length: 200 }, (_, i) => `<p>paragraph ${i} of a loopback page</p>`).join("");
const server = http.createServer((req, res) => {
  res.writeHead(200, { "Content-Type": "text/html" });
  res.end(page);
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const base = `http://127.0.0.1:${server.address().port}`;

// Resident memory of a process and its descendants, in MiB (ps).
function treeMiB(rootPid) {
  const rows = execFileSync("ps", ["-e", "-o", "pid=,ppid=,rss="], { encoding: "utf8" }).trim().split("\n")
    .map((l) => l.trim().split(/\s+/).map(Number));
  const pids = [rootPid];
  for (let i = 0; i < pids.length; i++) for (const [p, pp] of rows) if (pp === pids[i]) pids.push(p);
  return rows.filter(([p]) => pids.includes(p)).reduce((s, [, , rss]) => s + rss, 0) / 1024;
}

async function tolvarRun() {
  const proc = spawn(tool, ["--window", "--page", path.join(root, "browser/shell/tests/tabs/ui_events.html")],
    { stdio: ["pipe", "pipe", "ignore"] });
  const lines = readline.createInterface({ input: proc.stdout });
  const waiting = [];
  lines.on("line", (l) => waiting.shift()?.(l));
  const ask = (name, a) => new Promise((r) => { waiting.push(r); proc.stdin.write(`${name} ${JSON.stringify(a)}\n`); });
  const setting = async (key) => JSON.parse((await ask("setting_get", { key })).split(" ").slice(2).join(" "));
  while ((await setting("ui-ready")) !== "yes") await new Promise((r) => setTimeout(r, 50));
  const started = performance.now();
  const privacy = { blockTrackers: true, fingerprintResistance: false, httpsOnly: false, seed: 0.5 };
  for (let i = 0; i < TABS; i++)
    await ask("create_tab", { tabId: `t${i}`, url: `${base}/p${i}`, rect: { x: 0, y: 0, width: 800, height: 600 },
      visible: i === TABS - 1, incognito: false, privacy });
  for (;;) {
    const events = JSON.parse((await setting("tab-events")) || "[]");
    if (events.filter((e) => e.kind === "loadFinished").length >= TABS) break;
    await new Promise((r) => setTimeout(r, 10));
  }
  const ms = performance.now() - started;
  const mib = treeMiB(proc.pid);
  proc.stdin.end();
  await new Promise((r) => proc.on("exit", r));
  return { ms, mib };
}

async function chromiumRun() {
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: false, args: ["--no-sandbox"] });
  const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  const started = performance.now();
  await Promise.all(Array.from({ length: TABS }, async (_, i) => {
    const p = await context.newPage();
    await p.goto(`${base}/p${i}`, { waitUntil: "load" });
  }));
  const ms = performance.now() - started;
  // The browser process is the child of this one that runs chromium.
  const children = execFileSync("ps", ["-o", "pid=,comm=", "--ppid", String(process.pid)], { encoding: "utf8" })
    .trim().split("\n").map((l) => l.trim().split(/\s+/));
  const browserPid = Number((children.find(([, comm]) => comm.startsWith("chrom")) || [])[0]);
  const mib = browserPid ? treeMiB(browserPid) : NaN;
  await browser.close();
  return { ms, mib };
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const t = [], c = [];
for (let i = 0; i < runs; i++) {
  t.push(await tolvarRun());
  c.push(await chromiumRun());
}
const tm = median(t.map((r) => r.ms)), cm = median(c.map((r) => r.ms));
const tmem = median(t.map((r) => r.mib)), cmem = median(c.map((r) => r.mib));
console.log(`tolvar   ${TABS} tabs to loadFinished: ${tm.toFixed(0)} ms, process tree ${tmem.toFixed(0)} MiB`);
console.log(`chromium ${TABS} pages loaded:         ${cm.toFixed(0)} ms, process tree ${cmem.toFixed(0)} MiB`);
console.log(`time ratio ${(tm / cm).toFixed(2)} (goal at most 1.5), memory ratio ${(tmem / cmem).toFixed(2)}`);
server.close();
