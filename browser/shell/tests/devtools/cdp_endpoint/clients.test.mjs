// Real automation clients against the real engine (ipc-call --cdp-port 0) and,
// with the same scripts, against Debian's chromium: playwright-core's
// connectOverCDP and puppeteer-core's connect each navigate to pages a loopback
// nginx serves, evaluate, read the title, the content and the DOM through a
// raw protocol session, and take a full-page screenshot. The values must be the
// same; the screenshots of a text-free page the same size with at most 1% of
// pixels differing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import puppeteer from "puppeteer-core";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const IPC_CALL = process.env.TOLVAR_IPC_CALL;
const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";
const NGINX = process.env.NGINX ?? "/usr/sbin/nginx";
const WIDTH = 1024;  // the engine lays out every DevTools navigation at this width

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "cdp-clients-"));
const children = [];

function freePort() {
  return new Promise((resolve) => {
    const srv = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// Starts a program and resolves with the first match of `pattern` in its standard error.
function startAndWatch(program, args, pattern, env = process.env) {
  return new Promise((resolve, reject) => {
    // Each program leads a process group of its own, so that the clean-up can
    // stop its helpers too (chromium's renderer and crash handler write into
    // the profile folder until they end).
    const child = spawn(program, args, { stdio: ["ignore", "ignore", "pipe"], env, detached: true });
    children.push(child);
    let err = "";
    child.stderr.on("data", (d) => {
      err += d;
      const m = err.match(pattern);
      if (m) resolve(m);
    });
    child.on("exit", (code) => reject(new Error(`${program} ended (${code}): ${err}`)));
  });
}

async function startSite() {
  const port = await freePort();
  const conf = path.join(scratch, "nginx.conf");
  fs.mkdirSync(path.join(scratch, "tmp"));
  const tmp = path.join(scratch, "tmp");
  fs.writeFileSync(conf, `daemon off; master_process off; worker_processes 1;
pid ${scratch}/nginx.pid; error_log ${scratch}/nginx-error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path ${tmp}/body; proxy_temp_path ${tmp}/proxy; fastcgi_temp_path ${tmp}/fastcgi;
  uwsgi_temp_path ${tmp}/uwsgi; scgi_temp_path ${tmp}/scgi;
  types { text/html html; }
  server { listen 127.0.0.1:${port}; root ${path.join(HERE, "pages")}; }
}
`);
  const child = spawn(NGINX, ["-c", conf, "-p", scratch], { stdio: "ignore" });
  children.push(child);
  for (let i = 0; i < 100; i++) {
    const up = await new Promise((resolve) => {
      const s = net.connect(port, "127.0.0.1", () => { s.destroy(); resolve(true); });
      s.on("error", () => resolve(false));
    });
    if (up) return `http://127.0.0.1:${port}`;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("nginx did not start");
}

let site, tolvarPort, chromiumPort;

before(async () => {
  assert.ok(IPC_CALL, "TOLVAR_IPC_CALL names the ipc-call tool");
  site = await startSite();
  const [tolvar, real] = await Promise.all([
    startAndWatch(IPC_CALL, ["--cdp-port", "0", "--data", fs.mkdtempSync(path.join(scratch, "data-"))],
      /engine: CDP ws transport on ws:\/\/127\.0\.0\.1:(\d+)\/devtools\/page\/tolvar\n/),
    startAndWatch(CHROMIUM, ["--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-port=0",
      `--window-size=${WIDTH},768`, `--user-data-dir=${path.join(scratch, "chromium")}`, "about:blank"],
      /DevTools listening on ws:\/\/127\.0\.0\.1:(\d+)\//),
  ]);
  tolvarPort = Number(tolvar[1]);
  chromiumPort = Number(real[1]);
});

after(async () => {
  await Promise.all(children.map((child) => new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.on("exit", resolve);
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      child.kill("SIGKILL");
    }
  })));
  fs.rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

async function rawDom(send) {
  const doc = await send("DOM.getDocument", {});
  const list = await send("DOM.querySelector", { nodeId: doc.root.nodeId, selector: "#items" });
  return (await send("DOM.getOuterHTML", { nodeId: list.nodeId })).outerHTML;
}

async function withPlaywright(port) {
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { timeout: 20000 });
  const page = browser.contexts()[0].pages()[0];
  await page.goto(`${site}/list.html`);
  const values = {
    title: await page.title(),
    two: await page.evaluate("1+1"),
    items: await page.$$eval("li", (els) => els.map((e) => e.textContent)),
    heading: await page.textContent("#top"),
    content: await page.content(),
  };
  await page.goto(`${site}/shapes.html`);
  const shot = await page.screenshot({ fullPage: true });
  await page.goto(`${site}/list.html`);
  const cdp = await page.context().newCDPSession(page);
  values.outer = await rawDom((m, p) => cdp.send(m, p));
  await browser.close();
  return { values, shot };
}

async function withPuppeteer(port) {
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  const page = (await browser.pages())[0];
  await page.goto(`${site}/list.html`);
  const values = {
    title: await page.title(),
    two: await page.evaluate("1+1"),
    items: await page.$$eval("li", (els) => els.map((e) => e.textContent)),
    heading: await page.$eval("#top", (e) => e.textContent),
    content: await page.content(),
  };
  await page.goto(`${site}/shapes.html`);
  const shot = Buffer.from(await page.screenshot({ fullPage: true }));
  await page.goto(`${site}/list.html`);
  const cdp = await page.createCDPSession();
  values.outer = await rawDom((m, p) => cdp.send(m, p));
  await browser.disconnect();
  return { values, shot };
}

function pngSize(png) {
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

// Pixels that differ by more than a rounding step (ImageMagick's absolute error count).
function differingPixels(a, b) {
  const fa = path.join(scratch, `a-${Date.now()}.png`);
  const fb = path.join(scratch, `b-${Date.now()}.png`);
  fs.writeFileSync(fa, a);
  fs.writeFileSync(fb, b);
  const run = spawnSync("compare", ["-metric", "AE", "-fuzz", "2%", fa, fb, "null:"], { encoding: "utf8" });
  return Number.parseFloat(run.stderr);
}

function compareRuns(ours, theirs) {
  assert.deepEqual(ours.values, theirs.values);
  assert.deepEqual(ours.values.items, ["apples", "bread", "cheese"]);
  const size = pngSize(ours.shot);
  assert.deepEqual(size, pngSize(theirs.shot));
  const differing = differingPixels(ours.shot, theirs.shot);
  assert.ok(differing <= 0.01 * size.width * size.height, `${differing} pixels differ`);
}

// Puppeteer first: Playwright's CDP-connected close ends the browser it drove.
test("puppeteer-core: the same values and screenshot as chromium", async () => {
  compareRuns(await withPuppeteer(tolvarPort), await withPuppeteer(chromiumPort));
});

test("playwright-core: the same values and screenshot as chromium", async () => {
  compareRuns(await withPlaywright(tolvarPort), await withPlaywright(chromiumPort));
});
