// Runs the address bar, toolbar, update pill, find bar, reader, new-tab page,
// news and speed dial scenarios (virtual time, bridge double) against a test
// build of the UI with a window global for the stores.
import assert from "node:assert/strict";

import { axeInstalled, between, commands, evals, scenarioSuite } from "./suite.mjs";

const { run, test, start } = scenarioSuite({ title: "navigation scenarios", distName: "dist-nav-test", hooks: "tests/nav/hooks.ts", folder: "nav" });

// The longest scenario of the file comes first: with three at a time, one
// that started last would run on alone.
test("axe: no serious or critical finding on the toolbar with suggestions, update pill, find bar, reader, pop-overs and new-tab page (colour contrast of the faint tints aside)", { skip: !axeInstalled && "axe-core is not installed in browser/ui" }, async () => {
  const found = (await run("axe.json")).filter((l) => "axe" in l);
  assert.deepEqual(found.map((l) => l.axe), ["toolbar and suggestions", "update pill", "find bar", "reader", "media popover", "page changes", "new-tab page"]);
  for (const l of found) assert.deepEqual(l.violations, [], l.axe);
});

test("address bar: combobox, 80 ms builds with a slow history answer dropped, keys, tab switch, shortcut fill, Escape, typed marks, 120 ms blur, star and badge", async () => {
  const lines = await run("address.json");
  const e = evals(lines);
  assert.deepEqual(e[1], ["https://start.test/page", "combobox", "false", "none", "Bookmark this page", "Bookmark this page (Ctrl+D)"]);
  assert.deepEqual(e[2], [true, 0, 23, true, 0]); // focus selects the text, monospace face, no list before 80 ms
  assert.deepEqual(e[3], [["omnibox-suggestion-0", "true", "Go to https://start.test/page"]]); // a build 80 ms after focus
  // "a" was overtaken within 80 ms and never asked; "ab" (answered after 500 ms) was overtaken by "abc"
  assert.deepEqual(commands(lines, "history_search").map((l) => l.args.query).slice(0, 3), ["https://start.test/page", "ab", "abc"]);
  assert.equal(e[4], 1); // the "abc" build waits for its history answer
  assert.deepEqual(e[5], [["action-search", 'Search for "abc"'], ["tab", "ABC docs | abc.test | Switch to tab"], ["bookmark", "Marked abc | mark.test"], ["history", "https://hist.test/abc | hist.test"]]);
  assert.deepEqual(e[6], ["action-search", "tab", "bookmark", "history"]); // the late "ab" answer changed nothing
  assert.deepEqual(e[7], ["omnibox-suggestion-2", "true", "true", "omnibox-suggestions", "listbox", "Address suggestions", 1, 1]); // one overlay
  assert.equal(e[8], "omnibox-suggestion-3"); // down stops at the last row
  assert.equal(e[9], "omnibox-suggestion-1"); // up stops at the first row
  assert.deepEqual(e[11], ["t2", 0, 0, false]); // a tab entry activates; list and overlay gone, focus given up
  assert.deepEqual(between(lines, "switched", "shortcut").filter((l) => l.cmd === "navigate_tab" || l.cmd === "history_mark_typed"), []);
  assert.deepEqual(e[12], ["https://abc.test/", false]); // 120 ms later the address of the new tab, no monospace
  assert.deepEqual(e[14], [["SEARCH SHORTCUTS · ENTER TO FILL, THEN TYPE YOUR QUERY", "@", "@yt YouTube", "www.youtube.com"]]);
  assert.deepEqual(e[15], ["@yt ", true, 4]); // filled, focus kept, caret at the end, nothing navigated
  const searched = between(lines, "shortcut", "searched").filter((l) => l.cmd === "navigate_tab" || l.cmd === "history_mark_typed");
  assert.deepEqual(searched.map((l) => [l.cmd, l.args.url]), [["navigate_tab", "https://www.youtube.com/results?search_query=cats"]]); // a search is never marked
  assert.deepEqual(e[18], ["https://www.youtube.com/results?search_query=cats", false, 0, 0]); // Escape resets
  assert.deepEqual(between(lines, "plain", "mouse").filter((l) => l.cmd === "navigate_tab" || l.cmd === "history_mark_typed").map((l) => [l.cmd, l.args.url]),
    [["navigate_tab", "https://example.org/a"], ["history_mark_typed", "https://example.org/a"]]); // Enter before any list: the text resolved
  assert.deepEqual(e[21], ["bookmark"]); // the pointer highlights
  assert.deepEqual(between(lines, "mouse", "blur").filter((l) => l.cmd === "navigate_tab" || l.cmd === "history_mark_typed").map((l) => l.cmd),
    ["navigate_tab", "history_mark_typed"]); // a press chooses; a bookmark is marked as typed
  assert.deepEqual([e[23], e[24]], [true, false]); // focus ends 120 ms after the blur
  assert.deepEqual(e[27], ["https://engine.test/", "block", "This page is rendered by Tolvar's own from-scratch engine, not the system browser.", "116px", "12px", "none"]);
  assert.deepEqual(e[28], [true, 20, "none", "12px"]); // focus event selects; no badge while focused
  assert.deepEqual(e[29], ["https://web.test/", "12px", "34px", "Bookmark this page", "Bookmark this page (Ctrl+D)"]);
  assert.deepEqual(e[30], ["Remove bookmark", "Remove bookmark (Ctrl+D)", true]);
  assert.deepEqual(e[31], ["Bookmark this page", false]);
  assert.deepEqual(e[32], ["", "Search or enter address", "none", 1]); // internal page: empty field, no star, nothing toggled
  assert.deepEqual(e[35], ["kept text", true]); // without a tab Enter does nothing
});

