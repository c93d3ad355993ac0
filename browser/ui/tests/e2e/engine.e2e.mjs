// The engine view in the real shell: a long loopback page routed to the
// engine (its host is on the engine-first list) shows bands painted by the real
// engine session. The first load asks for a band of three view heights,
// scrolling past the band's edge brings a band whose top moved, and a click on
// a link in the picture loads the link's target in the engine view.
import { test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, serveLoopback } from "./harness.mjs";

const LONG =
  "<!doctype html><title>Long loopback page</title>" +
  "<style>body{margin:0;background:#ffffff} #go{display:block;width:400px;height:60px;background:#2040c0;color:#ffffff}" +
  " .filler{height:20000px}</style>" +
  "<a id=go href=/target>Go to the target</a><div class=filler>long page</div><p>end</p>";
const TARGET = "<!doctype html><title>Target page</title><style>body{margin:0}</style><div style='height:5000px'>target</div>";

// What the engine view shows: the box's size and scroll, the band's top and picture size, the page box height.
const viewState = () => {
  const box = document.querySelector(".engine-scroll");
  const img = document.querySelector(".engine-band");
  const page = document.querySelector(".engine-page");
  if (!box || !img || img.style.display === "none" || !img.complete || img.naturalWidth === 0) return null;
  return {
    W: box.clientWidth, viewW: document.querySelector(".engine-view").clientWidth, H: box.clientHeight, top: box.scrollTop, bandY: parseFloat(img.style.top),
    naturalW: img.naturalWidth, naturalH: img.naturalHeight, src: img.src.length, pageH: parseFloat(page.style.height),
  };
};

test("the engine view of a long loopback page in the real shell", { timeout: 540000 }, async (t) => {
  const site = await serveLoopback({ "/long": { body: LONG }, "/target": { body: TARGET } });
  const browser = await launchBrowser();
  try {
    await browser.waitFor(() => !!document.querySelector(".app-root"), { what: "the root to mount" });
    await browser.skipOnboarding();
    // the loopback host goes to the engine first; the page reloads to read the setting
    await browser.invoke("setting_set", { key: "browser-settings", value: JSON.stringify({ engineFirstHosts: ["127.0.0.1"] }) });
    await browser.execute(() => location.reload());
    await browser.waitFor(() => !!document.querySelector(".app-root") && document.readyState === "complete", { what: "the reloaded root" });
    // Records the commands the page sends (name and arguments only).
    await browser.execute(() => {
      window.__sent = [];
      const handler = window.webkit.messageHandlers.tolvar;
      const post = handler.postMessage.bind(handler);
      handler.postMessage = (text) => {
        try {
          const { cmd, args } = JSON.parse(text);
          if (String(cmd).startsWith("engine_")) window.__sent.push({ cmd, args });
        } catch {
          // not a command
        }
        return post(text);
      };
    });
    const sent = (cmd) => browser.execute((c) => window.__sent.filter((s) => s.cmd === c).map((s) => s.args), cmd);

    let first;
    await t.test("the first load asks for a band of three view heights and shows it at the page top", async () => {
      await browser.launchAgain(site.url("/long"));
      first = await browser.waitFor(viewState, { timeout: 60000, what: "the first band" });
      const loads = await sent("engine_session_load_url");
      assert.equal(loads.length, 1, JSON.stringify(loads));
      // the box's width before the page box gave it a scroll bar: the view's width
      assert.deepEqual(loads[0], { url: site.url("/long"), width: first.viewW, viewportH: 3 * first.H });
      assert.equal(first.bandY, 0);
      // one page pixel per CSS pixel: the picture is as wide as the width the engine was last given
      // (the load's, or a resize's once the page box gave the scroll box a scroll bar)
      const widths = [loads[0].width, ...(await sent("engine_session_resize")).map((r) => r.width)];
      assert.ok(widths.includes(first.naturalW), `picture ${first.naturalW} px wide, widths sent ${widths}`);
      assert.equal(first.naturalH, 3 * first.H); // the page is far longer than the band
      assert.ok(first.pageH > 20000, `page height ${first.pageH}`);
    });

    await t.test("scrolling past the band's edge brings a band whose top moved", async () => {
      const y = 3 * first.H;
      await browser.execute((to) => { document.querySelector(".engine-scroll").scrollTop = to; }, y);
      const moved = await browser.waitFor((H) => {
        const img = document.querySelector(".engine-band");
        return img && parseFloat(img.style.top) > 0 && parseFloat(img.style.top);
      }, { timeout: 30000, what: "a band lower down" }, first.H);
      assert.equal(moved, y - first.H);
      const scrolls = await sent("engine_session_scroll");
      assert.deepEqual(scrolls[0], { y, bandY: y - first.H });
    });

    await t.test("a click on the link in the picture loads its target in the engine view", async () => {
      await browser.execute(() => { document.querySelector(".engine-scroll").scrollTop = 0; });
      await browser.waitFor(() => parseFloat(document.querySelector(".engine-band").style.top) === 0, { timeout: 30000, what: "the top band again" });
      await browser.execute(() => {
        const img = document.querySelector(".engine-band");
        const r = img.getBoundingClientRect();
        img.dispatchEvent(new MouseEvent("click", { bubbles: true, clientX: r.left + 100, clientY: r.top + 30 }));
      });
      const hit = await site.waitForRequest("/target");
      assert.equal(hit.method, "GET");
      const target = await browser.waitFor((longH) => {
        const page = document.querySelector(".engine-page");
        const h = page && page.style.height.endsWith("px") && parseFloat(page.style.height);
        return h > 0 && h < longH && h;
      }, { timeout: 60000, what: "the target page in the engine view" }, first.pageH);
      assert.ok(target >= 5000 && target < 6000, `target height ${target}`);
      const clicks = await sent("engine_session_click");
      assert.equal(clicks.length, 1);
      // page pixels: 100 and 30 when the picture is shown 1:1 (a picture still one scroll bar wider maps a little further)
      assert.ok(Math.abs(clicks[0].x - 100) < 1 && Math.abs(clicks[0].y - 30) < 1, JSON.stringify(clicks));
      const loads = await sent("engine_session_load_url");
      assert.deepEqual(loads.map((l) => l.url), [site.url("/long"), site.url("/target")]);
      assert.equal(await browser.execute(() => !!document.querySelector(".engine-error")), false);
    });
  } finally {
    await browser.quit();
    await site.close();
  }
});
