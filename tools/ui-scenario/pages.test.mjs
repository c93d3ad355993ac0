// Runs the internal-page scenarios (history and Rewind, bookmarks, memory and
// highlights, ask, downloads, settings, research, the bookmarks side panel)
// against a test build of the UI with the bridge double and a virtual clock.
import assert from "node:assert/strict";

import { axeInstalled, between, commands, evals, scenarioSuite } from "./suite.mjs";

const { run, test, start } = scenarioSuite({ title: "internal page scenarios", distName: "dist-pages-test", hooks: "tests/pages/hooks.ts", folder: "pages" });

const args = (lines, cmd) => commands(lines, cmd).map((l) => l.args);
// the commands a page sent (the window's own session saves and layouts aside)
const sent = (lines) => lines.filter((l) => l.cmd && l.cmd !== "session_save" && l.cmd !== "layout_webviews");

// The longest scenario of the file comes first: with three at a time, one
// that started last would run on alone.
test("axe: no serious or critical finding on the seven pages (with search results, the info panel, a drop-down list, the graph), the settings drawer and the side panel (colour contrast of the faint tints aside); every control is in the Tab order", { skip: !axeInstalled && "axe-core is not installed in browser/ui" }, async () => {
  const lines = await run("axe.json");
  const found = lines.filter((l) => "axe" in l);
  assert.deepEqual(found.map((l) => l.axe), ["history", "history search", "history rewind", "bookmarks", "memory", "ask", "downloads", "settings", "settings list",
    "research", "research graph", "research intro", "drawer", "side panel"]);
  for (const l of found) assert.deepEqual(l.violations, [], l.axe);
  for (const untabbable of evals(lines).filter(Array.isArray)) assert.deepEqual(untabbable, []);
});

