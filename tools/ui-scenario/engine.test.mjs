// Runs the engine page scenarios (engine view, playground with its developer
// tools and debugger, render receipts) against a test build of the UI whose
// fake engine session answers real PNG bands, in virtual time.
import assert from "node:assert/strict";

import { axeInstalled, evals, commands, between, scenarioSuite } from "./suite.mjs";

const { run, test, start } = scenarioSuite({ title: "engine page scenarios", distName: "dist-engine-test", hooks: "tests/engine/hooks.ts", folder: "engine" });

// The engine commands of a slice of lines, as [command, arguments].
const engineCalls = (lines) => lines.filter((l) => l.cmd?.startsWith("engine_")).map((l) => [l.cmd.replace("engine_session_", ""), l.args]);
const section = (lines, from, to) => between(lines, from, to);

test("engine view bands: first load at 3 H, quiet scrolls after 180 ms, the band edge at once, one in flight and the newest waiting, unchanged pump, width-only resize, hover", async () => {
  const lines = await run("view_bands.json");
  const e = evals(lines);
  assert.deepEqual(commands(lines, "engine_session_load_url")[0].args, { url: "https://long.test/", width: 1200, viewportH: 3 * 716 });
  assert.deepEqual(e[1], [true, false, "Rendering with the Tolvar engine"]); // the spinner covers a first render
  // the band at page y 0, shown 1:1 at the box width; the page box as tall as the page; the box focusable and named
  assert.deepEqual(e[3], [1200, 716, 0, "9000px", false, true, 1200, 2148, "https://long.test/", 0, "Rendered page"]);
  assert.deepEqual(engineCalls(section(lines, "quiet", "179 ms")), []); // nothing while the scrolling goes on
  assert.deepEqual(engineCalls(section(lines, "179 ms", "edge")).filter(([c]) => c === "scroll"), [["scroll", { y: 200, bandY: 0 }]]);
  assert.deepEqual(engineCalls(section(lines, "edge", "held")), [["scroll", { y: 1500, bandY: 1500 - 716 }]]);
  assert.deepEqual(e[e.indexOf("held") - 1], [784, 1500]); // the new band placed at its bandY
  assert.deepEqual(engineCalls(section(lines, "held", "pump")), [["scroll", { y: 3000, bandY: 2284 }], ["scroll", { y: 3300, bandY: 2584 }]]);
  assert.deepEqual(e[e.indexOf("pump") - 1], [2584, 3300, 3300]);
  assert.deepEqual(engineCalls(section(lines, "pump", "sizes")), [["pump", {}]]);
  assert.deepEqual(e[e.indexOf("pump") + 1], [2584, "9000px"]); // an unchanged answer changes nothing
  assert.deepEqual(engineCalls(section(lines, "sizes", "width")).filter(([c]) => c === "resize"), []); // height alone
  assert.deepEqual(engineCalls(section(lines, "width", "149")).filter(([c]) => c === "resize"), []);
  assert.deepEqual(engineCalls(section(lines, "149", "hover")).filter(([c]) => c === "resize"), [["resize", { width: 900, height: 500, bandH: 1500 }]]);
  const hover = section(lines, "hover", "end");
  assert.deepEqual(engineCalls(hover).filter(([c]) => c === "hover"), [["hover", { x: 40, y: 46 }], ["hover", { x: 400, y: 226 }]]); // 400,216 was replaced
  assert.deepEqual(evals(hover).slice(2, 4), [["pointer"], ["text"]]);
});

