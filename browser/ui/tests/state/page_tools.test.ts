import { named, shell } from "./env";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { join } from "node:path";
import { after, before, test } from "node:test";
import {
  EMPTY_ARTICLE, FIND_SCRIPT, PAGE_TEXT_SCRIPT, PIP_SCRIPT, READER_SCRIPT, SELECTION_SCRIPT, extractPageText,
  extractReader, findApi, findSearchScript, getSelection, togglePip,
} from "../../src/pageTools";

test("wrappers: failures, unparsable articles and the find expressions", async () => {
  const calls = shell({
    answers: {
      eval_in_tab_with_result: [
        { match: { tabId: "bad" }, error: "timed out evaluating in tab" },
        { match: { tabId: "junk" }, value: "{not json" },
        { match: { tabId: "num" }, value: 42 },
      ],
      eval_in_tab: { match: { tabId: "bad" }, error: "no webview bad" },
    },
  });
  assert.equal(await extractPageText("bad"), "");
  assert.equal(await extractPageText("num"), "");
  assert.equal(await getSelection("bad"), "");
  assert.equal(await togglePip("bad"), "error");
  await assert.rejects(extractReader("bad"), (e) => e === "timed out evaluating in tab");
  assert.deepEqual(await extractReader("junk"), EMPTY_ARTICLE);
  await assert.rejects(findApi.search("bad", "x", false), (e) => e === "timed out evaluating in tab");
  await assert.rejects(findApi.install("bad"), (e) => e === "no webview bad");
  assert.deepEqual(await findApi.next("num"), { count: 0, index: 0 });
  calls.length = 0;
  await findApi.install("t");
  await findApi.search("t", 'a"b\u2028', true);
  await findApi.next("t");
  await findApi.prev("t");
  await findApi.clear("t");
  assert.deepEqual(calls.map((c) => [c.cmd, c.args!.js]), [
    ["eval_in_tab", FIND_SCRIPT],
    ["eval_in_tab_with_result", '(window.__tolvarFind&&window.__tolvarFind.search("a\\"b\u2028",true))||{count:0,index:0}'],
    ["eval_in_tab_with_result", "window.__tolvarFind ? window.__tolvarFind.next() : {count:0,index:0}"],
    ["eval_in_tab_with_result", "window.__tolvarFind ? window.__tolvarFind.prev() : {count:0,index:0}"],
    ["eval_in_tab", "window.__tolvarFind && window.__tolvarFind.clear()"],
  ]);
  assert.equal(named("eval_in_tab").length, 2);
});

test("every page script is one expression", () => {
  const scripts = [PAGE_TEXT_SCRIPT, READER_SCRIPT, FIND_SCRIPT, SELECTION_SCRIPT, PIP_SCRIPT, findSearchScript("q", false)];
  for (const script of scripts) {
    // an expression fits between "return (" and ")"; a statement list would not
    assert.doesNotThrow(() => new Function(`return (${script}\n)`), script.slice(0, 40));
  }
});

// ---- the scripts in chromium, on fixture pages ----------------------------------

const require = createRequire(join(process.env.TOLVAR_UI_DIR ?? ".", "package.json"));
const { chromium } = require("playwright-core");
let browser: { newPage(): Promise<Page>; close(): Promise<void> };
interface Page {
  route(url: string, handler: (route: { fulfill(r: object): Promise<void> }) => void): Promise<void>;
  goto(url: string): Promise<unknown>;
  evaluate<T = unknown>(script: string | ((arg: never) => T), arg?: unknown): Promise<T>;
  close(): Promise<void>;
}

before(async () => {
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
});
after(async () => browser?.close());

async function pageWith(html: string): Promise<Page> {
  const page = await browser.newPage();
  await page.route("https://fixture.test/**", (route) => void route.fulfill({ contentType: "text/html", body: html }));
  await page.goto("https://fixture.test/dir/page.html");
  return page;
}

const para = (words: number, word = "lorem") => `<p>${Array(words).fill(word).join(" ")}</p>`;

test("page text: visible text only, blanks collapsed, 200,000 characters at most", async () => {
  const page = await pageWith(
    `<body><h1>Title</h1>\n<p>one   two\n\tthree</p><script>var hidden = 1</script><style>p{}</style><noscript>ns</noscript><svg><text>svg</text></svg><template>tpl</template><iframe></iframe></body>`,
  );
  assert.equal(await page.evaluate(PAGE_TEXT_SCRIPT), "Title one two three");
  await page.evaluate(() => { document.body.textContent = "x ".repeat(150_000); });
  assert.equal(((await page.evaluate(PAGE_TEXT_SCRIPT)) as string).length, 200_000);
  await page.evaluate(() => document.body.remove());
  assert.equal(await page.evaluate(PAGE_TEXT_SCRIPT), "");
  await page.close();
});

test("reader: the best block, cleaned, with absolute links", async () => {
  const article = `<article class="story"><h2>Part</h2>${para(60)}${para(60)}
      <p>See <a href="../more.html" onclick="steal()">more</a> and <a href="javascript:evil()">this</a>
      and <a href="java&#9;script:evil()">that</a> <img src=" JAVA&#10;SCRIPT:evil()">
      <img src="img/a.png" onerror="x()"> <span style="width:expression(1)">s</span></p>
      <div class="share-bar">share</div><button>Like</button><nav>nav</nav></article>`;
  const page = await pageWith(`<head><title>Doc title</title></head><body>
    <div id="menu">${Array(30).fill('<a href="/x">a link with some words</a>').join(" ")}</div>
    <h1>Heading</h1><span class="byline">By Ada</span>${article}</body>`);
  const result = JSON.parse((await page.evaluate(READER_SCRIPT)) as string);
  assert.equal(result.title, "Heading");
  assert.equal(result.byline, "By Ada");
  assert.equal(result.ok, true);
  assert.ok(result.wordCount > 120, String(result.wordCount));
  const html = result.html as string;
  assert.ok(html.includes('href="https://fixture.test/more.html"'), html);
  assert.ok(html.includes('target="_blank"'));
  assert.ok(html.includes('src="https://fixture.test/dir/img/a.png"'));
  for (const gone of ["onclick", "onerror", "javascript:", "script:", "expression", "share", "<button", "<nav", "a link with"]) {
    assert.ok(!html.includes(gone), gone);
  }
  await page.close();
});