test("history: dashboard without a busiest hour or weekday, 150 ms search wait, blanks, removal, Rewind event, ranking, clear prompts, restorable windows, info button", async () => {
  const lines = await run("history.json");
  const e = evals(lines);
  assert.deepEqual(e[1], [["TOTAL VISITS", "12,345", "12 today"], ["SITES", "1,200", "900 pages"], ["BUSIEST HOUR", "-"], ["TRACKING SINCE", "-", "300 in 7 days"]]);
  assert.deepEqual(e[2], [["Last 30 days", "Peak 10 on Jan 5"], ["When you browse", null], ["Which days", null], ["Top sites", "1,200 in total"]]);
  assert.deepEqual(e[3], ["100%", "10%", "4%"]); // a tenth shows 10 %, a hundredth the minimum 4 %
  assert.deepEqual(e[4], [[2, "Jan 4: 0", false], [112, "Jan 5: 10", true], [56, "Jan 6: 5", false]]); // max(2, v ÷ 10 × (130 − 18)); the peak in the accent
  // blanks are no query: the dashboard stays and nothing is sent
  assert.deepEqual(between(lines, "blanks", "typing").filter((l) => l.cmd?.startsWith("history_recent") || l.cmd === "memory_search"), []);
  assert.deepEqual(e[6], [4, 0]);
  // "fonts", then two more letters within 150 ms: one search for the longer text, 150 ms after the last change
  const searchesIn = (from, to) => sent(between(lines, from, to)).filter((l) => /^(history_|memory_search)/.test(l.cmd));
  assert.deepEqual(searchesIn("typing", "before"), []);
  assert.deepEqual(searchesIn("before", "after").map((l) => l.args), [{ limit: 300, offset: 0, query: "fontsab" }]);
  assert.deepEqual(e[10], [["Alpha page", "a.test", "Jan 5"], ["https://b.test/", "b.test", "Jan 5"]]);
  // the remove button removes and reloads, and does not open the row
  assert.deepEqual(args(lines, "history_delete_visit"), [{ id: 7 }]);
  assert.deepEqual(e[11], ["removed", 1]);
  assert.equal(e[12], "Search the text of pages you’ve read");
  const searches = args(lines, "memory_search");
  assert.deepEqual(searches[0], { query: "fontsab", limit: 40, weights: { relevance: 0.55, recency: 0.2, engagement: 0.17, affinity: 0.08 }, filters: null });
  // a hit with all dims 0 draws an empty bar; an unknown "why" shows its raw key
  assert.deepEqual(e[13], [["the <mark class=\"mark\">fonts</mark> are <mark class=\"mark\">shaped</mark>", ["0%", "0%", "0%", "0%"], "Ranked mostly on relevance", "Words"],
    ["plain", ["25%", "75%", "0%", "0%"], "Ranked mostly on novelty", "novelty"]]);
  assert.deepEqual(e[14], ["true", "false", "false", "false"]);
  assert.deepEqual(e[15], ["20", ["false", "false", "false", "false"]]); // Recent moved from 20 to 55: no chip active
  assert.deepEqual(searches[1].weights, { relevance: 0.55, recency: 0.55, engagement: 0.17, affinity: 0.08 }); // one weight, not normalised
  assert.deepEqual(e[16], [["false", "true", "false", "false"], ["35", "55", "10", "0"]]); // "Lately" active again
  assert.deepEqual(searches[2].weights, { relevance: 0.35, recency: 0.55, engagement: 0.1, affinity: 0 });
  assert.deepEqual(e[18], ["Words: How closely the page text matches", "Recent: How lately you read it", "Engaged: Visits, pages you typed in, things you highlighted",
    "Familiar: How much of your reading lives on that site"]);
  assert.deepEqual(searches.at(-1).weights, { relevance: 0, recency: 0, engagement: 0, affinity: 0 }); // all zero sent as is
  // clearing: four red entries, exact prompts, now − 7 days or null, nothing when declined; statistics and results reloaded
  const now = e[20];
  assert.deepEqual(e[21].map((r) => r[0]), ["Last hour", "Last 24 hours", "Last 7 days", "All time"]);
  assert.ok(e[21].every((r) => r[1] === "rgb(220, 74, 70)"));
  assert.deepEqual(args(lines, "history_clear"), [{ sinceMs: now - 604_800_000 }, { sinceMs: null }]);
  assert.equal(commands(between(lines, "declined", "all"), "history_clear").length, 0);
  assert.equal(commands(between(lines, "clear"), "history_stats").length, 2);
  assert.deepEqual(e.at(-8), ["Clear history from the last 7 days? This cannot be undone.", "Clear all browsing history? This cannot be undone.", "Clear all browsing history? This cannot be undone."]);
  assert.equal(e.at(-7), "Your last session had 1 other window. Reopen it");
  assert.equal(e.at(-6), "Your last session had 3 other windows. Reopen them");
  // the info button: panel 8 px below, aligned left, 440 px wide, layer 500, its two names; Escape, a press outside, the button close it
  const [panelText, dx, dy, width, openName, openTip, layer, overlays] = e.at(-5);
  assert.deepEqual(panelText[0], "HISTORY AND REWIND");
  assert.match(panelText[1], /on this device\./); // not "on this Mac"
  assert.deepEqual([dx, dy, width, openName, openTip, layer, overlays], [0, 8, 440, "Hide info about History and Rewind", "Hide info", "500", 1]);
  assert.deepEqual(e.at(-4), [0, "About History and Rewind", "About History and Rewind", 0]);
  assert.equal(e.at(-3), 0); // a press outside
  assert.equal(e.at(-2), 1); // a click inside the panel keeps it
  assert.equal(e.at(-1), 0);
});

test("bookmarks: folders whatever the filter, orphans at the top, renaming (blanks, Escape, Enter, double click), buttons that do not open, folder subtree deleted, new folder last", async () => {
  const lines = await run("bookmarks.json");
  const e = evals(lines);
  assert.deepEqual(e[2], [["Alpha alpha.test", "Orphan orphan.test"], ["Work Beta beta.test", "Inner Delta delta.test"], 0]); // folders are not nested
  assert.deepEqual(e[3], [[], ["Work Empty folder", "Inner Empty folder"], 0]); // no match: every folder, no empty-state card
  assert.deepEqual(e[4], [[], ["Work Beta beta.test", "Inner Empty folder"], 0]); // the URL in lower case
  assert.deepEqual(e[6], ["Bookmark title", "Alpha"]); // the field has the focus and the title
  assert.deepEqual(e[7], [["Alpha alpha.test", "Orphan orphan.test"], 0]); // blanks keep the title
  assert.deepEqual(args(between(lines, "rename", "escape"), "bookmark_put").map((a) => a.title), ["Alpha"]);
  assert.deepEqual(e[9], [["Alpha alpha.test", "Orphan orphan.test"], 0]);
  assert.deepEqual(sent(between(lines, "escape", "commit")), []); // Escape keeps the old title and sends nothing
  assert.deepEqual(e[11], ["Alpha two alpha.test", "Orphan orphan.test"]);
  assert.deepEqual(e[14], ["Folder title", "Work"]);
  assert.deepEqual(args(between(lines, "folder", "delete"), "bookmark_put").map((a) => [a.id, a.title, a.url]), [["f", "Projects", null]]);
  assert.deepEqual(e[16], [[["Alpha two alpha.test", "Orphan orphan.test"], ["Projects Empty folder", "Inner Delta delta.test"], 0], 1]); // deleted, not opened
  assert.deepEqual(args(lines, "bookmark_delete"), [{ id: "b" }, { id: "f" }]);
  assert.deepEqual(e[17], [["Alpha two alpha.test", "Orphan orphan.test"], [], 0]); // the folder went with its subfolder and its bookmark
  assert.deepEqual(e[18], [["Alpha two alpha.test", "Orphan orphan.test"], ["New folder Empty folder"], 0]);
  assert.deepEqual(args(lines, "bookmark_put").at(-1).title, "New folder");
  assert.deepEqual(e[19], [2, "https://orphan.test/"]); // a row opens in a new, active tab
});

