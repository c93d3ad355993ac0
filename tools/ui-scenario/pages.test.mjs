// Runs the internal-page scenarios (history and Rewind, bookmarks, memory and
// highlights, ask, downloads, settings, research, the bookmarks side panel)
// against a test build of the UI with the bridge double and a virtual clock.
import assert from "node:assert/strict";

import { axeInstalled, between, commands, evals, scenarioSuite } from "./suite.mjs";

const { run, test, start } = scenarioSuite({ title: "internal page scenarios", distName: "dist-pages-test", hooks: "tests/pages/hooks.ts", folder: "pages" });

const args = (lines, cmd) => commands(lines, cmd).map((l) => l.args);
// the commands a page sent (the window's own session saves and layouts aside)
const sent = (lines) => lines.filter((l) => l.cmd && l.cmd !== "session_save" && l.cmd !== "layout_webviews");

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
  assert.deepEqual(sent(between(lines, "typing", "before")), []);
  assert.deepEqual(sent(between(lines, "before", "after")).map((l) => l.args), [{ limit: 300, offset: 0, query: "fontsab" }]);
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
  assert.equal(sent(between(lines, "declined", "all")).length, 0);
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

start();
