// Runs the engine page scenarios (engine view, playground with its developer
// tools and debugger, render receipts) against a test build of the UI whose
// fake engine session answers real PNG bands, in virtual time.
import assert from "node:assert/strict";

import { axeInstalled, evals, commands, between, scenarioSuite } from "./suite.mjs";

const { run, test, start } = scenarioSuite({ title: "engine page scenarios", distName: "dist-engine-test", hooks: "tests/engine/hooks.ts", folder: "engine" });

// The engine commands of a slice of lines, as [command, arguments].
const engineCalls = (lines) => lines.filter((l) => l.cmd?.startsWith("engine_")).map((l) => [l.cmd.replace("engine_session_", ""), l.args]);
const section = (lines, from, to) => between(lines, from, to);
// The panel's scenario serves two tests; it runs once.
let devtoolsLines;
const devtoolsRun = () => (devtoolsLines ??= run("devtools.json"));

// The longest scenario of the file comes first: with three at a time, one
// that started last would run on alone.
test("axe: no serious or critical finding on the engine view (page, menu and selection, error card), the playground, the panel on each tab, and both receipt tabs (colour contrast of the faint tints aside)", { skip: !axeInstalled && "axe-core is not installed in browser/ui" }, async () => {
  const found = (await run("axe.json")).filter((l) => "axe" in l);
  assert.deepEqual(found.map((l) => l.axe), ["engine view", "engine view menu and selection", "engine view error", "playground", "panel elements", "panel console",
    "panel network", "panel debugger", "receipts capture", "receipts verify"]);
  for (const l of found) assert.deepEqual(l.violations, [], l.axe);
});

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