test("memory: figures, estimates with a failing and a known tab_memory, sparkline, ceiling colour, tab states, highlights search and two-click delete, Rewind link, polls stop when the page goes", async () => {
  const lines = await run("memory.json");
  const e = evals(lines);
  // round 1: tab_memory fails (an empty list): every figure an even share of the 900 MB renderer total
  assert.deepEqual(e[2], [[["TOTAL FOOTPRINT", "1600 MB", "ceiling 1500 MB"], ["LOADED TABS", "4", "2 renderer processes"], ["MEMORY SAVED", "0.44 GB", "3 tabs suspended"]],
    "Loaded tabs, estimated share", ["A ~225 MB Suspend", "B ~225 MB Suspend", "C ~225 MB Suspend", "d.test ~225 MB Suspend"]]);
  assert.deepEqual(e[3], ["100%", "rgb(220, 74, 70)", [["12.5%", "Browser UI: 200 MB"], ["56.25%", "Page renderer: 900 MB"], ["18.75%", "GPU: 300 MB"], ["12.5%", "Networking: 200 MB"]],
    "Browser UI 200 MB Page renderer 900 MB GPU 300 MB Networking 200 MB Helper 0 MB"]);
  assert.deepEqual(e[4], ["Active | M | tolvar://memory", "Loaded | A | a.test | Suspend | Exempt", "Loaded | B | b.test | never suspend | Suspend | Allow", "Loaded | C | c.test | Suspend | Exempt",
    "Loaded | Untitled | d.test | Suspend | Exempt", "Suspended | S1 | s1.test | Wake | Exempt", "Suspended | S2 | s2.test | Wake | Exempt", "Suspended | S3 | s3.test | Wake | Exempt",
    "Internal | I | tolvar://history"]);
  // round 2: B known at 300 MB, the other three share (900 − 300) ÷ 3
  assert.deepEqual(e[6], [[["TOTAL FOOTPRINT", "100 MB", "ceiling 1500 MB"], ["LOADED TABS", "4", "2 renderer processes"], ["MEMORY SAVED", "0.44 GB", "3 tabs suspended"]],
    "Memory per tab (heaviest first)", ["B 300 MB Suspend", "A ~200 MB Suspend", "C ~200 MB Suspend", "d.test ~200 MB Suspend"]]);
  // totals 1600, 100, 110, 120: top = 1600 × 1.1
  assert.deepEqual(e[7], [4, "0.0,3.6", "100.0,37.3", "8%"]);
  assert.deepEqual(e[9], ["100%", "rgb(91, 91, 246)"]); // 1,500 exactly stays in the accent
  assert.deepEqual(e[10], ["100%", "rgb(220, 74, 70)"]); // 1,600 is red
  assert.deepEqual(e[12][0].filter((t) => t), ["Saved highlights", "2", "A saved passage", "Reading A", "·", "Jan 5, 2025", "Delete", "Another passage", "other.test", "·", "Jan 5, 2025", "Delete"]);
  // one load per keystroke (blanks ask for all), and the saved event reloads with the typed text
  assert.deepEqual(args(between(lines, "highlights", "saved"), "highlight_list"), [{ query: "pas", limit: 200 }, { query: null, limit: 200 }, { query: "abc", limit: 200 }, { query: "abc", limit: 200 }]);
  assert.deepEqual(e[14], ["Remove?", "rgb(220, 74, 70)"]);
  assert.deepEqual(args(between(lines, "saved", "confirm"), "highlight_delete"), []); // the first click only asks
  assert.deepEqual(args(lines, "highlight_delete"), [{ id: "h1" }]);
  assert.deepEqual(e[16], ["h2"]);
  assert.deepEqual([e[18], e[19]], ["Search history to find a page", "Search the text of pages you’ve read"]); // the event 150 ms after the new tab
  assert.equal(commands(between(lines, "left", "wake"), "memory_stats").length, 0); // leaving the page stopped the polls
  // the active tab, suspended, offers Wake, which restores its webview in place; the active tab never offers Suspend
  assert.ok(e[23].includes("Active | S1 | s1.test | Wake | Exempt"));
  assert.deepEqual(args(between(lines, "wake", "late"), "create_tab").map((a) => [a.tabId, a.visible]), [["s1", true]]);
  assert.deepEqual(e[24], ["Exempt"]);
  assert.deepEqual(e[25], ["Active | A | a.test | Exempt", "Loaded | B | b.test | never suspend | Suspend | Allow"]);
  // rounds start every 3 s even while answers are outstanding; after the page is gone none starts
  assert.ok(commands(between(lines, "late", "gone"), "memory_stats").length >= 2);
  assert.equal(commands(between(lines, "gone"), "memory_stats").length, 0);
});

