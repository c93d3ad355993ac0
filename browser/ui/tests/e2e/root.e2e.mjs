// The window root in the real shell: the UI boots from the embedded asset
// table without a policy violation, shows the splash and then the onboarding
// (its accent swatch applies at once, to the native window icon too; "Skip"
// ends it); a second launch with a loopback URL opens it in a tab over the
// content area (the native window takes the page's title); the palette hides the tab webview while it
// is open and Escape brings the page back; a navigation whose connection is
// refused ends as failed and is not kept in history.
import { test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, serveLoopback, sleep, KEY } from "./harness.mjs";

const RED = [255, 0, 0];
const PAGE = "<!doctype html><title>Loopback page</title><style>html,body{margin:0;height:100%;background:#ff0000}</style>";

// Console lines of policy violations (WebKit names the Content Security Policy in each).
const POLICY = /Content Security Policy/;

// The most frequent strongly coloured pixel of a _NET_WM_ICON's first image
// (width, height, ARGB pixels; more sizes may follow) as [r, g, b]: the
// accent the icon is drawn in (its ground is a grey).
function iconAccent(icon) {
  const counts = new Map();
  for (const argb of icon.slice(2, 2 + icon[0] * icon[1])) {
    const rgb = [16, 8, 0].map((shift) => (argb >>> shift) & 255);
    if (argb >>> 24 === 255 && Math.max(...rgb) - Math.min(...rgb) > 80) counts.set(argb & 0xffffff, (counts.get(argb & 0xffffff) ?? 0) + 1);
  }
  const [top] = [...counts].sort((a, b) => b[1] - a[1])[0] ?? [0];
  return [16, 8, 0].map((shift) => (top >>> shift) & 255);
}

// Polls screenshots of the main window until `pred(redPixels)` holds.
async function waitForRed(browser, pred, what, timeout = 30000) {
  const deadline = Date.now() + timeout;
  let red = -1;
  while (Date.now() < deadline) {
    red = (await browser.screenshot()).count(RED, { tolerance: 4 });
    if (pred(red)) return red;
    await sleep(150);
  }
  assert.fail(`${what}: ${red} page-red pixels`);
}