test("address bar: Enter before the list for the typed text is built commits the text, typed or pasted, unless a row was picked with the keys", async () => {
  const lines = await run("address_enter.json");
  const e = evals(lines);
  const went = (from, to) => between(lines, from, to).filter((l) => l.cmd === "navigate_tab" || l.cmd === "history_mark_typed").map((l) => [l.cmd, l.args.url]);
  assert.deepEqual(e[1], ["action-search", "history"]); // the list built for "e" offers http://127.0.0.1/
  assert.deepEqual(went("typed", "pasted"), [["navigate_tab", "https://example.org/a"], ["history_mark_typed", "https://example.org/a"]]);
  assert.deepEqual(went("pasted", "moved"), [["navigate_tab", "https://example.net/b"], ["history_mark_typed", "https://example.net/b"]]);
  assert.deepEqual(went("moved", "end"), [["navigate_tab", "http://127.0.0.1/"], ["history_mark_typed", "http://127.0.0.1/"]]); // the row chosen with Arrow Down
  // a typed address is marked as the page will be recorded, so one site gives one history entry
  assert.deepEqual(went("end", "bare"), [["navigate_tab", "https://example.com"], ["history_mark_typed", "https://example.com/"]]);
});

test("toolbar: enabled controls by page kind, badges, stop, split partner, home and clip, main menu, media popover, page-change pill", async () => {
  const lines = await run("toolbar.json");
  const e = evals(lines);
  assert.deepEqual(e[1], ["Toggle bookmarks sidebar", "Back [off]", "Forward [off]", "Reload [off]", "Reader mode [off]", "Picture in picture [off]", "Split view (open a web page first) [off]", "Menu"]);
  assert.equal(e[2][3], "Reload"); // an engine view can be reloaded
  assert.deepEqual(e[3], [["Toggle bookmarks sidebar", "Back", "Forward", "Reload", "Bookmark this page", "Reader mode", "Picture in picture", "Split view", "Menu"],
    "PRIVATE", "Private tab: no history or cookies are saved", "125%", "Reset zoom to 100%"]);
  assert.deepEqual(between(lines, null, "zoom reset").filter((l) => l.cmd === "set_tab_zoom").map((l) => l.args), [{ tabId: "w", factor: 1 }]);
  assert.deepEqual(e[5], [false, ["Toggle bookmarks sidebar", "Back", "Forward", "Stop"]]); // badge gone at exactly 1; Stop while loading
  assert.deepEqual(e[6], ["x", ["Exit split view"]]); // the most recently active other web tab
  assert.equal(e[7], null);
  assert.deepEqual(e[9], [null, ["Toggle bookmarks sidebar", "Home", "Back", "Forward", "Reload", "Bookmark this page", "Reader mode", "Picture in picture", "Split view",
    "Clip selection to research", "Menu"]]); // no other web tab: nothing; Home with vertical tabs; clip with a project
  assert.deepEqual(e[12], [["New tab", "New private tab", "New window", "History & statistics", "Rewind: search pages you read", "Bookmarks", "Downloads", "Research",
    "Render receipts", "Render this page with the engine", "Seal this page (Render Receipt)", "Always use Tolvar engine for solo.test", "Memory", "Ask your reading",
    "About Tolvar", "Settings"], 8, 46]);
  assert.deepEqual(e[13], [0, 0]);
  assert.deepEqual(e[15], ["2 tabs playing sound", "var(--acc)"]);
  assert.deepEqual(e[16], [["PLAYING MEDIA", "Song", "a1.test", "Video", "a2.test", "muted.test", "muted.test", "Mute all"], 6, 0, 300, 1, ["Mute tab", "Mute tab", "Unmute tab"]]);
  assert.deepEqual(e[17], [0, 0, "0 tabs playing sound", "var(--t3)"]); // Mute all muted both and closed; only muted tabs: the button stays in --t3
  assert.deepEqual(e[19], [false, ["PLAYING MEDIA", "Song", "a1.test", "muted.test", "muted.test", "Video", "a2.test"]]); // one audible: no "Mute all"
  assert.deepEqual(e[20], [0, 0]); // Escape
  assert.deepEqual(e[21], ["none"]);
  assert.deepEqual(e[23], ["Changed since you read it", "This page was edited since you read it 2h ago. Click to see what changed."]);
  assert.deepEqual(e[24], [["Edited since you read it 2h ago · 3 words removed, 5 added", "", "…the price was 10 12 euros…", "", "…see new notes…"], 1, 384]);
  assert.deepEqual(e[25], [0, 0]); // a press outside
  assert.deepEqual(e[26], [false, "none"]); // dismissed
  // opened from the keyboard the pop-overs take the focus; Escape gives it back to their buttons
  assert.deepEqual(e.slice(29, 34), [[true, ["Song", "k1.test"]], [0, true], true, [true, "Edited since you read it earlier today · 0 words removed, 1 added"], [0, true, 0]]);
  // the media pop-over closes when the pointer leaves it, on a window resize, and when no tab is audible or muted
  assert.deepEqual([e[35], e[37], e[39]], [[0, 0], [0, 0], [0, 0, "none"]]);
});