test("engine view input: a mailto navHref stays, a cancelled prompt sends nothing, 5 px is a click, a drag selects and swallows its click, blank selections, keys, the menu, an http navHref", async () => {
  const lines = await run("view_input.json");
  const mailto = section(lines, "mailto", "shift cancelled");
  assert.deepEqual(engineCalls(mailto).filter(([c]) => c === "click"), [["click", { x: 50, y: 40 }]]);
  assert.deepEqual(evals(mailto)[1], [["tolvar://engine-view?u=https%3A%2F%2Fa.test%2F&auto=1", false], true]); // stays; the box took the focus
  assert.deepEqual(engineCalls(section(lines, "shift cancelled", "near press")), []);
  assert.deepEqual(engineCalls(section(lines, "near press", "drag")).filter(([c]) => c !== "hover"), [["click", { x: 103, y: 220 }]]);
  const drag = section(lines, "drag", "after drag");
  assert.deepEqual(evals(drag)[1], ["100px", "216px", "200px", "40px"]); // the drag rectangle in page coordinates
  assert.deepEqual(engineCalls(drag).filter(([c]) => c !== "hover"), [["select", { x0: 100, y0: 216, x1: 300, y1: 256 }]]); // its click swallowed
  assert.deepEqual(evals(drag)[2], [2, "10px", "64px", "picked words\nSave highlight\n×", false]);
  assert.deepEqual(engineCalls(section(lines, "after drag", "blank selection")).filter(([c]) => c !== "hover"), [["click", { x: 120, y: 236 }]]);
  assert.deepEqual(evals(section(lines, "blank selection", "keys"))[2], [0, false]);
  assert.deepEqual(engineCalls(section(lines, "keys", "menu")), [["key", { key: "a" }], ["key", { key: " " }], ["key", { key: "Enter" }], ["key", { key: "Backspace" }]]);
  const menu = evals(section(lines, "menu", "http link"));
  assert.deepEqual(menu[1], [["Open link in new tab", "Copy link address", "Reload page", "Copy page address", "Open in standard renderer"], "40px", "40px"]);
  assert.deepEqual(menu[2], []); // Escape
  assert.deepEqual(menu[3], ["Reload page", "Copy page address", "Open in standard renderer"]);
  const http = section(lines, "http link", "end");
  assert.deepEqual(evals(http).at(-1), ["tolvar://engine-view?u=HTTPS%3A%2F%2Fb.test%2Fx&auto=1", false]); // same auto flag
  assert.deepEqual(commands(http, "engine_session_load_url").map((l) => l.args), [{ url: "HTTPS://b.test/x", width: 1200, viewportH: 2148 }]);
});

test("engine view reload and return: video clock to its length, Shift+click input, reload dims and resets to 0 and ends loading, same-URL return, a session taken by another window", async () => {
  const lines = await run("view_reload.json");
  assert.deepEqual(commands(section(lines, "video", "shift click"), "engine_session_tick").map((l) => l.args.playheadMs), [66, 132, 198, 200]);
  assert.deepEqual(engineCalls(section(lines, "shift click", "scrolled")), [["input", { x: 60, y: 116, value: "typed text" }]]);
  const reload = evals(section(lines, "reload", "away"));
  assert.deepEqual(reload[2], ["0.45", true, false, 1784, true]); // dimmed band, progress bar, the tab loading
  assert.deepEqual(reload[4], ["1", false, 0, 0, false]); // from the top, saved position 0, loading over
  assert.equal(commands(section(lines, "reload", "away"), "engine_session_load_url").length, 1);
  assert.equal(evals(section(lines, "away", "back"))[2], 0); // the view went with its tab
  const back = section(lines, "back", "other window");
  assert.deepEqual(engineCalls(back), [["scroll", { y: 1800, bandY: 1084 }]]); // no load: the session still holds the page
  assert.deepEqual(evals(back)[2], [1800, 1084]);
  assert.equal(evals(section(lines, "other window", "input after"))[1], null); // forgotten at once
  assert.deepEqual(engineCalls(section(lines, "other window", "input after")).filter(([c]) => c !== "tick"), []); // the pump stops
  const after = section(lines, "input after", "end");
  assert.deepEqual(engineCalls(after).filter(([c]) => c !== "tick").map(([c, a]) => [c, a.y ?? a.url]), [["load_url", "https://long.test/"], ["scroll", 2000]]);
  assert.deepEqual(evals(after).at(-1), [2000, "https://long.test/"]);
});

test("engine view failures: an automatic view falls back quietly with one toast and a recorded miss, a manual one shows the card, a superseded load drops its failure, no page", async () => {
  const lines = await run("view_failures.json");
  const e = evals(lines);
  assert.deepEqual(e[1], [["https://broken.test/a", false], 0, ["This page did not render in the engine; opened in the standard renderer"], ["broken.test"], ["broken.test"],
    "engine render failed: page fetch failed: 503"]);
  assert.equal(commands(lines, "create_tab")[0].args.url, "https://broken.test/a");
  assert.deepEqual(e[4], [["tolvar://engine-view?u=https%3A%2F%2Fbad.test%2F", false], "unsupported content",
    "The engine could not render this page\nunsupported content\nOpen in standard renderer", false]);
  assert.deepEqual(e[5], [["https://bad.test/", true], "Reopened in the standard renderer; this site stays there", "engine render failed; user reopened in the standard renderer"]);
  assert.deepEqual(evals(section(lines, "superseded", "no page")).at(-1), [["tolvar://engine-view?u=https%3A%2F%2Ftwo.test%2F", false], "https://two.test/", 2, false]);
  assert.equal(e.at(-2), "No page to render.");
});

start();