test("the window root in the real shell", { timeout: 540000 }, async (t) => {
  const site = await serveLoopback({ "/page": { body: PAGE } });
  const browser = await launchBrowser();
  try {
    await t.test("boots from the embedded table with no policy violation and shows the splash", async () => {
      // The session may come up before the page has mounted its root.
      const first = await browser.waitFor(
        () => document.querySelector(".app-root") && {
          href: location.href,
          // Read in the same check as the splash itself: on a loaded machine
          // the splash's 4 s may end between two separate calls.
          splash: document.querySelector(".splash")?.getAttribute("aria-label") ?? null,
          since: performance.now(),
        },
        { what: "the root to mount" },
      );
      assert.equal(first.href, "tolvar://localhost/index.html");
      let label = first.splash;
      if (label === null) {
        // The session came up after the splash's 4 s (a loaded machine): a
        // load of the main window shows it again.
        assert.ok(first.since >= 3900, `the splash is gone after ${first.since} ms`);
        await browser.execute(() => location.reload());
        label = await browser.waitFor(() => document.querySelector(".splash")?.getAttribute("aria-label"),
                                      { what: "the splash after a reload" });
      }
      assert.equal(label, "Tolvar Browser is starting");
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

    await t.test("the onboarding follows the splash; its accent applies at once; Skip ends it", async () => {
      await browser.waitFor(() => !document.querySelector(".splash") && !!document.querySelector(".onboarding"),
                            { timeout: 45000, what: "the onboarding after the splash" });
      assert.equal(await browser.execute(() => document.activeElement?.closest(".onboarding") !== null), true);
      // The last slide's swatches: the page's classes, the stored choice and
      // the native window icon (set_accent_icon through the real transport).
      const icon = await browser.windowIcon();
      assert.ok(icon && icon[0] * icon[1] > 0 && icon.length >= 2 + icon[0] * icon[1], "the window has an icon");
      const [r0, g0, b0] = iconAccent(icon);
      assert.ok(b0 > r0 && b0 > g0, `the icon is drawn in the default indigo accent: ${[r0, g0, b0]}`);
      // The next slide until the last one (its heading changes once the slide is drawn).
      const heading = () => document.querySelector(".onboarding h1")?.getAttribute("aria-label");
      for (let slide = 0; slide < 5 && !(await browser.execute(() => !!document.querySelector(".onboarding .swatch"))); slide++) {
        const before = await browser.execute(heading);
        await browser.click(".onboarding footer > button");
        await browser.waitFor((was) => document.querySelector(".onboarding h1")?.getAttribute("aria-label") !== was,
                              { what: "the next slide" }, before);
      }
      await browser.click('.onboarding [aria-label="Accent rose"]');
      await browser.waitFor(() => document.documentElement.classList.contains("accent-rose"), { what: "the rose accent" });
      assert.equal(await browser.execute(() => document.documentElement.classList.contains("accent-indigo")), false);
      assert.equal(await browser.execute(() => localStorage.getItem("tolvar-browser-accent")), "rose");
      let rose = icon;
      for (const deadline = Date.now() + 30000; Date.now() < deadline && rose.join() === icon.join(); await sleep(100))
        rose = await browser.windowIcon();
      assert.notEqual(rose.join(), icon.join(), "the window icon follows the accent");
      const [r1, g1, b1] = iconAccent(rose);
      assert.ok(r1 > g1 && r1 > b1, `the icon is drawn in the rose accent: ${[r1, g1, b1]}`);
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
      // The tab webview covers exactly the content area's rectangle (the
      // window's picture holds the client-side border around the page's viewport).
      const area = await browser.execute(() => {
        const r = document.querySelector(".content-area").getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height, innerWidth, innerHeight, dpr: devicePixelRatio };
      });
      // The UI records the visit in the browser database through the real transport.
      let visits = [];
      for (const deadline = Date.now() + 30000; Date.now() < deadline; await sleep(200)) {
        visits = await browser.invoke("history_recent", { limit: 10, offset: 0 });
        if (visits.some((v) => v.url === site.url("/page"))) break;
      }
      assert.ok(visits.some((v) => v.url === site.url("/page")), JSON.stringify(visits));
      const shot = await browser.screenshot();
      const border = (shot.width - area.innerWidth) / 2;
      assert.ok(area.dpr === 1 && border >= 0 && shot.height - area.innerHeight === 2 * border, JSON.stringify({ area, border }));
      assert.deepEqual(shot.bounds(RED), { x: area.x + border, y: area.y + border, width: area.width, height: area.height });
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

    await t.test("a navigation that fails ends as failed, with its error page, and is kept out of history", async () => {
      const closed = await serveLoopback();
      const url = closed.url("/gone");
      await closed.close(); // nothing listens on its port now: the connection is refused
      await browser.execute(() => {
        window.__tabEvents = [];
        window.__TOLVAR__.listen("tab-event", (e) => window.__tabEvents.push(e.payload));
      });
      await browser.launchAgain(url);
      // the refused load, then WebKit's error page for the same address
      const events = await browser.waitFor((u) => {
        const mine = window.__tabEvents.filter((e) => e.url === u || e.url === "");
        return mine.filter((e) => e.kind === "loadFailed").length >= 2 && mine.map((e) => e.kind);
      }, { what: "the failed load and its error page" }, url);
      assert.deepEqual(events.filter((k) => k.startsWith("load")), ["loadStarted", "loadFailed", "loadStarted", "loadFailed"]);
      const visits = await browser.invoke("history_recent", { limit: 10, offset: 0 });
      assert.ok(visits.some((v) => v.url === site.url("/page")), JSON.stringify(visits));
      assert.equal(visits.some((v) => v.url === url), false, JSON.stringify(visits));
    });
  } finally {
    await browser.quit();
    await site.close();
  }
});
