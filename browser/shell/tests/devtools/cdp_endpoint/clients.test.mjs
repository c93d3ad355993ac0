// Real automation clients against the real engine (ipc-call --cdp-port 0) and,
// with the same scripts, against Debian's chromium: playwright-core's
// connectOverCDP and puppeteer-core's connect each navigate to pages a loopback
// nginx serves, evaluate, read the title, the content and the DOM through a
// raw protocol session, and take a full-page screenshot. The values must be the
// same; the screenshots of a text-free page the same size with at most 1% of
// pixels differing. A second script per client works a page as a user would:
// follows a link, goes back, types into a form, ticks a box and submits (by
// click and by Enter), waits for a selector, clicks a link below the viewport,
// sets the viewport and shoots it in PNG and JPEG; it must see what it sees in
// chromium. Forms that post (in the three encodings, and one answered by a
// 303) must come back as they do in chromium, the form filled again on Back;
// a POST's answer reloads and is stepped back to without a second post.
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
// The file the forms' file inputs are given.
const NOTE_FILE = path.join(scratch, "note.txt");
fs.writeFileSync(NOTE_FILE, "a line\r\nand one more");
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

let site, postSite, tolvarPort, chromiumPort;

before(async () => {
  assert.ok(IPC_CALL, "TOLVAR_IPC_CALL names the ipc-call tool");
  site = await startSite();
  const posts = await startAndWatch("python3", [path.join(HERE, "post_server.py")], /port (\d+)\n/);
  postSite = `http://127.0.0.1:${posts[1]}`;
  const [tolvar, real] = await Promise.all([
    startAndWatch(IPC_CALL, ["--cdp-port", "0", "--data", fs.mkdtempSync(path.join(scratch, "data-"))],
      /engine: CDP ws transport on ws:\/\/127\.0\.0\.1:(\d+)\/devtools\/page\/tolvar\n/),
    startAndWatch(CHROMIUM, ["--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-port=0",
      // No back-forward cache: a page gone back to loads again, as in the engine.
      `--window-size=${WIDTH},768`, "--hide-scrollbars", "--disable-features=BackForwardCache",
      `--user-data-dir=${path.join(scratch, "chromium")}`, "about:blank"],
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

// What a page looks like to the interaction scripts: its path and a value read from it.
function pathOf(url) {
  return new URL(url).pathname + new URL(url).search;
}

const VIEWPORT = { width: 800, height: 600 };

async function interactPuppeteer(port) {
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  const page = (await browser.pages())[0];
  const steps = [];
  await page.goto(`${site}/form.html`);
  steps.push(["title", await page.title()]);
  await Promise.all([page.waitForNavigation(), page.click("#to-list")]);
  steps.push(["link", pathOf(page.url()), await page.$eval("#top", (e) => e.textContent)]);
  await page.goBack();
  steps.push(["back", pathOf(page.url()), await page.title()]);
  await page.type("#name", "ann lee");
  await page.keyboard.press("Backspace");
  await page.keyboard.type("x");
  await page.click("#note");
  await page.keyboard.type("ring twice");
  await page.click("#gift");
  steps.push(["typed", await page.$eval("#name", (e) => e.value), await page.$eval("#note", (e) => e.value),
    await page.$eval("#gift", (e) => e.checked), await page.evaluate("seen.join(' ')")]);
  await Promise.all([page.waitForNavigation(), page.click("#send")]);
  await page.waitForSelector("#query");
  steps.push(["sent", pathOf(page.url()), await page.$eval("#query", (e) => e.textContent)]);
  // A fresh form: chromium restores the fields of a page it goes back to.
  await page.goto(`${site}/form.html`);
  await page.click("#name");
  await page.keyboard.type("bo");
  await Promise.all([page.waitForNavigation(), page.keyboard.press("Enter")]);
  steps.push(["enter", pathOf(page.url())]);
  steps.push(["history", (await page.evaluate(() => [1, 2].map((n) => n * 2)))]);
  await page.goto(`${site}/tall.html`);
  await Promise.all([page.waitForNavigation(), page.click("#far")]);
  steps.push(["far", pathOf(page.url())]);
  await page.setViewport(VIEWPORT);
  await page.goto(`${site}/shapes.html`);
  steps.push(["viewport", await page.evaluate("innerWidth + 'x' + innerHeight")]);
  const shot = Buffer.from(await page.screenshot());
  const jpeg = Buffer.from(await page.screenshot({ type: "jpeg", quality: 60 }));
  await page.setViewport({ width: WIDTH, height: 768 });
  await browser.disconnect();
  return { values: steps, shot, jpeg };
}

async function interactPlaywright(port) {
  // Not closed: a CDP-connected close ends the browser that the later test drives.
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { timeout: 20000 });
  const page = browser.contexts()[0].pages()[0];
  const steps = [];
  await page.goto(`${site}/form.html`);
  steps.push(["title", await page.title()]);
  await page.click("#to-list");
  await page.waitForURL("**/list.html");
  steps.push(["link", pathOf(page.url()), await page.textContent("#top")]);
  await page.goBack();
  steps.push(["back", pathOf(page.url()), await page.title()]);
  await page.fill("#name", "first");
  await page.fill("#name", "ann lee");
  await page.press("#name", "Backspace");
  await page.type("#name", "x");
  await page.fill("#note", "ring twice");
  await page.check("#gift");
  steps.push(["typed", await page.inputValue("#name"), await page.inputValue("#note"),
    await page.isChecked("#gift")]);
  await page.click("#send");
  await page.waitForSelector("#query");
  steps.push(["sent", pathOf(page.url()), await page.textContent("#query")]);
  await page.goto(`${site}/form.html`);
  await page.fill("#name", "bo");
  await page.press("#name", "Enter");
  await page.waitForURL("**/result.html?**");
  steps.push(["enter", pathOf(page.url())]);
  await page.setContent("<title>Made</title><p id='made'>set <b>here</b></p>");
  steps.push(["content", await page.title(), await page.$eval("#made", (e) => e.textContent)]);
  await page.goto(`${site}/tall.html`);
  await page.click("#far");
  await page.waitForURL("**/list.html");
  steps.push(["far", pathOf(page.url())]);
  await page.setViewportSize(VIEWPORT);
  await page.goto(`${site}/shapes.html`);
  steps.push(["viewport", await page.evaluate("innerWidth + 'x' + innerHeight")]);
  const shot = await page.screenshot();
  const jpeg = await page.screenshot({ type: "jpeg", quality: 60 });
  await page.setViewportSize({ width: WIDTH, height: 768 });
  return { values: steps, shot, jpeg };
}

function jpegSize(jpeg) {
  // The first start-of-frame segment (baseline or progressive) holds the size.
  for (let at = 2; at + 9 < jpeg.length;) {
    const marker = jpeg[at + 1];
    const length = jpeg.readUInt16BE(at + 2);
    if (marker === 0xc0 || marker === 0xc2) return { width: jpeg.readUInt16BE(at + 7), height: jpeg.readUInt16BE(at + 5) };
    at += 2 + length;
  }
  return null;
}

function compareInteraction(ours, theirs) {
  assert.deepEqual(ours.values, theirs.values);
  assert.deepEqual(pngSize(ours.shot), VIEWPORT);
  assert.deepEqual(pngSize(theirs.shot), VIEWPORT);
  const differing = differingPixels(ours.shot, theirs.shot);
  assert.ok(differing <= 0.02 * VIEWPORT.width * VIEWPORT.height, `${differing} pixels differ`);
  assert.equal(ours.jpeg.readUInt16BE(0), 0xffd8, "a JPEG stream");
  assert.deepEqual(jpegSize(ours.jpeg), jpegSize(theirs.jpeg));
}

test("puppeteer-core: link, back, typing, form submission and viewport shots as in chromium", async () => {
  const ours = await interactPuppeteer(tolvarPort);
  const theirs = await interactPuppeteer(chromiumPort);
  compareInteraction(ours, theirs);
});

test("playwright-core: link, back, fill, check, submission, setContent and viewport shots as in chromium", async () => {
  compareInteraction(await interactPlaywright(tolvarPort), await interactPlaywright(chromiumPort));
});

// Editing keys, cancelled events and commits, with puppeteer's keyboard and
// mouse; then navigations a script starts.
async function editPuppeteer(port) {
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  const page = (await browser.pages())[0];
  const value = (sel) => page.$eval(sel, (e) => e.value);
  const steps = [];
  await page.goto(`${site}/edit.html`);
  await page.click("#a");
  await page.keyboard.type("hello");
  await page.keyboard.press("Home");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.type("X");
  steps.push(["caret", await value("#a"), await page.$eval("#a", (e) => [e.selectionStart, e.selectionEnd])]);
  await page.keyboard.down("Control");
  await page.keyboard.press("KeyA");
  await page.keyboard.up("Control");
  await page.keyboard.type("new");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Delete");
  steps.push(["replaced", await value("#a")]);
  await page.click("#other");
  steps.push(["log", await page.evaluate("log.filter(function (l) { return !/:key(down|up|press):(Control|Shift)/.test(l); }).join(' ')")]);
  await page.click("#noq");
  await page.keyboard.type("aqz");
  steps.push(["cancelled key", await value("#noq")]);
  await page.click("#t");
  await page.keyboard.type("a");
  await page.keyboard.press("Enter");
  await page.keyboard.type("b");
  steps.push(["textarea", await value("#t")]);
  await page.click("#keep");
  steps.push(["cancelled click", await page.$eval("#keep", (e) => e.checked)]);
  await page.click("#s");
  await page.keyboard.type("x");
  await page.keyboard.press("Enter");
  await new Promise((r) => setTimeout(r, 300));
  steps.push(["cancelled submit", pathOf(page.url()), await page.evaluate("log[log.length - 1]")]);
  await page.evaluate(() => { location.hash = "#part"; });
  await Promise.all([page.waitForNavigation(), page.evaluate(() => { location.href = "list.html?from=script"; })]);
  steps.push(["script navigation", pathOf(page.url()), await page.title()]);
  await Promise.all([page.waitForNavigation(), page.evaluate(() => location.assign("/form.html"))]);
  steps.push(["assign", pathOf(page.url()), await page.title()]);
  await page.$eval("#name", (e) => { e.value = "via script"; });
  await Promise.all([page.waitForNavigation(), page.$eval("#order", (f) => f.submit())]);
  steps.push(["form.submit", pathOf(page.url())]);
  await browser.disconnect();
  return steps;
}

test("puppeteer-core: caret, selection, Backspace, Delete, Ctrl+A, cancelled events, script navigation as in chromium", async () => {
  const ours = await editPuppeteer(tolvarPort);
  const theirs = await editPuppeteer(chromiumPort);
  assert.deepEqual(ours, theirs);
  assert.deepEqual(theirs[1], ["replaced", "n"]);
});

// The page's console reaches the client (from its first script on), and a
// wheel turn fires the wheel event and scrolls the box under the pointer, then
// the page once the box is at its end.
async function consoleAndWheel(port) {
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  const page = (await browser.pages())[0];
  const messages = [];
  const listener = (m) => messages.push(`${m.type()}: ${m.text()}`);
  page.on("console", listener);
  await page.goto(`${site}/console.html`);
  await page.evaluate(() => { console.error("from evaluate", { a: 1 }.a); console.info(""); });
  const steps = [];
  const settled = async (read) => {
    let last = await page.evaluate(read);
    for (let i = 0; i < 40; i++) {
      await new Promise((r) => setTimeout(r, 50));
      const now = await page.evaluate(read);
      if (now === last && i > 2) return now;
      last = now;
    }
    return last;
  };
  await page.mouse.move(100, 100);
  await page.mouse.wheel({ deltaY: 300 });
  steps.push(["box", await settled("document.getElementById('box').scrollTop + ':' + scrollY")]);
  await page.mouse.wheel({ deltaY: 1000 });
  steps.push(["box end", await settled("document.getElementById('box').scrollTop + ':' + scrollY")]);
  await page.mouse.move(500, 100);
  await page.mouse.wheel({ deltaY: 250 });
  steps.push(["page", await settled("scrollY")]);
  steps.push(["events", await page.evaluate("wheels.join(' ')")]);
  page.off("console", listener);
  await browser.disconnect();
  return { messages, steps };
}

test("puppeteer-core: console messages and wheel scrolling as in chromium", async () => {
  const ours = await consoleAndWheel(tolvarPort);
  const theirs = await consoleAndWheel(chromiumPort);
  assert.deepEqual(ours, theirs);
  assert.ok(theirs.messages.includes("log: loaded 3"), theirs.messages.join("\n"));
});

// Forms that post, in the three encodings, by click and by Enter, one whose
// answer redirects; going back to the form shows it filled as it was left.
async function postForms(port) {
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  const page = (await browser.pages())[0];
  const text = (sel) => page.$eval(sel, (e) => e.textContent);
  const shown = async () => [pathOf(page.url()), await page.title(), await text("#method"), await text("#type"),
    await text("#fields"), (await text("#source")).replaceAll(postSite, "SITE")];
  const fields = () => page.evaluate(() => ["name", "note", "size", "who", "line"]
    .map((id) => document.getElementById(id).value).concat([document.getElementById("gift").checked]));
  const steps = [];
  await page.goto(`${postSite}/form`);
  await page.type("#name", "ann & lee=1");
  await page.type("#note", "two\nlines");
  await page.select("#size", "large");
  await page.click("#gift");
  await Promise.all([page.waitForNavigation(), page.click("#send")]);
  steps.push(["urlencoded", ...await shown()]);
  await page.goBack();
  steps.push(["back", pathOf(page.url()), await fields()]);
  await page.type("#who", "bo \u00e9");
  await Promise.all([page.waitForNavigation(), page.click("#send-multi")]);
  steps.push(["multipart", ...await shown()]);
  await page.goBack();
  await page.click("#line");
  await page.keyboard.type("a=b c");
  await Promise.all([page.waitForNavigation(), page.keyboard.press("Enter")]);
  steps.push(["text/plain", ...await shown()]);
  await page.goBack();
  steps.push(["back again", await fields()]);
  await Promise.all([page.waitForNavigation(), page.click("#send-moving")]);
  steps.push(["303", pathOf(page.url()), await page.title(), await text("#method")]);
  await browser.disconnect();
  return steps;
}

// File inputs: the chosen file's name, type and bytes in a multipart body, an
// empty part named "" for an input with no file, the file's name in an
// urlencoded one; the Referer of a link followed.
async function fileForms(port) {
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  const page = (await browser.pages())[0];
  const text = (sel) => page.$eval(sel, (e) => e.textContent);
  const shown = async () => [pathOf(page.url()), await text("#type"), await text("#fields"),
    (await text("#source")).replaceAll(postSite, "SITE")];
  const steps = [];
  await page.goto(`${postSite}/form`);
  await (await page.$("#upload")).uploadFile(NOTE_FILE);
  await Promise.all([page.waitForNavigation(), page.click("#send-files")]);
  steps.push(["files", ...await shown()]);
  await page.goto(`${postSite}/form`);
  await (await page.$("#kept")).uploadFile(NOTE_FILE);
  await Promise.all([page.waitForNavigation(), page.click("#send-named")]);
  steps.push(["urlencoded file", ...await shown()]);
  await page.goto(`${postSite}/form`);
  await Promise.all([page.waitForNavigation(), page.click("#whence")]);
  steps.push(["link", pathOf(page.url()), (await text("#referer")).replaceAll(postSite, "SITE")]);
  await browser.disconnect();
  return steps;
}

test("puppeteer-core: file inputs in multipart and urlencoded forms, Origin and Referer, as in chromium", async () => {
  const ours = await fileForms(tolvarPort);
  const theirs = await fileForms(chromiumPort);
  assert.deepEqual(ours, theirs);
  assert.deepEqual(theirs[0], ["files", "/echo", "multipart/form-data",
    "label=two files\nupload=[note.txt|text/plain] a line\\r\\nand one more\nnone=[|application/octet-stream] ", "SITE SITE/form"]);
});

test("puppeteer-core: forms that post (urlencoded, multipart, text/plain, 303) and filled forms on back, as in chromium", async () => {
  const ours = await postForms(tolvarPort);
  const theirs = await postForms(chromiumPort);
  assert.deepEqual(ours, theirs);
  assert.deepEqual(theirs[0].slice(0, 4), ["urlencoded", "/echo", "Posted", "POST"]);
});

// A reload of a POST's answer, and history steps back to it, show the answer
// again without sending the form a second time (chromium would ask first).
test("engine: reload and history steps of a POST's answer send nothing again", async () => {
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${tolvarPort}`, defaultViewport: null });
  const page = (await browser.pages())[0];
  const posts = async () => {
    await page.goto(`${postSite}/posts`);
    return Number(await page.$eval("#posts", (e) => e.textContent));
  };
  const answer = () => page.$eval("#fields", (e) => e.textContent);
  const before = await posts();
  await page.goto(`${postSite}/form`);
  await page.type("#name", "once");
  await Promise.all([page.waitForNavigation(), page.click("#send")]);
  const first = await answer();
  assert.match(first, /^name=once$/m);
  await page.reload();
  assert.equal(await answer(), first);
  assert.equal(pathOf(page.url()), "/echo");
  await page.goBack();
  assert.equal(await page.$eval("#name", (e) => e.value), "once");
  await page.goForward();
  assert.equal(await answer(), first);
  assert.equal(await posts(), before + 1);
  await browser.disconnect();
});

// Puppeteer first: Playwright's CDP-connected close ends the browser it drove.
test("puppeteer-core: the same values and screenshot as chromium", async () => {
  compareRuns(await withPuppeteer(tolvarPort), await withPuppeteer(chromiumPort));
});

test("playwright-core: the same values and screenshot as chromium", async () => {
  compareRuns(await withPlaywright(tolvarPort), await withPlaywright(chromiumPort));
});
