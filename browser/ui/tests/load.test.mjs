// Loads the built UI in Debian's chromium, served from the build output on
// 127.0.0.1 with exactly the policy header of the embedded table, and checks
// that the module script, every modulepreload and the style sheet load, the
// root renders, and no policy violation or page error is reported.
//   TOLVAR_UI_DIST      the UI's build output
//   TOLVAR_APP_CONTEXT  the app-context tool (for the served policy header)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";
import { after, before, test } from "node:test";
import { chromium } from "playwright-core";

const dist = process.env.TOLVAR_UI_DIST;
const tool = process.env.TOLVAR_APP_CONTEXT;
assert.ok(dist && tool, "TOLVAR_UI_DIST and TOLVAR_APP_CONTEXT must be set");

const policy = execFileSync(tool, ["policy", "/index.html"]).toString().trim();
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".ttf": "font/ttf" };

let server;
let browser;
let origin;

before(async () => {
  server = createServer(async (request, response) => {
    let path = decodeURIComponent(new URL(request.url, "http://x").pathname);
    if (path === "/") path = "/index.html";
    // The browser's own favicon request is not the UI's.
    if (path === "/favicon.ico") return response.writeHead(204).end();
    try {
      const body = await readFile(join(dist, normalize(path).replace(/^(\.\.[/\\])+/, "")));
      const headers = { "Content-Type": types[extname(path)] ?? "application/octet-stream" };
      if (path.endsWith(".html")) headers["Content-Security-Policy"] = policy;
      response.writeHead(200, headers).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
});

test("index.html loads its module, preloads and style sheet under the policy", async () => {
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console error: ${message.text()}`);
  });
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) => {
      console.error(`policy violation: ${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  const failed = [];
  const loaded = new Set();
  page.on("requestfailed", (request) => failed.push(request.url()));
  page.on("response", (response) => {
    if (response.ok()) loaded.add(new URL(response.url()).pathname);
    else failed.push(`${response.status()} ${response.url()}`);
  });

  await page.goto(`${origin}/`, { waitUntil: "load" });
  await page.waitForFunction(() => document.getElementById("root")?.childElementCount > 0);

  const named = await page.evaluate(() => [
    ...[...document.querySelectorAll('script[type="module"]')].map((s) => new URL(s.src).pathname),
    ...[...document.querySelectorAll('link[rel="modulepreload"], link[rel="stylesheet"]')].map(
      (l) => new URL(l.href).pathname,
    ),
  ]);
  assert.ok(named.some((p) => p.endsWith(".js")), "index.html names a module script");
  assert.ok(named.some((p) => p.endsWith(".css")), "index.html names a style sheet");
  for (const path of named) assert.ok(loaded.has(path), `${path} loaded`);
  assert.deepEqual(failed, []);
  assert.deepEqual(problems, []);
  await page.close();
});

test("an inline script is refused by the served policy", async () => {
  // Guards the check above: the policy is really in force on this page.
  const page = await browser.newPage();
  await page.goto(`${origin}/`, { waitUntil: "load" });
  const violation = await page.evaluate(
    () =>
      new Promise((resolve) => {
        document.addEventListener("securitypolicyviolation", (e) => resolve(e.violatedDirective));
        const script = document.createElement("script");
        script.textContent = "window.__ran = true";
        document.body.append(script);
        setTimeout(() => resolve(null), 5000);
      }),
  );
  assert.match(String(violation), /^script-src/);
  assert.equal(await page.evaluate(() => window.__ran), undefined);
  await page.close();
});