test("engine view of a page shorter than one band: scrolling inside it sends one request 180 ms after it stops and none before", async () => {
  const lines = await run("view_short.json");
  assert.deepEqual(evals(lines)[1], [0, 1500, "1500px"]); // the band reaches the page end
  assert.deepEqual(engineCalls(section(lines, "scrolling", "stopped")).filter(([c]) => c === "scroll"), []);
  assert.deepEqual(engineCalls(section(lines, "stopped", "end")).filter(([c]) => c === "scroll"), [["scroll", { y: 784, bandY: 68 }]]);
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
  assert.deepEqual(menu.slice(4, 6), ["Reload page", ["Reload page", 1]]); // the pump's frames leave the menu and its focus alone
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

test("engine view actions: the menu's entries, copies with their toasts, highlights saved and refused, reload and the standard renderer from the menu", async () => {
  const lines = await run("view_actions.json");
  const e = evals(lines);
  assert.deepEqual(evals(section(lines, "open link", "copy link"))[1], [3, "tolvar://engine-view?u=https%3A%2F%2Fa.test%2Flinked&auto=1"]);
  assert.deepEqual(commands(section(lines, "open link", "copy link"), "engine_session_load_url").map((l) => l.args.url), ["https://a.test/linked", "https://a.test/"]); // back to a tab whose page the session lost
  assert.deepEqual(evals(section(lines, "copy link", "save"))[1], [["https://a.test/linked", "https://a.test/"], ["Link copied", "Address copied"]]);
  const save = section(lines, "save", "fail");
  assert.deepEqual(evals(save)[1], ["Copy", "Save highlight", "Reload page", "Copy page address", "Open in standard renderer"]);
  assert.deepEqual(commands(save, "highlight_save")[0].args, { url: "https://a.test/", title: "Long page", text: "picked words", context: "some picked words here", favicon: "https://a.test/icon.png" });
  assert.deepEqual(evals(save)[2], [1, false, ["Copied", "Highlight saved to your reading memory"], "picked words"]); // Ctrl+C copied; the event fired; the selection went
  assert.deepEqual(evals(section(lines, "fail", "reload")).slice(2), [[1, "bad words\nSave highlight\n×", "Could not save highlight: database is locked"], false]);
  assert.deepEqual(commands(section(lines, "reload", "standard"), "engine_session_load_url").map((l) => l.args.url), ["https://a.test/"]);
  assert.deepEqual(e.at(-2), [["https://a.test/", true], "Reopened in the standard renderer; this site stays there", "user chose the standard renderer from the menu"]);
});

test("without the shell: the engine view's card still reopens the page, the playground's and the receipts page's notices, a capture attempt by Enter fails", async () => {
  const lines = await run("no_shell.json");
  const e = evals(lines);
  assert.deepEqual(e[1], ["The engine could not render this page\nThe Tolvar engine renders in the desktop app.\nOpen in standard renderer", false]);
  assert.deepEqual(e[2], [["https://a.test/", false], ["a.test"]]);
  assert.deepEqual(e[5], ["The Tolvar engine playground runs in the desktop app.", "The JavaScript engine runs in the desktop app."]);
  assert.deepEqual(e[6], ["Live rendering runs in the desktop app.", "The Tolvar engine playground runs in the desktop app."]);
  assert.deepEqual(e[9], [true, ["Seal a page", "Verify a capsule", "Seal this page [off]"]]);
  assert.equal(e[10], "no IPC bridge");
  assert.deepEqual(lines.slice(lines.findIndex((l) => "eval" in l)).filter((l) => l.cmd), []); // nothing reached a bridge once it was gone
});

test("playground: developer-mode notice, 250 ms box render and script run, box list, paint and show boxes, live renders with link areas and history, Browse, clock, clicks, keys, edits end interactive mode", async () => {
  const lines = await run("playground.json");
  const e = evals(lines);
  assert.equal(e[1], "DEVELOPER TOOL\nThe engine playground needs Developer mode\n\nTurn on Developer mode in Settings to open the from-scratch engine playground and other developer tools.\n\nOpen Settings");
  assert.equal(e[2], true); // "Open Settings" opened the drawer
  assert.deepEqual(engineCalls(lines.slice(0, lines.findIndex((l) => l.eval === "249"))), []);
  // all at 250 ms, not before; the box view's picture is the engine's own paint
  assert.deepEqual(engineCalls(section(lines, "249", "inspect")).map(([c]) => c), ["engine_render", "engine_paint", "engine_eval_js"]);
  const render = commands(lines, "engine_render")[0].args;
  assert.equal(render.width, 1126); // the canvas width
  assert.match(render.html, /<h1>Tolvar Engine<\/h1>/);
  assert.match(commands(lines, "engine_eval_js")[0].args.source, /^\/\/ Real JavaScript, run by Tolvar's own bytecode VM, written from scratch in C\+\+\.\n/);
  assert.deepEqual(e[5], ["3 boxes · 12 DOM nodes", ["i", "← [off]", "→ [off]", "Render live", "Browse", "Interactive", "Paint pixels", "Inspect"],
    "› fib(0..9): [0,1,1,2,3,5,8,13,21,34]\n› Math.max: 41\n= 610"]);
  assert.deepEqual(e[7], ["Box tree: 3 boxes", "body", "700×300 @ 0,0", "16px", "h1", "652×44 @ 24,24", "34px", "“Tolvar Engine”", "anonymous", "150×80 @ 24,80"]);
  assert.equal(commands(lines, "engine_paint")[0].args.width, 1126);
  assert.deepEqual(e[9], [0, "1126x600px, painted by the from-scratch rasterizer", "none", ["Browse", "Interactive", "Show boxes", "Inspect"]]);
  assert.deepEqual(e[10], ["block", "none"]); // Show boxes: the box view again, no command
  const live = section(lines, "live", "browse");
  assert.deepEqual(commands(live, "engine_paint_url").map((l) => l.args), [
    { url: "https://a.test", width: 1126 }, // Enter renders "https://" + the bare host at the canvas width
    { url: "https://b.test/", width: 800 }, // a link area; the canvas is hidden behind the frame
    { url: "https://a.test", width: 800 }, // Back
    { url: "HTTP://c.test", width: 800 }, // an http scheme in any case is kept
  ]);
  // the counts and the open box list describe the live page on show
  assert.deepEqual(e[13], [[["7.1048%", "10%", "35.524%", "5%", "https://b.test/"], ["0%", "25%", "0.888099%", "2.5%", "mailto:m@a.test"]], ["i", "← [off]", "→ [off]", "Render live", "Browse"],
    "2 boxes · 7 DOM nodes", ["Box tree: 2 boxes", "body", "1126×400 @ 0,0", "16px", "a", "400×20 @ 80,40", "“to b”"]]);
  assert.deepEqual(e[14], ["i", "←", "→ [off]", "Render live", "Browse"]); // the mailto area did nothing
  assert.deepEqual(e[15], ["https://a.test", ["i", "← [off]"]]);
  // a new render after Back dropped the forward entry; a page painted without boxes leaves the editors' ones
  assert.deepEqual(e[16], [["i", "←"], "3 boxes · 12 DOM nodes"]);
  const browse = section(lines, "browse", "clock");
  assert.deepEqual(commands(browse, "engine_session_load_url").map((l) => l.args), [{ url: "https://d.test", width: 1126 }]); // the frame's width (shown 1:1), no viewport height
  assert.deepEqual(e[19], ["Click an element to run its JavaScript or focus a field, then type", ["Open in standard renderer", "Interactive (click it)", "Show boxes", "DevTools", "Inspect"], 0]);
  assert.deepEqual(commands(section(lines, "clock", "shift"), "engine_session_tick").map((l) => l.args.playheadMs).at(-1), 150);
  assert.equal(commands(lines, "engine_session_tick").length, commands(section(lines, "clock", "shift"), "engine_session_tick").length); // stopped at its length
  assert.deepEqual(engineCalls(section(lines, "shift", "keys")).filter(([c]) => c !== "pump" && c !== "resize"), []); // prompt cancelled
  assert.deepEqual(engineCalls(section(lines, "keys", "height")).filter(([c]) => c === "key"), [["key", { key: "x" }], ["key", { key: "Delete" }]]);
  assert.deepEqual(engineCalls(section(lines, "height", "click")).filter(([c]) => c === "resize"), []); // height alone
  const click = section(lines, "click", "edit");
  assert.deepEqual(engineCalls(click).filter(([c]) => c !== "pump"), [["click", { x: 281, y: 750 }], ["load_url", { url: "https://e.test/", width: 1126 }]]);
  assert.deepEqual(e[29], ["https://e.test/", ["i", "←"]]);
  const edit = section(lines, "edit", "standard");
  assert.deepEqual(engineCalls(edit).filter(([c]) => c !== "pump").map(([c, a]) => [c, a.html, a.width]), [["engine_render", "<p>changed</p>", 700], ["engine_paint", "<p>changed</p>", 700]]);
  assert.deepEqual(e[31], ["700x600px, painted by the from-scratch rasterizer", ["Open in standard renderer", "Interactive", "Show boxes", "Inspect"]]);
  assert.deepEqual(e[33], ["https://e.test/", "Reopened in the standard renderer; this site stays there", ["e.test"]]);
});

test("developer tools: recording on open and off on close, tree to depth 2, details and style order, highlight, search, console filters and evaluations, network rows and summary, Clear", async () => {
  const lines = await devtoolsRun();
  const e = evals(lines);
  const record = commands(lines, "engine_session_devtools_record").map((l) => l.args);
  assert.deepEqual(record, [{ on: true, clear: false }, { on: true, clear: true }, { on: false, clear: false }]);
  assert.deepEqual(e[2], [["▾ #document", "▾ html 800 x 600", "head", "▾ body 784 x 300", "▸ div#main.a.b 124.50 x 44", "span"], "7 nodes",
    ["ELEMENTS", "CONSOLE31", "NETWORK4", "DEBUGGER", "Refresh"], "Find by tag, id or class"]);
  assert.deepEqual(e[4][0].slice(0, 17), ["div#main.a.b", "margin", "10", "10", "10", "10", "border", "2", "2", "2", "2", "padding", "10", "10", "10", "10", "100.50 x 20"]);
  assert.deepEqual(e[4][1], ["display", "margin-top", "color", "align-items", "z-index"]);
  assert.deepEqual(e[5], ["1.59858%", "3.5%", "11.0568%", "5.5%"]); // the border box on the frame
  assert.deepEqual(e[6], [false, "div#main.a.b"]); // hovering a node without a box clears the highlight
  assert.deepEqual(e[7], ["head", "Not laid out: this node produced no box (display none, or a non-rendered node such as head content).", "Computed style",
    "Everything on this node is the initial value."]);
  assert.deepEqual(e[8], ["span"]);
  assert.deepEqual(e[9], ["#document", "html", "head", "body", "div#main.a.b", "span"]);
  assert.deepEqual(e[11], [["ELEMENTS", "CONSOLE31", "NETWORK4", "DEBUGGER"], ["log hello", "warn careful", "error boom"], "Filter output"]);
  assert.deepEqual(e[12], ["warn", "error"]); // errors only keeps warnings
  assert.deepEqual(commands(lines, "engine_session_console_eval").map((l) => l.args.source), ["document.title", "nope"]); // trimmed; blank sends nothing
  assert.deepEqual(e[13][0], ["› document.title", "‹ \"D\"", "› nope", "‹ ReferenceError: nope is not defined"]);
  assert.deepEqual(e[15], ["network", [["200|b|text/html|1023 B|12 ms", "GET https://d.test/a/b/"], ["404|app.js|text/javascript|1.0 kB|3 ms", "GET https://d.test/app.js"],
    ["200|/|-|cached|-", "GET https://d.test/"], ["err|x|-|0 B|5 ms", "POST https://api.test/x - connection refused"]],
    "4 requests, 1.00 MB transferred, 1 from cache, 20 ms on the network (and 2 earlier, not shown)", "Filter by url"]); // the arrow key moved the tab
  assert.equal(e[16], 1);
  // back on the elements tab the DOM is read; a click on the live frame reads it again
  assert.deepEqual(section(lines, "refresh", "close").filter((l) => l.cmd === "engine_session_inspect" || l.cmd === "engine_session_click").map((l) => l.cmd),
    ["engine_session_inspect", "engine_session_click", "engine_session_inspect"]);
  const after = lines.slice(lines.findIndex((l) => l.cmd === "engine_session_devtools_record" && l.args.on === false));
  assert.deepEqual(after.filter((l) => l.cmd?.startsWith("engine_session_d")).length, 1); // no poll after closing
});

test("debugger tab: seven control keys, 400 ms polls, sources and gutters, the breakpoint field, capture resume, stepping, timeline and back call the replay only on true", async () => {
  const lines = await devtoolsRun();
  const e = evals(lines);
  const controls = commands(lines, "engine_session_debugger_control").map((l) => l.args);
  for (const c of controls) assert.deepEqual(Object.keys(c).sort(), ["clearBreakpoint", "clearBreakpoints", "enable", "interactive", "pauseExceptions", "resume", "setBreakpoint"]);
  const set = (c) => Object.fromEntries(Object.entries(c).filter(([k, v]) => v !== null && v !== false));
  assert.deepEqual(controls.map(set), [{ enable: true }, { setBreakpoint: 7 }, { setBreakpoint: 7 }, { setBreakpoint: 30 }, { setBreakpoint: 4 }, { setBreakpoint: 1 },
    { clearBreakpoints: true }, { resume: true }, { pauseExceptions: "uncaught" }, { interactive: true }]);
  assert.deepEqual(e[18], [["Enable debugger", "Pause & step", "Resume", "none", "uncaught", "all", "Add"],
    "Set a line breakpoint above, or enable the debugger and reload a page that runs a debugger; statement. Execution is captured at the breakpoint and the paused call frame and its variables appear here — read from the engine's own running scope, not a mock.",
    ["none", "none", "none", "flex"]]); // only the shown tab's content
  assert.deepEqual(e[19].slice(1), ["1 breakpoint hit", ["Paused in f (breakpoint)", "x is not defined", "local scope", "a", "1", "b", "\"two\"", "global scope", "(no variables)"],
    ["Set breakpoint", "No statement on this line", "Set breakpoint", "Set breakpoint", "No statement on this line", "Set breakpoint"], ["ELEMENTS", "CONSOLE31", "NETWORK4", "DEBUGGER1"]]);
  assert.equal(e[21], "12"); // digits only
  assert.deepEqual(e[22], ["L4", "L7", "L30"]);
  assert.deepEqual(e[23], [["L1", "L4", "L7", "L30"], ["● 1", "2", "3", "● 4", "5", "6"]]);
  assert.deepEqual(e[24], ["L1", "L4", "L7", "L30"]); // a gutter without a statement sets nothing
  assert.deepEqual(e[26], [false, ["Debugger on", "Pause & step", "none", "uncaught", "all"]]); // resumed: the pause view goes
  assert.deepEqual(e[28], [["Debugger on", "Stepping on", "◀ Back", "Over", "Into", "Out", "Resume", "none", "uncaught", "all"], "paused (depth 2)",
    [["1·L1", "Jump to pause 1 (deterministic replay)", false], ["2·L?", "Jump to pause 2 (deterministic replay)", false], ["3·L4", "You are here", true]], "var(--acc-light)"]);
  assert.deepEqual(e[29], ["Debugger on", "Stepping on", "none", "uncaught", "all"]); // a step marks the state not parked
  assert.deepEqual(commands(lines, "engine_session_debugger_step").map((l) => l.args), [{ cmd: "over" }]);
  const replays = section(lines, "stepping", "close").filter((l) => ["engine_session_debugger_step_back", "engine_session_debugger_step_to", "engine_session_load_url"].includes(l.cmd));
  assert.deepEqual(replays.map((l) => [l.cmd.replace("engine_session_", ""), l.args.k ?? null]),
    [["debugger_step_back", null], ["load_url", null], ["debugger_step_to", 1], ["debugger_step_to", 2], ["load_url", null]]); // k = 1 was refused
  assert.equal(e[30], 0); // the timeline emptied after the jump
  const focus = section(lines, "focus", "refresh");
  assert.deepEqual(evals(focus).slice(1), ["Over", "Over"]); // polls leave the focused step button alone
  assert.ok(focus.filter((l) => l.cmd === "engine_session_debugger_step_state").length >= 2);
  const polls = section(lines, "debugger", "breakpoints").filter((l) => l.cmd === "engine_session_debugger_state").length;
  assert.equal(polls, 3); // when the tab is shown, again at once when enabling restarts the polling, then 400 ms later
});

test("render receipts: width field, capture error and result, save with the dialog's own path, cancel and failure, three verdicts, file names, verify errors, the seed", async () => {
  const lines = await run("receipts.json");
  const e = evals(lines);
  assert.deepEqual(e[1], ["receipt-url", ["Seal a page", "Verify a capsule", "Seal this page [off]"], "Render Receipt",
    ["WHAT IT IS", "WHY YOU CAN TRUST IT", "HONEST LIMITS", "WHY OTHER BROWSERS CAN'T", "GOOD FOR"]]);
  assert.deepEqual(e.slice(3, 6), ["2560", "1024", "320"]);
  assert.deepEqual(commands(lines, "capsule_capture").map((l) => l.args), [{ url: "https://fail.test", width: 320 }, { url: "http://localhost:8080/article", width: 320 }]);
  assert.deepEqual(e[7], ["capture failed: connection refused", " https://fail.test "]); // the form stays filled
  assert.deepEqual(e[8][0].slice(0, 2), ["✓ Sealed 12 resources, 1.5 KB",
    "Sealed Jan 6, 2025, 12:00 PM · seal #7 on this device. The time is from this device's clock, locked into the seal but self-reported. The seal number is this capsule's provable position among all seals made here."]);
  assert.deepEqual(e[8].slice(1), [4, false]); // the painted page is the capture's PNG
  const saves = commands(lines, "plugin:dialog|save").map((l) => l.args.options);
  assert.deepEqual(saves[0], { defaultPath: "localhost_8080.tvcap", filters: [{ name: "Tolvar Capsule", extensions: ["tvcap"] }] });
  assert.deepEqual(commands(lines, "capsule_save").map((l) => l.args), [{ path: "/caps/x.tvcap", capsuleB64: "Q0FQUw==" }, { path: "/bad/x.tvcap", capsuleB64: "Q0FQUw==" }]);
  assert.deepEqual(e[11], [["Copy", "Save capsule (.tvcap)", "Copy full receipt"], []]); // a cancelled dialog changes nothing
  assert.deepEqual(e[13], [["Copy", "Saved", "Copy full receipt"], ["Capsule saved"]]);
  assert.deepEqual(e[15], [["Copy", "Saved", "Copy full receipt"], "Save failed: permission denied"]);
  assert.deepEqual(commands(lines, "plugin:dialog|open")[0].args.options, { multiple: false, filters: [{ name: "Tolvar Capsule", extensions: ["tvcap"] }] });
  assert.deepEqual(commands(lines, "capsule_replay_file").map((l) => l.args.path), ["/caps/ok.tvcap", "C:\\caps\\broken.tvcap", "/caps/old.tvcap", "/caps/bad.tvcap"]);
  assert.deepEqual(e[18], ["Open a capsule to verify", ["Open a capsule to verify"]]); // cancelled
  assert.deepEqual(e[20].slice(0, 3), ["VERIFIED", "ok.tvcap", "The served bytes still paint to exactly the sealed receipt. This capsule is authentic and unaltered."]);
  assert.deepEqual(e[20].slice(5, 12), ["Pixel fingerprint", "matches capture", "Sealed (claimed, locked in)", "Jan 6, 2025, 12:00 PM", "Seal chain position", "#7 on the sealing device",
    "SEALED RECEIPT ID"]);
  assert.deepEqual(e[22].slice(0, 2), ["SEAL BROKEN", "broken.tvcap"]); // even with the pixel fingerprint matching
  assert.deepEqual(e[24], ["NO SEAL", "old.tvcap", "This capsule carries no Render Receipt (an older format). Only its pixel fingerprint can be checked.", "Page", "https://old.test/",
    "Pixel fingerprint", "differs from capture", "Sealed (claimed, locked in)", "no time recorded", "Seal chain position", "#0 on the sealing device", "4 x 3 px, painted by the Tolvar engine"]);
  assert.deepEqual(e[26], ["not a capsule", false]);
  assert.deepEqual(e[29], ["https://seeded.test/page", "flex", null]);
  assert.equal(commands(section(lines, "seed", "end"), "capsule_capture").length, 0); // a seed does not seal
});

start();