const NOTHING = "Nothing in your reading matches that yet. As you browse, pages you read are indexed on-device, and answers here will get richer.";

test("ask: blanks do nothing, a chip fills and asks, terms marked in any case and literally (c++) in sentences only, sources counted, loading, failure as an empty answer", async () => {
  const lines = await run("ask.json");
  const e = evals(lines);
  assert.deepEqual(sent(between(lines, "blank", "chip")), []);
  assert.deepEqual(e[2], ["block", ""]); // the chips stay
  assert.deepEqual(e[4], ["How does the engine handle fonts?", "none", NOTHING]);
  assert.deepEqual(args(lines, "ask_reading")[0], { question: "How does the engine handle fonts?" });
  assert.deepEqual(args(between(lines, "terms", "slow"), "ask_reading"), [{ question: "c++ Fonts" }]); // trimmed
  const [field, sentences, heading, sources] = e[6];
  assert.equal(field, "c++ Fonts");
  assert.deepEqual(sentences, [[["C++", "fonts", "FONTS"], "- Fonts in C++", "https://cpp.test/fonts"], [[], "- plain.test", "https://plain.test/x"]]); // "c + +" is no match
  assert.equal(heading, "Sources (3)"); // the sources, not the two sentences
  assert.deepEqual(sources, [[["Fonts in C++", "Highlight", "a c++ fonts passage"], 0, "You saved this passage as a highlight"], [["plain.test", "plain.test"], 0, null], [["Third", "third.test"], 0, null]]);
  assert.deepEqual(e[7], [2, "https://cpp.test/fonts"]); // the sentence link opens a new, active tab
  assert.equal(e[10], "Reading your archive…");
  assert.equal(e[11], NOTHING);
  assert.equal(e[12], NOTHING); // a failure looks like an empty answer
});

test("history: the latest visits listed by day on opening, also before any statistics; removing one reloads the list", async () => {
  const lines = await run("history_days.json");
  const e = evals(lines);
  assert.deepEqual(args(lines, "history_recent")[0], { limit: 200, offset: 0, query: null }); // asked on opening, no search typed
  assert.deepEqual(e[1], [["Today", [["Morning read", "c.test", "10:00 AM"]]], ["Yesterday", [["https://b.test/", "b.test", "04:00 PM"]]],
    ["Thursday, January 2", [["Older", "a.test", "12:00 PM"]]]]);
  assert.equal(e[2], 0); // visits but no statistics yet: no empty-history card
  assert.deepEqual(between(lines, "remove", "removed").filter((l) => l.cmd?.startsWith("history_")).map((l) => [l.cmd, l.args]),
    [["history_delete_visit", { id: 1 }], ["history_recent", { limit: 200, offset: 0, query: null }]]);
});

