// The find bar and the reader in the real shell, on a loopback article: the
// find bar's count equals the count the same find script gives in Debian's
// chromium on that page, and the reader extracts the article (title, byline,
// text) without anything of the page's scripts reaching the UI page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";
import { launchBrowser, serveLoopback, sleep } from "./harness.mjs";

const uiDir = join(dirname(fileURLToPath(import.meta.url)), "../..");
const { chromium } = createRequire(join(uiDir, "package.json"))("playwright-core");

const WORD = "lantern";
const RED = [255, 0, 0];
const RED_PAGE = "<!doctype html><title>Red page</title><style>html,body{margin:0;height:100%;background:#ff0000}</style><p>lantern</p>";
const PARAGRAPHS = [
  "The lantern maker opened her shop before dawn, as she had done for forty years, and lit the first lantern of the day in the window.",
  "Travellers who passed the square often stopped to watch the glass being cut; a LANTERN takes a week to finish and a lifetime to learn.",
  "She kept a ledger of every commission: brass for the harbour master, copper for the chapel, and a paper lantern for each child in the street.",
  "When the power failed in the winter storms, the whole quarter borrowed her lanterns, and the square glowed like a ship at anchor until spring.",
  "Apprentices came and went. Few stayed long enough to solder a seam that would not leak, but those who did still write to her every year.",
  "Asked what she would do when she retired, she laughed and said the last lantern she made would be for herself, and it was not finished yet.",
];
const ARTICLE = `<!doctype html><html><head><meta charset="utf-8"><title>Loopback article</title></head><body>
<header><nav><a href="/">Home</a> <a href="/about">About</a></nav></header>
<article><h1>The lantern maker</h1><p class="byline">Ada Tester</p>
${PARAGRAPHS.map((p) => `<p>${p}</p>`).join("\n")}
<script>window.__pageScript = 1;</script>
<p><img src="/missing.png" onerror="window.__handler = 1" alt="a lantern"> <a href="javascript:window.__link = 1">not a link</a> <a href="/more">More stories</a></p>
</article><footer>Footer text</footer></body></html>`;

// The page scripts of the UI's own module, bundled for this run.
async function pageTools() {
  const out = await build({ entryPoints: [join(uiDir, "src/pageTools.ts")], bundle: true, format: "esm", platform: "neutral", write: false, logLevel: "silent" });
  return import(`data:text/javascript;base64,${Buffer.from(out.outputFiles[0].text).toString("base64")}`);
}

async function chromiumCount(url, tools) {
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
  try {
    const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    await page.goto(url, { waitUntil: "load" });
    await page.evaluate(tools.FIND_SCRIPT);
    return await page.evaluate(tools.findSearchScript(WORD, false));
  } finally {
    await browser.close();
  }
}

test("find bar and reader in the real shell on a loopback article", { timeout: 540000 }, async (t) => {
  const site = await serveLoopback({ "/article": { body: ARTICLE }, "/red": { body: RED_PAGE } });
  let browser = null;
  try {
    const reference = await chromiumCount(site.url("/article"), await pageTools());
    assert.equal(reference.count, 7); // six in the text (any case, "lanterns" too) and the heading
    browser = await launchBrowser();
    await browser.waitFor(() => !!document.querySelector(".app-root"), { what: "the root to mount" });
    await browser.skipOnboarding();
    await browser.launchAgain(site.url("/article"));
    await browser.waitForWindowTitle("Loopback article - Tolvar Browser");

    await t.test("the find bar counts what chromium counts", async () => {
      await browser.execute(() => window.dispatchEvent(new Event("tolvar:find")));
      await browser.waitFor(() => getComputedStyle(document.querySelector(".find-bar")).display === "flex", { what: "the find bar" });
      await browser.execute((word) => {
        const field = document.querySelector(".find-field");
        field.value = word;
        field.dispatchEvent(new Event("input", { bubbles: true }));
      }, WORD);
      // until the search has answered the counter may show the earlier result (0/0)
      const counter = await browser.waitFor(() => /^[1-9]\d*\/\d+$/.test(document.querySelector(".find-counter").innerText) && document.querySelector(".find-counter").innerText,
        { what: "a counter with matches" });
      assert.equal(counter, `1/${reference.count}`);
      await browser.click(".find-next");
      await browser.waitFor(() => document.querySelector(".find-counter").innerText.startsWith("2/"), { what: "the next match" });
      await browser.click(".find-close");
      await browser.waitFor(() => getComputedStyle(document.querySelector(".find-bar")).display === "none", { what: "the bar to close" });
    });

    await t.test("the reader extracts the loopback article", async () => {
      await browser.click('button[aria-label="Reader mode"]');
      const article = await browser.waitFor(() => {
        const c = document.querySelector(".reader-content");
        return c && {
          title: c.querySelector("h1").innerText,
          byline: c.querySelector(".reader-byline")?.innerText ?? "",
          paragraphs: [...c.querySelectorAll(".reader-body p")].map((p) => p.innerText.trim()).filter(Boolean),
          scripts: c.querySelectorAll("script, [onerror], [onclick]").length,
          links: [...c.querySelectorAll(".reader-body a")].map((a) => a.getAttribute("href")),
        };
      }, { timeout: 30000, what: "the article" });
      assert.equal(article.title, "The lantern maker");
      assert.match(article.byline, /^Ada Tester · \d+ words$/);
      for (const p of PARAGRAPHS) assert.ok(article.paragraphs.includes(p), p);
      assert.equal(article.scripts, 0);
      assert.deepEqual(article.links.filter((href) => href !== null), [site.url("/more")]);
      assert.deepEqual(await browser.execute(() => [window.__pageScript, window.__handler, window.__link, location.href]),
        [null, null, null, "tolvar://localhost/index.html"]);
      await browser.click('button[title="Close reader"]');
      await browser.waitFor(() => !document.querySelector(".reader-layer"), { what: "the reader to close" });
    });

    await t.test("the open find bar stays visible over the page: the webview lies below its strip", async () => {
      await browser.launchAgain(site.url("/red"));
      await browser.waitForWindowTitle("Red page - Tolvar Browser");
      const redArea = async (pred, what) => {
        const deadline = Date.now() + 10000;
        let n = -1;
        while (Date.now() < deadline) {
          n = (await browser.screenshot()).count(RED, { tolerance: 4 });
          if (pred(n)) return n;
          await sleep(150);
        }
        assert.fail(`${what}: ${n} red pixels`);
      };
      const before = await redArea((n) => n > 20000, "the page");
      const content = await browser.execute(() => {
        const r = document.querySelector(".content-area").getBoundingClientRect();
        return { width: Math.round(r.width), top: Math.round(r.top) };
      });
      await browser.execute(() => window.dispatchEvent(new Event("tolvar:find")));
      const bar = await browser.waitFor(() => {
        const b = document.querySelector(".find-bar");
        if (getComputedStyle(b).display !== "flex") return null;
        const r = b.getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
      }, { what: "the find bar" });
      const strip = 52 * content.width;
      const open = await redArea((n) => before - n >= strip * 0.9, "the page below the bar's strip");
      assert.ok(before - open <= strip * 1.1, `${before - open} red pixels hidden for a strip of ${strip}`);
      const shot = await browser.screenshot();
      assert.notDeepEqual(shot.pixel(bar.x, bar.y), RED); // the bar is drawn, not covered by the page
      await browser.click(".find-close");
      const closed = await redArea((n) => n >= before * 0.99, "the page back in full");
      assert.ok(closed <= before * 1.01);
    });
  } finally {
    await browser?.quit();
    await site.close();
  }
});
