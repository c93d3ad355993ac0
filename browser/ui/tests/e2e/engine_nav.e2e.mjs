// Browsing in the engine view of the real shell: a link followed and come back
// from with the toolbar's Back and Forward, a field's text selected with Ctrl+A
// and replaced by typing, and a form submitted by its button and by Enter; a
// form that posts, its answer reloaded and stepped back to without a second
// post, and the form found filled on Back. Each
// step checks what the window shows: the tab's and the window's title (the
// page's own), the address, the page's content (its colour in the window's
// pixels) and the request the loopback server received.
import { test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, serveLoopback, sleep } from "./harness.mjs";

// The link fills y 0..60, the field y 60..100, the button y 100..140 (page pixels).
const START =
  "<!doctype html><title>Start page</title>" +
  "<style>html,body{margin:0;background:#ffffff} #go{display:block;width:400px;height:60px;background:#2040c0;color:#ffffff}" +
  " form{margin:0} input,button{display:block;box-sizing:border-box;margin:0;width:300px;height:40px}</style>" +
  "<a id=go href=/second>Go to the second page</a>" +
  "<form action=/search><input name=q value=old><button>Send</button></form>" +
  // the posting form's field y 140..180, its button y 180..220
  "<form method=post action=/posted><input name=who value=old><button>Post</button></form>";
const GREEN = [32, 160, 80];
const SECOND = "<!doctype html><title>Second page</title><style>html,body{margin:0;background:#20a050}</style><p>second</p>";
const results = (q) =>
  `<!doctype html><title>Results for ${q}</title><style>html,body{margin:0;background:#ffffff}</style><p>${q}</p>`;