test("downloads: names after the last / and \\, today's time or the date, running and stale rows, Open and Show in folder for a finished file only, Clear list keeps the running ones", async () => {
  const lines = await run("downloads.json");
  const e = evals(lines);
  assert.deepEqual(e[2], [
    ["Downloading", "disk.iso", "big.test · downloading...", "11:00 AM", []],
    ["Finished", "report.pdf", "files.test", "09:30 AM", ["Open", "Show in folder"]],
    ["Failed", "setup.exe", "win.test · failed", "Jan 5", []], // yesterday 23:59: the date
    ["Failed", "stale.bin", "stale.test · failed", "05:00 AM", []], // unfinished for seven hours: no longer running
  ]);
  assert.deepEqual(args(lines, "plugin:opener|open_path"), [{ path: "/home/u/Downloads/report.pdf" }]);
  assert.deepEqual(args(lines, "plugin:opener|reveal_item_in_dir"), [{ paths: ["/home/u/Downloads/report.pdf"] }]);
  assert.deepEqual(e[3], ["Could not show in folder: not allowed: /home/u/Downloads/report.pdf"]); // a refusal is shown, not dropped
  assert.equal(commands(lines, "downloads_clear").length, 1);
  assert.deepEqual(e[5], [["Downloading", "video.mp4", "live.test · downloading...", "12:00 PM", []], ["Downloading", "disk.iso", "big.test · downloading...", "11:00 AM", []]]);
  assert.deepEqual(e[6][0], ["Finished", "video.mp4", "live.test", "12:00 PM", ["Open", "Show in folder"]]); // finished in place
});

test("research: active project selected, sessions split past 30 minutes with dwell texts, search wait, graph geometry from the SVG, clippings, removals, export toasts, create and delete", async () => {
  const lines = await run("research.json");
  const e = evals(lines);
  // the active project is selected; a missing colour counts as indigo
  assert.deepEqual(e[3], [[[["Beta", "0 pages · 0 clips"], "true", true, "rgb(91, 91, 246)"], [["Alpha study", "5 pages · 1 clips"], null, false, "rgb(225, 29, 72)"]],
    ["Beta", "0 pages · 0 clippings", "Stop capturing", "Export", "Delete", "Timeline", "Clippings", "Graph", "Browse some pages and they will appear here."]]);
  assert.deepEqual(args(lines, "research_project_data").slice(0, 2), [{ projectId: "proj-b", query: null }, { projectId: "proj-a", query: null }]);
  // 29 minutes apart: one session; 31 minutes: a new one, shown first
  assert.deepEqual(e[4], [[["Mon, Jan 6, 09:00 AM · 3 pages", ["Guide | docs.test | 1h 30m", "Wiki B | en.wikipedia.org", "https://nowhere/5"]],
    ["Mon, Jan 6, 08:00 AM · 2 pages", ["Wiki A | en.wikipedia.org | 59s", "Example | www.example.com | 1m"]]], "2px solid rgb(225, 29, 72)"]);
  assert.deepEqual(args(between(lines, "search", "graph"), "research_project_data"), [{ projectId: "proj-a", query: "fonts" }, { projectId: "proj-a", query: null }]);
  assert.deepEqual(e[6], ["Search this project", "Set this project active, then browse. Pages you visit are captured here."]);
  // centre (350, 260) r 26; the ring of radius 190 from the top clockwise; r = 8 + count ÷ max × 14; labels 13 px below
  const [nodes, edges] = e[8];
  assert.deepEqual(nodes, [["en.wikipedia.org: 2 pages", 350, 260, 26, "#e11d48", "en.wikipedia.org", 299], ["unknown: 1 page", 350, 70, 15, "#e11d48", "unknown", 98],
    ["docs.test: 1 page", 514.54, 355, 15, "#e11d48", "docs.test", 383], ["www.example.com: 1 page", 185.46, 355, 15, "#e11d48", "example.com", 383]]);
  // wikipedia→example→docs→wikipedia; the page without a domain draws no edge
  assert.deepEqual(edges, [[350, 260, 185.46, 355], [185.46, 355, 514.54, 355], [514.54, 355, 350, 260]]);
  assert.equal(e[9], "https://www.example.com/"); // a node opens its domain's most recent page
  assert.deepEqual(e[10], ["“A quoted line”", "", "Guide"]);
  assert.deepEqual(sent(between(lines, "unclip", "unpage")).map((l) => l.cmd), ["research_delete_clipping", "research_list_projects", "research_project_data"]);
  assert.deepEqual(sent(between(lines, "unpage", "export")).map((l) => [l.cmd, l.args]), [["research_delete_page", { id: 4 }], ["research_project_data", { projectId: "proj-a", query: null }]]);
  assert.deepEqual(e[14], [["# Alpha study\n"], "Project Markdown copied to clipboard"]);
  assert.deepEqual(e[15], ["proj-a", "proj-a", [false, true]]);
  assert.equal(e[17], true); // "Export failed"
  assert.equal(e[19], "Project name"); // the field takes the focus
  assert.equal(e[20], 0);
  assert.deepEqual(sent(between(lines, "create", "blank")), []); // a blank name closes the form without a request
  assert.deepEqual(args(lines, "research_create_project").map((a) => [a.name, a.color, /^proj-[0-9a-f-]{36}$/.test(a.id)]), [["Gamma", "emerald", true]]);
  assert.deepEqual(e[22], [true, true, "Gamma", 0, "Gamma", "true", true]); // the new project is selected and active at once
  assert.deepEqual(e.at(-3), [["Delete \"Alpha study\" and all its captured pages and clippings?"], null, null, ["Gamma", "Beta"]]); // the active project deleted: none active
  assert.deepEqual(e.at(-1), [0, 1]); // Escape closes the create form
  assert.deepEqual(commands(between(lines, "escape"), "research_create_project"), []);
  assert.deepEqual(args(lines, "research_delete_project"), [{ id: "proj-a" }]);
});

