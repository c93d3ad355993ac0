// The window root in the real shell: the UI boots from the embedded asset
// table without a policy violation, shows the splash and then the onboarding
// ("Skip" ends it); a second launch with a loopback URL opens it in a tab
// (the native window takes the page's title); the palette hides the tab
// webview while it is open and Escape brings the page back.
import { test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, serveLoopback, sleep, KEY } from "./harness.mjs";

const RED = [255, 0, 0];
const PAGE = "<!doctype html><title>Loopback page</title><style>html,body{margin:0;height:100%;background:#ff0000}</style>";

// Console lines of policy violations (WebKit names the Content Security Policy in each).
const POLICY = /Content Security Policy/;

// Polls screenshots of the main window until `pred(redPixels)` holds.
async function waitForRed(browser, pred, what, timeout = 10000) {
  const deadline = Date.now() + timeout;
  let red = -1;
  while (Date.now() < deadline) {
    red = (await browser.screenshot()).count(RED, { tolerance: 4 });
    if (pred(red)) return red;
    await sleep(150);
  }
  assert.fail(`${what}: ${red} page-red pixels`);
}

test("the window root in the real shell", { timeout: 240000 }, async (t) => {
  const site = await serveLoopback({ "/page": { body: PAGE } });
  const browser = await launchBrowser();
  try {
    await t.test("boots from the embedded table with no policy violation and shows the splash", async () => {
      // The session may come up before the page has mounted its root.
      const first = await browser.waitFor(
        () => document.querySelector(".app-root") && {
          href: location.href,
          splash: !!document.querySelector(".splash"),
          since: performance.now(),
        },
        { what: "the root to mount" },
      );
      assert.equal(first.href, "tolvar://localhost/index.html");
      if (!first.splash) {
        // The session came up after the splash's 4 s (a loaded machine): a
        // load of the main window shows it again.
        assert.ok(first.since >= 3900, `the splash is gone after ${first.since} ms`);
        await browser.execute(() => location.reload());
        await browser.waitFor(() => !!document.querySelector(".splash"), { what: "the splash after a reload" });
      }
      assert.equal(await browser.execute(() => document.querySelector(".splash").getAttribute("aria-label")),
                   "Tolvar Browser is starting");
      // The console of the whole boot so far: no refusal by the table's policy.
      await browser.waitFor(() => document.readyState === "complete" && document.fonts.status === "loaded");
      assert.deepEqual(browser.consoleMatching(POLICY), []);
      // A refusal does reach that console: an inline script the policy blocks.
      await browser.execute(() => {
        const s = document.createElement("script");
        s.textContent = "window.__inlineRan = true";
        document.head.append(s);
      });
      const deadline = Date.now() + 5000;
      while (browser.consoleMatching(POLICY).length === 0 && Date.now() < deadline) await sleep(50);
      assert.equal(browser.consoleMatching(POLICY).length, 1, browser.console.join("\n"));
      assert.equal(await browser.execute(() => window.__inlineRan === true), false);
      browser.console.length = 0;
    });

    await t.test("the onboarding follows the splash and Skip ends it", async () => {
      await browser.waitFor(() => !document.querySelector(".splash") && !!document.querySelector(".onboarding"),
                            { timeout: 15000, what: "the onboarding after the splash" });
      assert.equal(await browser.execute(() => document.activeElement?.closest(".onboarding") !== null), true);
      await browser.clickButton("Skip");
      await browser.waitFor(() => !document.querySelector(".onboarding"), { what: "the onboarding to close" });
      assert.equal(await browser.execute(() => localStorage.getItem("tolvar-browser-onboarded")), "true");
    });

    await t.test("a second launch with a loopback URL opens it in a tab", async () => {
      await browser.launchAgain(site.url("/page"));
      const hit = await site.waitForRequest("/page");
      assert.equal(hit.method, "GET");
      await browser.waitForWindowTitle("Loopback page - Tolvar Browser");
      await waitForRed(browser, (n) => n > 20000, "the page shows in the content area");
    });

    await t.test("the palette hides the tab webview; Escape shows the page again", async () => {
      const shown = await waitForRed(browser, (n) => n > 20000, "the page before the palette");
      await browser.press(KEY.Control, "k");
      await browser.waitFor(() => !!document.querySelector('[role="dialog"][aria-label="Command palette"]'),
                            { what: "the palette" });
      await waitForRed(browser, (n) => n === 0, "the interface where the page was while the palette is open");
      await browser.press(KEY.Escape);
      await browser.waitFor(() => !document.querySelector('[role="dialog"][aria-label="Command palette"]'),
                            { what: "the palette to close" });
      const back = await waitForRed(browser, (n) => n > 20000, "the page after Escape");
      assert.ok(Math.abs(back - shown) < shown * 0.05, `the same area shows the page (${shown} then ${back})`);
      assert.deepEqual(browser.consoleMatching(POLICY), [], "no policy violation after the boot either");
    });
  } finally {
    await browser.quit();
    await site.close();
  }
});
