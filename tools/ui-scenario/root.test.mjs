// Runs the window-root scenarios through the scenario runner against a test
// build of the UI (the shipped entry plus a window global with the stores) and
// checks what the page showed and sent to the bridge.
import assert from "node:assert/strict";

import { axeInstalled, evals, reads, commands, between, scenarioSuite } from "./suite.mjs";

const { run, test, start } = scenarioSuite({ title: "window root scenarios", distName: "dist-test", hooks: "tests/root/hooks.ts", folder: "root" });

// The longest scenario of the file comes first: with three at a time, one
// that started last would run on alone.
test("axe: no serious or critical finding with each overlay open (colour contrast of the faint text tokens aside)", { skip: !axeInstalled && "axe-core is not installed in browser/ui" }, async () => {
  const found = (await run("axe.json")).filter((l) => "axe" in l);
  assert.deepEqual(found.map((l) => l.axe), ["onboarding contrast", "onboarding", "window", "palette", "drawer", "about", "menu"]);
  assert.deepEqual(found[0].violations.map((v) => v.id), ["color-contrast"]);
  for (const l of found.slice(1)) assert.deepEqual(l.violations, [], l.axe);
});

test("theme: dark rose card and focus glow, an emerald subtree, 1 ms entrances under reduced motion, brand sizes", async () => {
  const e = evals(await run("theme.json"));
  assert.deepEqual(e[0], ["rgb(37, 37, 41)", "rgba(255, 255, 255, 0.1)", "1px", "14px"]);
  assert.deepEqual(e[2], ["probe", "rgba(225, 29, 72, 0.08) 0px 0px 0px 3px", "rgb(225, 29, 72)"]);
  assert.deepEqual(e[3], ["#059669", "#5b5bf6"]);
  assert.deepEqual(e[4], [28, 28, "20.16px", "10.08px", "7.84px"]);
  assert.deepEqual(e[5], ["0.001s", "0.001s"]); // palette backdrop and box
  assert.deepEqual(e[6], ["0.001s", "0.001s"]); // drawer backdrop and panel
});

test("main window: splash for 4 s, then the onboarding; rose on slide 3 applies at once and is kept", async () => {
  const lines = await run("splash_onboarding.json");
  const e = evals(lines);
  assert.deepEqual(e[0], [true, false, 1]);
  assert.equal(e[1], "1"); // not yet fading at 3,499 ms
  assert.deepEqual(e[2], [true, false]); // still there at 3,999 ms
  assert.deepEqual(e[3].slice(0, 3), [false, true, 1]);
  assert.equal(reads(lines)[0], "Makeitfeellikehome");
  assert.deepEqual(e[4], ["accent-rose", "rgb(26, 22, 20)", "rgb(225, 29, 72)"]);
  assert.deepEqual(commands(lines, "set_accent_icon").at(-1).args, { accent: "rose", dark: false });
  assert.deepEqual(e[5], [false, 0]);
  const end = lines.at(-1);
  assert.equal(end.storage["tolvar-browser-onboarded"], "true");
  assert.equal(end.storage["tolvar-browser-accent"], "rose");
});

test("another window shows the onboarding at once; Skip stores the flag and keeps the accent", async () => {
  const lines = await run("win_onboarding.json");
  const e = evals(lines);
  assert.deepEqual(e[0], [false, true, "Tolvar"]);
  assert.deepEqual(e[1], [false, 0]);
  assert.deepEqual(lines.at(-1).storage, { "tolvar-browser-accent": "sky", "tolvar-browser-onboarded": "true" });
  assert.equal(commands(lines, "set_accent_icon").every((l) => l.args.accent === "sky"), true);
});

test("once onboarded, a load of the main window shows the splash again but no onboarding", async () => {
  const e = evals(await run("reload.json"));
  assert.deepEqual(e[0], [true, false]);
  assert.deepEqual(e[1], [false, false, 0]);
});

test("below 1024 px the picture column goes; dots jump between slides", async () => {
  const e = evals(await run("narrow_onboarding.json"));
  assert.deepEqual(e[0], ["none", true]);
  assert.deepEqual(e[1], [6, "Start browsing"]);
});