test("settings: raw values outside the options, switches named by their rows, list box from the keys and the mouse, custom URL warning, keywords, permission cycle and reset, developer row, filter lists, fallback hosts, feeds, about, update phases, drawer", async () => {
  const lines = await run("settings.json");
  const e = evals(lines);
  const stored = (from, to) => args(between(lines, from, to), "setting_set").filter((a) => a.key === "browser-settings").map((a) => JSON.parse(a.value));
  assert.deepEqual(e[2], ["System", "7", "3000", "Brave Search", "Quad9 (default, no logs)"]); // stored values outside the tables shown raw
  assert.deepEqual(e[3], [["false", "Vertical tabs / Show tabs in a sidebar instead of a strip"], ["true", "Reopen previous tabs / Restore all windows, tabs and groups on launch"],
    ["false", "Launch at login / Start Tolvar Browser when you sign in"]]);
  assert.deepEqual(stored("https", "keys").map((v) => v.httpsOnly), [false]); // written at once
  assert.equal(e[5], "false");
  // keyboard: the list takes the focus with the first option active (no option has the raw 7), ArrowDown and Enter choose, the focus returns
  assert.deepEqual(e[7], ["listbox", [["Never", "false"], ["After 5 minutes", "false"], ["After 10 minutes", "false"], ["After 30 minutes", "false"], ["After 1 hour", "false"]], true]);
  assert.deepEqual(e[8], [0, "After 5 minutes", "false"]);
  assert.deepEqual(stored("keys", "mouse").map((v) => v.suspendThresholdMin), [5]); // a number
  assert.deepEqual(e[10], [0, 4, true, "500"]); // at the button's lower-left corner plus 4 px, at least 180 px wide, layer 500
  assert.deepEqual(e[11], [0, "2.5 GB"]);
  assert.deepEqual(stored("mouse", "custom").map((v) => v.memoryCeilingMb), [2500]);
  assert.deepEqual(e[12], [0, "System"]); // Escape closes and gives the focus back
  assert.equal(e[13], 0); // a press outside closes
  assert.deepEqual(e[15], ["none", false]); // spaces only: no warning
  assert.deepEqual(e[16], ["block", "Add %s where the query should go, e.g. .../search?q=%s", "rgb(220, 74, 70)"]);
  assert.deepEqual(stored("custom", "keyword").map((v) => v.customSearchUrl), ["   ", "https://x.test/?q="]); // stored all the same
  assert.deepEqual(e[18], [" @GitLab ", 0]); // no %s: nothing added, the fields keep their text
  assert.deepEqual(e[19], ["", ["@gitlab https://gl.test/search?q=%s Remove"]]);
  assert.deepEqual(stored("keyword", "perms").map((v) => v.searchKeywords), [{ gitlab: "https://gl.test/search?q=%s" }, {}]);
  assert.deepEqual(e[22], [["b.test", "http://b.test", [["Ask", "Camera: ask. Click to grant."], ["Ask", "Microphone: ask. Click to grant."], ["Ask", "Location: ask. Click to grant."], ["Ask", "Notifications: ask. Click to grant."]]],
    ["meet.test", "https://meet.test", [["Allow", "Camera: grant. Click to block."], ["Block", "Microphone: block. Click to ask."], ["Ask", "Location: ask. Click to grant."], ["Ask", "Notifications: ask. Click to grant."]]]]);
  assert.deepEqual(e[23], ["Block", "Ask", "Ask", "Ask"]);
  assert.deepEqual(e[24], ["Ask", "Ask", "Ask", "Ask"]); // three clicks: back to Ask, the line stays
  assert.deepEqual(e[25], ["https://meet.test"]); // the reset button removes the origin
  assert.deepEqual(args(between(lines, "perms", "dev"), "setting_set").map((a) => JSON.parse(a.value)["http://b.test"] ?? null),
    [{ camera: "grant" }, { camera: "block" }, { camera: "ask" }, null]);
  assert.deepEqual([e[28], e[29]], [["Developer mode", "Engine playground"], ["Developer mode"]]);
  assert.deepEqual(e[31], ["Filter lists", "54,321 blocking rules and 1,200 hiding rules across 2 lists.", "Update now", "3 blocked on this page, 10 allowed", "",
    "EasyList and EasyPrivacy, licensed CC BY-SA 3.0. Downloaded on request, never bundled."]);
  assert.deepEqual(e[32], ["Updating...", true, "0.6"]);
  assert.deepEqual(e[33], [["EasyList: 54321 rules", "EasyPrivacy: 1200 rules"], "Update now"]);
  assert.equal(commands(between(lines, "filters", "fallback"), "shields_state").length, 1); // read again after the refresh
  assert.deepEqual(e[34], ["https://ads.test/a.js", "script · ||ads.test^"]);
  assert.deepEqual(e[36], ["Fell back to the standard renderer", "a.test", "blank frame", "Retry engine", "b.test", "Retry engine"]);
  assert.deepEqual(e[37], [["Fell back to the standard renderer", "b.test", "Retry engine"], "[\"b.test\"]"]);
  assert.deepEqual(e[39], ["", ["https://feeds.test/rss | https://feeds.test/rss | Remove"]]);
  const [version, note, update] = e[41];
  assert.equal(version, "Version 0.1.190");
  assert.doesNotMatch(note, /telemetry/);
  assert.match(note, /Nothing is sent anywhere unless you turn on the anonymous usage report/);
  assert.deepEqual(update, ["Update to 0.2.0", "", "Faster pages"]);
  assert.ok(e[42].includes("Back = Ctrl+[ / Alt+←") && e[42].includes("Forward = Ctrl+] / Alt+→") && e[42].includes("New tab = Ctrl+T"));
  assert.deepEqual(e[43], ["Preparing...", true]);
  assert.deepEqual(e.slice(44, 47), ["Downloading...", "Downloading 0%", "Downloading 25%"]);
  assert.deepEqual(e[47], ["Installing...", true]);
  assert.deepEqual(e[48], ["Check for updates"]);
  assert.deepEqual(e[49], ["Checking...", true]);
  assert.deepEqual(commands(lines, "check_browser_update").length, 2); // the forced check
  assert.deepEqual(e[50], ["Check for updates", "You're up to date."]);
  assert.deepEqual(e.at(-3), [true, 0, "Appearance"]); // the drawer shows the view without its heading
  assert.deepEqual(e.at(-2), ["x.test Remove", "y.test Remove"]);
  assert.deepEqual(e.at(-1), [["y.test Remove"], ["y.test"]]); // "Remove" stores the list without that host
});