test("update pill: start-up offer, phases and the filling bar driven by the updater's progress events, relaunch", async () => {
  const lines = await run("update.json");
  const e = evals(lines);
  assert.deepEqual(e[1], ["flex", "Update 0.1.191", "Install Tolvar Browser 0.1.191 now: Faster tabs", false, "0%", "flex"]);
  assert.deepEqual(e[2], ["flex", "Preparing update", "Preparing update", true, "0%", "none"]); // busy: disabled, no dismiss
  assert.deepEqual(e[3], ["flex", "Downloading", "Downloading", true, "100%", "none"]); // no length yet: a full bar
  assert.deepEqual(e[4], ["flex", "Downloading 0%", "Downloading 0%", true, "0%", "none"]);
  assert.deepEqual(e[5], ["flex", "Downloading 25%", "Downloading 25%", true, "25%", "none"]);
  assert.deepEqual(e[6], ["flex", "Downloading 43%", "Downloading 43%", true, "42.6%", "none"]);
  assert.deepEqual(e[7], ["flex", "Installing, relaunching", "Installing, relaunching", true, "100%", "none"]);
  assert.deepEqual(commands(lines, "plugin:updater|download_and_install").map((l) => l.args), [{ rid: 3, onEvent: "updater-progress" }]);
  assert.equal(between(lines, "relaunch").filter((l) => l.cmd === "plugin:process|restart").length, 1);
  assert.equal(lines.at(-1).storage["tolvar-update-last-check"], String(Date.parse("2025-01-06T12:00:00Z")));
});