test("palette: focus, other tabs first, one debounced search, closing roads, overlay pairs", async () => {
  const lines = await run("palette.json");
  const e = evals(lines);
  assert.deepEqual(e[1], ["Search tabs, actions, bookmarks, history...", "Command palette", 1]);
  assert.deepEqual(e[2], ["Twotwo.test", "New tab", "New private tab"]);
  assert.deepEqual(commands(lines, "rewind_search").map((l) => l.args.query), ["abc", "zzzz"]);
  assert.deepEqual(e[3], ["ABC readabc.test"]);
  assert.equal(e[4], "ABC readabc.test"); // ArrowDown on the last row keeps it
  assert.deepEqual(e[5], [false, "https://abc.test/"]);
  assert.deepEqual(reads(lines), ["Nothing matches."]);
  assert.equal(e[7], true); // Enter on an empty list does nothing
  assert.deepEqual(e[8], [false, 0]); // the shell's Escape closes it
  assert.equal(e[9], true); // a press inside the box keeps it
  assert.equal(e[10], false); // a backdrop press closes it
  assert.deepEqual(e.at(-1), [false, 0]); // the event toggles
  const flags = commands(lines, "escape_capture").map((l) => l.args.active);
  assert.deepEqual(flags, [true, false, true, false, true, false, true, false]);
  const opened = between(lines, "mark open", "mark second");
  assert.deepEqual(commands(opened, "layout_webviews")[0].args, { layouts: [] });
});

test("drawer, about panel, router, suspended card, arrangement switch and toasts", async () => {
  const lines = await run("overlays.json");
  const e = evals(lines);
  assert.deepEqual(e[1], ["Close settings", "settings-title", 1]);
  assert.deepEqual(e[2], [false, 0]);
  assert.deepEqual(e[3], [true, false]); // a press on the panel keeps it, on the backdrop closes it
  assert.deepEqual(commands(between(lines, "drawer", "about"), "escape_capture").map((l) => l.args.active), [true, false, true, false, true, false]);
  assert.equal(e[5], 1); // opening twice holds one overlay
  assert.deepEqual(e[6], ["0.06s", "0.12s", "0.18s", "0.24s"]);
  assert.deepEqual(e[7], [360, 640]);
  const about = reads(lines)[0];
  assert.match(about, /Tolvar Browser 0\.1\.190 · tolvar\.app$/);
  for (const gone of ["Mac", "Touch ID", "Time Capsule", "Chrom", "telemetry", "Brave", "Cmd"]) assert.equal(about.includes(gone), false, gone);
  assert.deepEqual(e[8], [0, "true", 0]);
  assert.equal(reads(lines)[1], "The nowhere page is on its way.");
  assert.deepEqual(commands(between(lines, "suspend", "rect"), "create_tab").map((l) => l.args.tabId), ["t1"]);
  // two size changes before the next animation frame: one report, with the last size
  assert.equal(commands(between(lines, "coalesce", "one frame"), "layout_webviews").length, 0);
  assert.deepEqual(commands(between(lines, "one frame", "toasts"), "layout_webviews").map((l) => l.args.layouts[0].rect), [{ x: 270, y: 44, width: 730, height: 656 }]);
  const vertical = commands(between(lines, "vertical", "coalesce"), "layout_webviews");
  assert.deepEqual(vertical[0].args.layouts[0].rect, { x: 240, y: 44, width: 760, height: 656 });
  const toasts = e.slice(-3);
  assert.deepEqual(toasts[0], ["First rgb(220, 74, 70)", "Second rgb(45, 157, 120)"]);
  assert.deepEqual(toasts[1], ["Second"]);
  assert.deepEqual(toasts[2], []);
});

test("context menu: 8 px inside, arrows, submenu by Right and Left, Enter, focus back, outside press, blur; drag regions", async () => {
  const lines = await run("menu.json");
  const e = evals(lines);
  // a primary press on a drag region moves the window; a secondary press or a button inside it does not
  assert.deepEqual(commands(between(lines, "drag"), "plugin:window|start_dragging").map((l) => l.args), [{}]);
  assert.deepEqual(e[0], [1, "menu"]);
  assert.deepEqual(e[1], [8, 8]);
  assert.equal(e[2], "More"); // the disabled row is skipped
  assert.deepEqual(e[3], ["Inner one", 2]);
  assert.deepEqual(e[4], ["More", 1]);
  assert.deepEqual(e[5], [["select Inner two", "close"], 0, "opener", 0]);
  assert.deepEqual(e[7], [["close"], 0]); // outside press
  assert.deepEqual(e[8], [["close"], 0]); // window blur
  const menuPart = evals(lines.slice(0, lines.findIndex((l) => l.eval === "drag")));
  assert.deepEqual(menuPart.at(-1), [["select Alpha", "close"], 0]); // the disabled row did nothing
});

start();