test("side panel: open at start without animation, idx order by parent, orphan hidden, press navigates or opens, middle press in the background, folders fold, + adds twice and never on an internal page, spring width", async () => {
  const lines = await run("sidepanel.json");
  const e = evals(lines);
  assert.deepEqual(e[0], ["236px", 0]); // drawn at once at its full width
  assert.deepEqual(e[3], [["First", "8px", "https://first.test/"], ["Second", "8px", "https://second.test/"], ["Folder", "8px", "true"],
    ["c1.test", "20px", "https://c1.test/page"], ["Child two", "20px", "https://c2.test/"]]); // idx 0 before 1, in and out of the folder; the orphan never shows
  assert.deepEqual(args(between(lines, "press", "internal"), "navigate_tab"), [{ tabId: "w", url: "https://first.test/" }]);
  assert.deepEqual(e[5], [2, "w", "https://first.test/"]); // the active web tab navigates
  assert.deepEqual(e[8], [3, "https://second.test/", "tolvar://newtab"]); // on an internal page a new tab opens and the page stays
  assert.deepEqual(e[11], [4, "w", "https://c2.test/", "https://first.test/"]); // middle press: a new tab in the background
  assert.deepEqual(e[12], [["First", "8px", "https://first.test/"], ["Second", "8px", "https://second.test/"], ["Folder", "8px", "false"]]);
  assert.deepEqual(sent(between(lines, "plus", "plus web")).filter((l) => l.cmd === "bookmark_put"), []); // nothing on an internal page
  assert.deepEqual(args(between(lines, "plus web", "close"), "bookmark_put").map((a) => [a.url, a.title, a.parentId]),
    [["https://first.test/", "https://first.test/", null], ["https://first.test/", "https://first.test/", null]]); // a second press adds a second bookmark
  // closing and opening follow the spring (stiffness 520, damping 44) and move the content edge by 236 px
  const [manyFrames, from, to, duration] = e[20];
  assert.deepEqual([manyFrames, from, to], [true, "236px", "0px"]);
  assert.ok(duration > 300 && duration < 1000, String(duration));
  assert.deepEqual(e[21], ["none", 236, "false"]);
  assert.deepEqual(e[22], ["0px", "236px"]);
  assert.deepEqual(e[23].slice(0, 2), ["236px", 0]);
  assert.equal(e[23][2][2], "true"); // reopened rows start expanded
  assert.deepEqual(e[24], ["No bookmarks yet.", "Click the + above to bookmark the current page."]);
});