test("reader: without a qualifying block the body is the article; 80 words are not enough", async () => {
  const page = await pageWith(`<head><title>T</title></head><body><div>${para(80, "word")}</div></body>`);
  const result = JSON.parse((await page.evaluate(READER_SCRIPT)) as string);
  assert.deepEqual([result.title, result.wordCount, result.ok], ["T", 80, false]);
  assert.ok(result.html.startsWith("<div>"));
  await page.close();
});

test("find: literal, case rules, hidden text skipped, wrapping, clear restores the text", async () => {
  const page = await pageWith(`<body><p id="a">Version 1.2 and 1x2; version <b>1.2</b>.</p>
    <p style="display:none">1.2 hidden</p><p><span style="visibility:hidden">1.2</span></p>
    <script>var v = "1.2";</script><style>.x{content:"1.2"}</style><p>abc1.2</p></body>`);
  const before = (await page.evaluate(() => document.body.innerHTML)) as string;
  const beforeNodes = await page.evaluate(() => document.getElementById("a")!.childNodes.length);
  assert.equal(await page.evaluate(FIND_SCRIPT), true);
  const run = (expr: string) => page.evaluate<{ count: number; index: number }>(expr);
  assert.deepEqual(await run(findSearchScript("1.2", false)), { count: 3, index: 1 });
  assert.deepEqual(await run(findSearchScript("VERSION", false)), { count: 2, index: 1 });
  assert.deepEqual(await run(findSearchScript("VERSION", true)), { count: 0, index: 0 });
  assert.deepEqual(await run(findSearchScript("version", true)), { count: 1, index: 1 });
  assert.equal(await page.evaluate(() => document.querySelectorAll("tolvar-mark").length), 1);
  assert.deepEqual(await run(findSearchScript("1.2", false)), { count: 3, index: 1 });
  assert.equal(await page.evaluate(() => document.querySelectorAll("tolvar-mark").length), 3);
  assert.equal(await page.evaluate(() => (document.querySelector("tolvar-mark") as HTMLElement).style.background.includes("255, 152, 0")), true);
  assert.deepEqual(await run("window.__tolvarFind.prev()"), { count: 3, index: 3 });
  assert.deepEqual(await run("window.__tolvarFind.next()"), { count: 3, index: 1 });
  assert.deepEqual(await run("window.__tolvarFind.next()"), { count: 3, index: 2 });
  assert.equal(await page.evaluate(FIND_SCRIPT), true); // a second install keeps the highlights
  assert.equal(await page.evaluate(() => document.querySelectorAll("tolvar-mark").length), 3);
  assert.deepEqual(await run(findSearchScript("a(b", false)), { count: 0, index: 0 });
  assert.deepEqual(await run(findSearchScript("", false)), { count: 0, index: 0 });
  await run(findSearchScript("n", false));
  await page.evaluate("window.__tolvarFind && window.__tolvarFind.clear()");
  assert.equal(await page.evaluate(() => document.body.innerHTML), before);
  assert.equal(await page.evaluate(() => document.getElementById("a")!.childNodes.length), beforeNodes);
  await page.close();
});

test("find: before installation every operation answers no match", async () => {
  const page = await pageWith("<body><p>text</p></body>");
  assert.deepEqual(await page.evaluate(findSearchScript("text", false)), { count: 0, index: 0 });
  assert.deepEqual(await page.evaluate("window.__tolvarFind ? window.__tolvarFind.next() : {count:0,index:0}"), { count: 0, index: 0 });
  assert.equal(await page.evaluate("window.__tolvarFind && window.__tolvarFind.clear()"), undefined);
  await page.close();
});

test("selection is trimmed and cut to 4,000 characters; picture-in-picture", async () => {
  const page = await pageWith(`<body><p id="p">  ${"s".repeat(5000)}  </p></body>`);
  assert.equal(await page.evaluate(SELECTION_SCRIPT), "");
  await page.evaluate(() => window.getSelection()!.selectAllChildren(document.getElementById("p")!));
  assert.equal(((await page.evaluate(SELECTION_SCRIPT)) as string), "s".repeat(4000));
  assert.equal(await page.evaluate(PIP_SCRIPT), "novideo");
  await page.evaluate(() => document.body.append(document.createElement("video")));
  assert.equal(await page.evaluate(PIP_SCRIPT), "novideo"); // not ready
  await page.evaluate(() => {
    Object.defineProperty(document, "pictureInPictureElement", { value: document.querySelector("video"), configurable: true });
    Object.defineProperty(document, "exitPictureInPicture", { value: () => Promise.resolve(), configurable: true });
  });
  assert.equal(await page.evaluate(PIP_SCRIPT), "exited");
  await page.evaluate(() => {
    Object.defineProperty(document, "exitPictureInPicture", { value: () => Promise.reject(new Error("nope")), configurable: true });
  });
  assert.equal(await page.evaluate(PIP_SCRIPT), "error:nope");
  await page.close();
});
