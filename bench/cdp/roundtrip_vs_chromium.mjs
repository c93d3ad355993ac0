// The DevTools server's round trips beside Debian's chromium, in one run:
// the median of 1,000 Target.getTargetInfo, of 200 forwarded Runtime.evaluate
// of "1+1" on a loaded page, and of connect plus a first goto of a data URL
// with playwright-core's connectOverCDP. Goals: Target.getTargetInfo at most
// 1.0x chromium, the forwarded evaluation at most 3x.
// usage: node bench/cdp/roundtrip_vs_chromium.mjs --tool build/tools/ipc-call [--rounds N]
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../../browser/shell/tests/devtools/cdp_endpoint/package.json"));
const WebSocket = require("ws");
const { chromium } = require("playwright-core");

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const tool = option("--tool");
const rounds = Number(option("--rounds", "5"));
if (!tool) {
  console.error("usage: node roundtrip_vs_chromium.mjs --tool PATH/ipc-call [--rounds N]");
  process.exit(2);
}

const scratch = mkdtempSync(path.join(tmpdir(), "cdp-bench-"));
const children = [];

function startAndWatch(program, argv, pattern) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, argv, { stdio: ["ignore", "ignore", "pipe"] });
    children.push(child);
    let err = "";
    child.stderr.on("data", (d) => {
      err += d;
      const m = err.match(pattern);
      if (m) resolve(Number(m[1]));
    });
    child.on("exit", (code) => reject(new Error(`${program} ended (${code}): ${err}`)));
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function open(url) {
  const ws = new WebSocket(url, { perMessageDeflate: false });
  await new Promise((resolve, reject) => { ws.on("open", resolve); ws.on("error", reject); });
  let id = 0;
  const pending = new Map();
  ws.on("message", (data) => {
    const msg = JSON.parse(String(data));
    if (msg.id !== undefined && pending.has(msg.id)) {
      pending.get(msg.id)(msg);
      pending.delete(msg.id);
    }
  });
  const call = (method, params = {}) => new Promise((resolve) => {
    const n = ++id;
    pending.set(n, resolve);
    ws.send(JSON.stringify({ id: n, method, params }));
  });
  return { ws, call };
}

// Milliseconds of each sequential call.
async function timeCalls(client, count, method, params) {
  const times = [];
  for (let i = 0; i < count; i++) {
    const t0 = process.hrtime.bigint();
    const reply = await client.call(method, params);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    if (reply.error) throw new Error(`${method}: ${JSON.stringify(reply.error)}`);
  }
  return median(times);
}

async function json(port, p) {
  return (await fetch(`http://127.0.0.1:${port}${p}`)).json();
}

const PAGE = "data:text/html,<title>bench</title><p>round trips</p>";

async function measure(name, port, browserWs, pageWs) {
  const browser = await open(browserWs);
  const info = await timeCalls(browser, 1000, "Target.getTargetInfo");
  browser.ws.close();
  const page = await open(pageWs);
  await page.call("Page.navigate", { url: PAGE });
  await new Promise((r) => setTimeout(r, 200));
  const evaluate = await timeCalls(page, 200, "Runtime.evaluate", { expression: "1+1" });
  page.ws.close();
  const gotos = [];
  for (let i = 0; i < rounds; i++) {
    const t0 = process.hrtime.bigint();
    const pw = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
    await pw.contexts()[0].pages()[0].goto(PAGE);
    gotos.push(Number(process.hrtime.bigint() - t0) / 1e6);
    await pw.close();  // over CDP this only closes the connection
  }
  return { name, info, evaluate, goto: median(gotos) };
}

try {
  const tolvarPort = await startAndWatch(tool, ["--cdp-port", "0", "--data", scratch],
    /engine: CDP ws transport on ws:\/\/127\.0\.0\.1:(\d+)\//);
  const chromiumPort = await startAndWatch("/usr/bin/chromium", ["--headless", "--no-sandbox", "--disable-gpu",
    "--remote-debugging-port=0", `--user-data-dir=${path.join(scratch, "chromium")}`, "about:blank"],
    /DevTools listening on ws:\/\/127\.0\.0\.1:(\d+)\//);
  const tolvarWs = `ws://127.0.0.1:${tolvarPort}/devtools/page/tolvar`;
  const chromiumBrowserWs = (await json(chromiumPort, "/json/version")).webSocketDebuggerUrl;
  const chromiumPageWs = (await json(chromiumPort, "/json/list")).find((t) => t.type === "page").webSocketDebuggerUrl;
  const ours = await measure("tolvar", tolvarPort, tolvarWs, tolvarWs);
  const theirs = await measure("chromium", chromiumPort, chromiumBrowserWs, chromiumPageWs);
  const fmt = (x) => x.toFixed(3).padStart(9);
  console.log("median ms            tolvar  chromium   ratio");
  for (const [label, key] of [["Target.getTargetInfo", "info"], ["Runtime.evaluate 1+1", "evaluate"],
    ["connect + first goto", "goto"]])
    console.log(`${label.padEnd(20)} ${fmt(ours[key])} ${fmt(theirs[key])} ${(ours[key] / theirs[key]).toFixed(2).padStart(7)}`);
  const infoOk = ours.info <= theirs.info;
  const evalOk = ours.evaluate <= 3 * theirs.evaluate;
  console.log(`goals: Target.getTargetInfo <= 1.0x ${infoOk ? "met" : "missed"}; ` +
    `forwarded evaluation <= 3x ${evalOk ? "met" : "missed"}`);
} finally {
  for (const child of children) child.kill("SIGKILL");
  await new Promise((r) => setTimeout(r, 300));
  rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}
