// The shell with TOLVAR_CDP_PORT=0 (under a display and a session bus): it
// prints the transport line and Playwright connects, loads a page and reads it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const BROWSER = process.env.TOLVAR_BROWSER;

test("the shell serves the DevTools protocol on the port the system picks", async () => {
  assert.ok(BROWSER, "TOLVAR_BROWSER names tolvar-browser");
  const data = fs.mkdtempSync(path.join(os.tmpdir(), "cdp-shell-"));
  const child = spawn(BROWSER, [], {
    stdio: ["ignore", "ignore", "pipe"],
    env: { ...process.env, TOLVAR_CDP_PORT: "0", XDG_DATA_HOME: data },
  });
  try {
    const port = await new Promise((resolve, reject) => {
      let err = "";
      child.stderr.on("data", (d) => {
        err += d;
        const m = err.match(/engine: CDP ws transport on ws:\/\/127\.0\.0\.1:(\d+)\/devtools\/page\/tolvar\n/);
        if (m) resolve(Number(m[1]));
      });
      child.on("exit", (code) => reject(new Error(`tolvar-browser ended (${code}): ${err}`)));
    });
    assert.ok(port > 0);
    const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { timeout: 30000 });
    const page = browser.contexts()[0].pages()[0];
    await page.goto("data:text/html,<title>From the shell</title><p id=p>hello</p>");
    assert.equal(await page.title(), "From the shell");
    assert.equal(await page.textContent("#p"), "hello");
    await browser.close();
  } finally {
    await new Promise((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) return resolve();
      child.on("exit", resolve);
      child.kill("SIGKILL");
    });
    fs.rmSync(data, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});