test("links, back and forward, text fields and forms in the engine view", { timeout: 540000 }, async (t) => {
  const posted = [];
  const site = await serveLoopback({
    "/posted": (req, res) => {
      let body = "";
      req.on("data", (d) => { body += d; });
      req.on("end", () => {
        posted.push(`${req.method} ${req.headers["content-type"]} ${body}`);
        const who = new URLSearchParams(body).get("who") ?? "";
        const page = Buffer.from(`<!doctype html><title>Posted ${who.replace(/[^a-z]/g, "")}</title>` +
          "<style>html,body{margin:0;background:#ffffff}</style><p>posted</p>");
        res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Content-Length": page.length });
        res.end(page);
      });
    },
    "/start": { body: START },
    "/second": { body: SECOND },
    "/search": (req, res) => {
      const q = new URL(req.url, "http://x").searchParams.get("q") ?? "";
      const body = Buffer.from(results(q.replace(/[^a-z]/g, "")));
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Content-Length": body.length });
      res.end(body);
    },
  });
  const browser = await launchBrowser();
  try {
    await browser.waitFor(() => !!document.querySelector(".app-root"), { what: "the root to mount" });
    await browser.skipOnboarding();
    // the loopback host goes to the engine first; the page reloads to read the setting
    await browser.invoke("setting_set", { key: "browser-settings", value: JSON.stringify({ engineFirstHosts: ["127.0.0.1"] }) });
    await browser.execute(() => location.reload());
    await browser.waitFor(() => !!document.querySelector(".app-root") && document.readyState === "complete", { what: "the reloaded root" });
    // The reloaded interface listens for the shell's events before it opens
    // its first tab: a second launch before that would go unheard.
    await browser.waitFor(() => !!document.querySelector('[aria-selected="true"] .tab-title'), { what: "the reloaded tabs" });

    // What the window shows of the active tab: its title, the address, the engine page's height.
    const shown = () =>
      browser.execute(() => {
        const img = document.querySelector(".engine-band");
        const page = document.querySelector(".engine-page");
        return {
          tab: document.querySelector('[aria-selected="true"] .tab-title')?.textContent ?? null,
          address: document.querySelector('input[aria-label="Address and search"]')?.value ?? null,
          band: !!img && img.style.display !== "none" && img.complete && img.naturalWidth > 0,
          pageH: page ? parseFloat(page.style.height) : 0,
        };
      });
    // Waits until the tab and the window carry `title` and the address ends in `path`.
    const showing = async (title, path) => {
      await browser.waitForWindowTitle(`${title} - Tolvar Browser`, 60000);
      const deadline = Date.now() + 60000;
      let now;
      for (;;) {
        now = await shown();
        if (now.tab === title && now.band && String(now.address).endsWith(path)) return now;
        if (Date.now() > deadline) assert.fail(`waiting for ${title} at ${path}: ${JSON.stringify(now)}`);
        await sleep(150);
      }
    };
    // A click on the page picture at page point (x, y) (shown 1:1 at the page top).
    const clickAt = (x, y) =>
      browser.execute((px, py) => {
        const img = document.querySelector(".engine-band");
        const r = img.getBoundingClientRect();
        const at = { bubbles: true, button: 0, clientX: r.left + px, clientY: r.top + py };
        img.dispatchEvent(new MouseEvent("mousedown", at));
        window.dispatchEvent(new MouseEvent("mouseup", at));
        img.dispatchEvent(new MouseEvent("click", at));
      }, x, y);
    // Keys to the view, in order (the shell carries the engine's commands out in arrival order).
    const keys = async (...list) => {
      for (const [key, ctrlKey = false] of list) {
        await browser.execute((k, ctrl) => {
          const box = document.querySelector(".engine-scroll");
          box.dispatchEvent(new KeyboardEvent("keydown", { key: k, ctrlKey: ctrl, bubbles: true, cancelable: true }));
        }, key, ctrlKey);
        await sleep(100);
      }
    };
    const greenPixels = async () => (await browser.screenshot()).count(GREEN, { tolerance: 6 });
    // The window shows a new frame a moment after its title changes: the
    // count is taken again until it holds or five seconds have passed.
    const greenSettles = async (holds) => {
      let n = await greenPixels();
      for (let i = 0; i < 50 && !holds(n); i++) {
        await sleep(100);
        n = await greenPixels();
      }
      return holds(n);
    };
    const waitUntil = async (holds) => {
      for (let i = 0; i < 300 && !holds(); i++) await sleep(100);
      assert.ok(holds());
    };
    const requestsFor = (path) => site.requests.filter((r) => r.url.split("?")[0] === path).map((r) => r.url);

    await t.test("the start page shows its own title on the tab and the window", async () => {
      await browser.launchAgain(site.url("/start"));
      await showing("Start page", "/start");
    });

    await t.test("a link followed, then Back and Forward in the toolbar", async () => {
      assert.equal(await browser.execute(() => document.querySelector('button[aria-label="Back"]').disabled), true);
      await clickAt(100, 30);
      const second = await showing("Second page", "/second");
      assert.ok(second.pageH > 0);
      assert.ok(await greenSettles((n) => n > 100000), "the second page's colour fills the view");
      await browser.click('button[aria-label="Back"]');
      await showing("Start page", "/start");
      assert.ok(await greenSettles((n) => n < 1000), "the second page is gone");
      assert.equal(requestsFor("/start").length, 2); // loaded again by the engine
      assert.equal(await browser.execute(() => document.querySelector('button[aria-label="Forward"]').disabled), false);
      await browser.click('button[aria-label="Forward"]');
      await showing("Second page", "/second");
      await browser.click('button[aria-label="Back"]');
      await showing("Start page", "/start");
    });

    await t.test("Ctrl+A and typing replace a field's text; the form's button submits it", async () => {
      await clickAt(100, 80);
      await keys(["a", true], ["t"], ["e"], ["a"]);
      await clickAt(100, 120);
      await showing("Results for tea", "/search?q=tea");
      assert.deepEqual(requestsFor("/search"), ["/search?q=tea"]);
    });

    await t.test("Enter in the field submits the form; Backspace edits the text", async () => {
      await browser.click('button[aria-label="Back"]');
      await showing("Start page", "/start");
      await clickAt(100, 80);
      await keys(["a", true], ["c"], ["a"], ["k"], ["e"], ["s"], ["Backspace"], ["Enter"]);
      await showing("Results for cake", "/search?q=cake");
      assert.deepEqual(requestsFor("/search"), ["/search?q=tea", "/search?q=cake"]);
      // back to the start page and forward to the results again
      await browser.click('button[aria-label="Back"]');
      await showing("Start page", "/start");
      await browser.click('button[aria-label="Forward"]');
      await showing("Results for cake", "/search?q=cake");
      assert.equal(requestsFor("/search").length, 3);
    });

    await t.test("a form that posts: its answer shows; Reload, Back and Forward send it no second time", async () => {
      await browser.click('button[aria-label="Back"]');
      await showing("Start page", "/start");
      await clickAt(100, 160);
      await keys(["a", true], ["p"], ["i"], ["e"]);
      await clickAt(100, 200);
      await showing("Posted pie", "/posted");
      const once = ["POST application/x-www-form-urlencoded who=pie"];
      assert.deepEqual(posted, once);
      await browser.click('button[aria-label="Reload"]');
      await sleep(1500);
      await showing("Posted pie", "/posted");
      await browser.click('button[aria-label="Back"]');
      await showing("Start page", "/start");
      await browser.click('button[aria-label="Forward"]');
      await showing("Posted pie", "/posted");
      assert.deepEqual(posted, once);
      // Back finds the field as it was left: the button posts "pie" again.
      await browser.click('button[aria-label="Back"]');
      await showing("Start page", "/start");
      await clickAt(100, 200);
      await waitUntil(() => posted.length === 2);
      await showing("Posted pie", "/posted");
      assert.deepEqual(posted, [...once, ...once]);
    });
  } finally {
    await browser.quit();
    await site.close();
  }
});