test("counts, hours and the pages' date texts agree with Intl (en-US, America/New_York) on generated values", async () => {
  const [{ now, counts, hours, times, days }] = evals(await run("intl.json"));
  const zone = "America/New_York";
  const fmt = (options) => new Intl.DateTimeFormat("en-US", { timeZone: zone, ...options });
  // ICU in node puts a narrow no-break space before AM/PM; the UI's texts use a plain blank
  const plain = (text) => text.replace(/\u202f/g, " ");
  const count = new Intl.NumberFormat("en-US");
  for (const [n, text] of counts) assert.equal(text, count.format(n), String(n));
  const hour = fmt({ hour: "numeric", hour12: true, timeZone: "UTC" });
  for (const [h, text] of hours) assert.equal(text, h < 0 ? "-" : plain(hour.format(Date.UTC(2025, 0, 1, h))), String(h));
  const dayOf = (t) => fmt({ year: "numeric", month: "2-digit", day: "2-digit" }).format(t);
  const clock = fmt({ hour: "2-digit", minute: "2-digit" });
  const monthDay = fmt({ month: "short", day: "numeric" });
  let today = 0;
  for (const [t, download, short, withYear, since, session] of times) {
    const sameDay = dayOf(t) === dayOf(now);
    today += sameDay ? 1 : 0;
    assert.equal(download, sameDay ? plain(clock.format(t)) : monthDay.format(t), `download ${t}`);
    assert.equal(short, monthDay.format(t), `short ${t}`);
    assert.equal(withYear, fmt({ month: "short", day: "numeric", year: "numeric" }).format(t), `year ${t}`);
    assert.equal(since, fmt({ month: "short", year: "numeric" }).format(t), `since ${t}`);
    assert.equal(session, plain(fmt({ weekday: "short", month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" }).format(t)), `session ${t}`);
  }
  assert.ok(today >= 3 && today < times.length, String(today)); // both branches of the download time
  // a statistics day is local midnight, also across the daylight-saving changes
  for (const [day, ms] of days) assert.equal(plain(fmt({ year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", hourCycle: "h23" }).format(ms)),
    `${day.slice(5, 7)}/${day.slice(8)}/${day.slice(0, 4)}, 00:00`, day);
});

test("development preview (no shell): history shows only its header and search, memory its empty figures and introduction, downloads no buttons, ask the empty answer, settings no filter lists", async () => {
  const e = evals(await run("preview.json"));
  assert.deepEqual(e[1], ["", 0]);
  assert.equal(e[2], 0);
  assert.deepEqual(e[4], ["0 MB", true, "Process stats are available in the desktop app.",
    "Select any text on a page rendered by the Tolvar engine and choose Save highlight. It is kept here on-device, searchable in Rewind, and used to answer your questions in Ask your reading."]);
  assert.deepEqual(e[5], [["a.pdf", 0]]);
  assert.equal(e[7], NOTHING);
  assert.deepEqual(e[8], [0, 12]);
});

start();