test("update pill: the plugin finds nothing: the download page opens and the offer stays; dismiss stores the version", async () => {
  const e = evals(await run("update_fallback.json"));
  assert.equal(e[0], "Update 0.2.0");
  assert.deepEqual(e[1], [["https://t1.test/", "https://tolvar.test/download"], "idle", "Update 0.2.0"]);
  assert.deepEqual(e[2], ["none", "0.2.0"]);
});

test("find bar: only for webview tabs, install and empty search on opening, one search 120 ms after typing, steps, match case, counter, tab switch, Escape clears", async () => {
  const lines = await run("find.json");
  const e = evals(lines);
  const finds = (from, to) => between(lines, from, to).filter((l) => l.cmd === "eval_in_tab" || l.cmd === "eval_in_tab_with_result");
  assert.deepEqual(e[1], ["none", "", false, 0, 0]); // an internal page and an engine view do nothing
  assert.deepEqual(finds(null, "open"), []);
  assert.deepEqual(e[3], ["flex", "", false, 0, 52]); // open without an overlay; the webview moves below the bar's strip
  const openY = between(lines, "open", "typing").filter((l) => l.cmd === "layout_webviews").at(-1).args.layouts[0].rect;
  const closedY = between(lines, "close").filter((l) => l.cmd === "layout_webviews").at(-1).args.layouts[0].rect;
  assert.deepEqual([openY.y - closedY.y, closedY.height - openY.height], [52, 52]); // laid out below the bar's strip while open, back on closing
  assert.deepEqual(e[4], ["flex", "", true, 0, 52, 6, 14, "120"]); // focused 20 ms later; 6 px from the top, 14 px from the right
  const opening = finds("open", "typing");
  assert.equal(opening[0].cmd, "eval_in_tab");
  assert.match(opening[0].args.js, /__tolvarFind/);
  assert.equal(opening[1].args.js, '(window.__tolvarFind&&window.__tolvarFind.search("",false))||{count:0,index:0}'); // the empty query too
  assert.deepEqual(e[6], ["flex", "", true, 0, 52]); // 119 ms: nothing sent
  assert.deepEqual(finds("typing", null).filter((l) => /search\("a/.test(l.args.js)).map((l) => l.args.js).slice(0, 1),
    ['(window.__tolvarFind&&window.__tolvarFind.search("abc",false))||{count:0,index:0}']);
  assert.equal(finds("typing", "switch").filter((l) => /search\("ab?"/.test(l.args.js)).length, 0); // one search for "abc"
  assert.deepEqual(e.slice(7, 11).map((x) => x[1]), ["1/17", "2/17", "17/17", "2/17"]); // Enter, Shift+Enter from the first goes to the last, Next
  assert.deepEqual(e[11], ["flex", "1/3", false, 0, 52, "true"]);
  assert.equal(e[12][1], "0/0");
  assert.equal(e[13][1], ""); // cleared field: an empty search, an empty counter
  assert.deepEqual(e[16], ["flex", "0/0", true, 0, 52]); // a tab whose page cannot be searched: open, zero result
  assert.deepEqual(finds("switch", "close").map((l) => [l.cmd, l.args.tabId]),
    [["eval_in_tab", "t2"], ["eval_in_tab_with_result", "t2"], ["eval_in_tab", "t1"], ["eval_in_tab_with_result", "t1"]]); // installed and searched again
  assert.deepEqual(e[18], ["flex", "1/17", true, 0, 52]);
  assert.deepEqual(e[20], [["flex", "1/17", true, 0, 52], 3]); // a further event focuses and selects
  assert.deepEqual(finds("close", null).map((l) => [l.args.tabId, l.args.js]), [["t1", "window.__tolvarFind && window.__tolvarFind.clear()"]]);
  assert.deepEqual(e[22], ["none", "", false, 0, 0, ""]);
});

test("reader: half-size figures (561 px, 66, 1.53; 697 px, 82, 1.65), stored size out of range, A+ at 24, links open tabs only, Escape, fade, not an article", async () => {
  const lines = await run("reader.json");
  const e = evals(lines);
  assert.deepEqual(e[2], [true, ["READER · NEWS.EXAMPLE.ORG", "A-", "A+", "Wide", "Close reader", "Extracting article..."], 1, "130"]);
  assert.deepEqual(e[3], [["561", "66", "1.53", "561px"], ["READER · NEWS.EXAMPLE.ORG", "A-", "A+", "Wide", "Close reader"], "The Long Read", "Jane Doe · 1234 words", "17px", "1.53"]);
  // the page's script, handler, javascript: link and loading style are gone; the rest stays
  assert.equal(e[4], '<p>First paragraph with <a href="https://example.com/story">a story link</a> and <a>a bad link</a>.</p><img src="https://example.com/i.png" alt="i"><p>styled</p>');
  assert.deepEqual(e[5], [["697", "82", "1.65", "697px"], "true", ["READER · NEWS.EXAMPLE.ORG", "A-", "A+", "Narrow", "Close reader"]]);
  assert.deepEqual(e[6], ["24", true, ["980", "82", "1.65", "980px"]]);
  // a web link opens a new tab; the link without an address does nothing; the UI page stays where it was
  assert.deepEqual(e[8], [["https://news.example.org/story", "https://t2.test/", "https://example.com/story"], true, 0, true]);
  assert.deepEqual(e[11], [false, 0, false, []]); // Escape closed it and released the overlay
  assert.deepEqual(e[14], [["READER · T2.TEST", "A-", "A+", "Narrow", "Close reader", "This page does not look like an article. Reader mode works best on posts and stories."], ["980", "82", "1.65", "980px"]]);
  assert.deepEqual(e[15], [true, [[180, ["1", "0"]]]]); // fades out over 0.18 s
  assert.deepEqual(e[16], [false, 0]);
});

test("sanitiser: none of the attack vectors survives, nothing runs, the UI page never navigates; benign markup stays", async () => {
  const lines = await run("reader.json");
  const e = evals(lines);
  const cleaned = JSON.parse(e[18]);
  assert.equal(cleaned.length, 45);
  const FORBIDDEN = /<\/?(script|style|base|meta|link|form|input|button|select|textarea|option|iframe|object|embed|svg|math|template|noscript)\b|\son\w+\s*=|javascript:|vbscript:|data:text|srcset|xlink:href|url\(|expression|formaction|action=|ping=|target=|dynsrc|lowsrc|background=|poster=|data:image\/svg/i;
  cleaned.forEach((html, i) => assert.doesNotMatch(html, FORBIDDEN, `vector ${i}: ${html}`));
  for (const html of cleaned) {
    for (const [, url] of html.matchAll(/\shref="([^"]*)"/g)) assert.match(url, /^https?:\/\//);
    for (const [, url] of html.matchAll(/\ssrc="([^"]*)"/g)) assert.match(url, /^(https?:\/\/|data:image\/(png|gif|jpe?g|webp|avif|bmp);)/);
  }
  assert.equal(e[19] > 0, true);
  assert.deepEqual(e[20], [0, true]); // inserted into the live page: no handler ran, no navigation
  assert.equal(e[21], e[22]); // headings, lists, figures, code, tables, quotes, web links and data images stay as written
  // the handlers are cut out before any parser in the UI page reads the markup: the page's policy reports nothing
  // (the scenario expects no report, so one would fail the run)
  assert.deepEqual(lines.filter((l) => "policy" in l), []);
});

test("new-tab page: greeting and figures, request numbers and 140 ms, a late answer dropped, no panel without matches, Enter, Escape, speed dial, news cards", async () => {
  const lines = await run("newtab.json");
  const e = evals(lines);
  const asked = (from, to) => between(lines, from, to).filter((l) => l.cmd === "rewind_search" || l.cmd === "history_search").map((l) => [l.cmd, l.args.query, l.args.limit]);
  assert.deepEqual(e[1], ["MONDAY, JANUARY 6", "Good afternoon.", ["1,234", "PAGES TODAY", "0", "TRACKERS BLOCKED"]]); // no suspended tab: two figures; failing count shows 0
  assert.deepEqual(asked("typing", "140"), []); // one character asks nothing; two wait 140 ms
  assert.deepEqual(asked("140", "search").slice(0, 4), [["rewind_search", "ru", 3], ["history_search", "ru", 4], ["rewind_search", "rus", 3], ["history_search", "rus", 4]]);
  const rus = ["FROM PAGES YOU READ", "read.test", "the ‹rus›t book", "OPEN TABS", "Rust book", "t1.test", "BOOKMARKS", "Rust lang", "rust-lang.test", "HISTORY", "Rust history",
    "hist.test", "Search the web for “rus” ↵"];
  assert.deepEqual(e[5], [rus, "14px 14px 0px 0px"]); // internal tabs never under "Open tabs"
  assert.deepEqual(e[6], rus); // the slower answer for "ru" arrived later and was dropped
  assert.deepEqual(e[7], ["none", "14px"]); // nothing matches: no panel, full radius
  assert.deepEqual(e[8], ["", "n"]); // Escape empties the box only
  const go = (from, to) => between(lines, from, to).filter((l) => ["navigate_tab", "create_tab", "history_mark_typed"].includes(l.cmd)).map((l) => [l.cmd, l.args.url]);
  assert.deepEqual(go("search", "address"), [["create_tab", "https://search.brave.com/search?q=two%20words"]]); // a search is not marked
  assert.deepEqual(go("address", "suspend"), [["navigate_tab", "https://example.org"], ["history_mark_typed", "https://example.org"]]);
  assert.deepEqual(e[14], ["1,234", "PAGES TODAY", "0", "TRACKERS BLOCKED", "450", "MB SAVED"]);
  assert.deepEqual(e[16], ["Work", "Empty", "Rust lang", "In folder", "top.test", "Add shortcut"]); // folders at any depth; history deduplicated against top-level bookmarks only
  assert.deepEqual(e[17], ["R", "I", "T"]); // letters, also for a favicon that fails to load
  assert.deepEqual(e[18], [["I", "In 1", "I", "In 2"], 2]);
  assert.equal(e[19], "This folder is empty.");
  assert.equal(e[20], "URL");
  const put = commands(lines, "bookmark_put").at(-1).args;
  assert.deepEqual([put.url, put.title, put.parentId], ["https://example.net/docs/a", "example.net", null]);
  assert.deepEqual(e[22], [["TODAY", "Updated just now", "Manage feeds", "Daily · 5m ago", "Lead story", "Summary text", "Daily ·", "Second", "Evil · 1h ago", "Third",
    "Weekly · 1d ago", "Fourth"], 1, 3, 0]);
  assert.deepEqual(e[23], ["n", ["tolvar://newtab", "https://a.test/", "https://b.test/", "https://c.test/", "https://news.test/4"]]); // Ctrl: in the background
  assert.deepEqual(e[24], ["n", ["tolvar://newtab", "https://a.test/", "https://b.test/", "https://c.test/", "https://news.test/4", "https://news.test/2"], "/"]); // a javascript: item opens nothing; middle button in the background
  assert.deepEqual(go("news", "end").at(-1), ["create_tab", "https://news.test/1"]); // a plain click opens in the active tab
});

start();
