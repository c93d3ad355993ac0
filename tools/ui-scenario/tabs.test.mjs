// Runs the tab strip and sidebar scenarios (layout, real pointer drags, hover
// card in virtual time, menus, page security, split divider) against a test
// build of the UI with a window global for laying out tabs.
import assert from "node:assert/strict";

import { axeInstalled, evals, commands, scenarioSuite } from "./suite.mjs";

const { run, test, start } = scenarioSuite({ title: "tab scenarios", distName: "dist-tabs-test", hooks: "tests/tabs/hooks.ts", folder: "tabs" });

// The longest scenario of the file comes first: with three at a time, one
// that started last would run on alone.
test("axe: no serious or critical finding on the strip, hover card, both menus, security popover, chooser and sidebar (colour contrast of the faint tints aside)", { skip: !axeInstalled && "axe-core is not installed in browser/ui" }, async () => {
  const found = (await run("axe.json")).filter((l) => "axe" in l);
  assert.deepEqual(found.map((l) => l.axe), ["strip", "hover card", "tab menu", "group menu", "security", "chooser", "sidebar"]);
  for (const l of found) assert.deepEqual(l.violations, [], l.axe);
});

test("strip: ten tabs with two pinned in 700 px, Home, keys, middle click, audio, close, fixed widths, window buttons; sidebar indents and keys", async () => {
  const lines = await run("strip.json");
  const e = evals(lines);
  assert.equal(e[0], 700);
  const tabs = e[1];
  assert.deepEqual(tabs.filter((t) => t[1]).map((t) => t[0]), ["t2", "t3", "t4", "t5", "t6"]); // shares below 64 px
  assert.deepEqual(tabs.slice(0, 2).map((t) => t[2]), [28, 28]); // pinned squares
  assert.deepEqual(tabs[2], ["t0", false, 146, "true", 0]); // the active tab is full, selected and the Tab stop
  assert.ok(tabs.filter((t) => !t[1] && t[2] !== 28).every((t) => t[2] >= 112)); // full tabs start from the readable width
  assert.equal(tabs.filter((t) => t[1]).every((t) => t[2] === 34), true);
  assert.deepEqual(e[2], ["40px", 3, "8px"]); // window buttons drawn, 8 px on the left
  assert.deepEqual(e[3], [11, "tolvar://newtab"]); // Home opened the new-tab page
  assert.deepEqual(e[4], [11, "tolvar://newtab"]); // and then activated it instead of opening another
  assert.deepEqual(e[7], ["t6", 0]); // arrows move the focus
  assert.equal(e[8], "t6"); // Enter activates
  assert.deepEqual(e[9], [1, "New tab to the right", 1]); // the menu key opens the tab menu
  assert.deepEqual(e[11], [false, 0]); // a middle click closes even a pinned tab
  assert.deepEqual(e[12], ["t2", false]); // the active tab is never icon-only
  assert.deepEqual(e[13], [true, true, "rgb(167, 139, 250)"]); // audio button, private mark and tint
  assert.deepEqual(e[15], [true, true, false]); // the audio button mutes
  assert.deepEqual(e[17], [false, true]); // the close control closes without activating
  assert.deepEqual(e[18], [[false, "220px"], [false, "220px"]]); // without fluid widths
  assert.deepEqual(lines.filter((l) => l.cmd?.startsWith("plugin:window|") && !l.cmd.endsWith("title") && !l.cmd.endsWith("theme")).map((l) => l.cmd),
    ["plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close"]);
  // the sidebar: 14 px per opener level up to three, 10 px more inside a group; a closed opener or a cycle of two
  assert.deepEqual(e[21], ["a 0px", "b 14px", "c 28px", "d 42px", "chip 6px", "e 52px", "o 0px", "x 14px", "y 14px"]);
  assert.deepEqual(e[22], [0, "vertical"]); // no Home, security or window buttons
  assert.equal(e[24], "b"); // arrows down, Enter activates
  assert.equal(e[25], 9); // the "New tab" row
});

test("strip: 8 to 13 tabs in a 1290 px window keep readable titles, share what is left by weight, then scroll with the active tab in view", async () => {
  const e = evals(await run("strip_widths.json"));
  for (const [i, n] of [[1, 8], [3, 10], [5, 11], [7, 13]]) {
    const [, tabs] = e[i];
    assert.equal(tabs.length, n);
    for (const [id, iconOnly, width, title] of tabs) {
      assert.equal(iconOnly, false, `${n} tabs: ${id}`);
      assert.ok(width >= 112 && title >= 40, `${n} tabs: ${id} is ${width} px with ${title} px of title`);
    }
    const [active, ...rest] = tabs;
    assert.ok(rest.every((t) => active[2] >= t[2]), `${n} tabs: the active tab is the widest`);
  }
  assert.equal(e[1][0], false); // eight tabs fit without scrolling
  assert.ok(e[1][1][0][2] > e[1][1][1][2]); // and the active one gets more than the rest
  assert.equal(e[7][0], true); // thirteen scroll
  assert.deepEqual(e[9], [true, true]); // the last tab, activated, is scrolled into view
});

test("drags of real pointer moves: 5 px is a click, past the last tab, own chip, group into group, pinned, release outside, sidebar", async () => {
  const e = evals(await run("drag.json"));
  assert.deepEqual(e[2], ["t2", "p1 t1 a1 a2 b1 b2 b3 t2"]); // a 5 px move is a click
  assert.deepEqual(e[4], ["block", -1, 2, 0, "0.4"]); // bar 1 px left of the right edge, as tall as the tab; the dragged tab at 40 %
  assert.deepEqual(e[5], ["t2", "p1 a1 a2 b1 b2 b3 t2 t1", "none", ""]); // dropped at the end; no activation
  assert.deepEqual(e[7], ["t2", "p1 a1 a2 b1 b2 b3 t2 t1"]); // the click after a release does not activate
  assert.deepEqual(e[9], [2, 2, "2px"]); // the outline 2 px around the chip
  assert.equal(e[10], "p1 a2 a1 b1 b2 b3 t2 t1"); // a tab dropped on its own group's chip goes last
  assert.equal(e[12], "p1 b1 b2 b3 a2 a1 t2 t1"); // dropped after b2 inside B: B's nearer edge is its end
  assert.equal(e[14], true); // a group finds no target among its own tabs
  assert.equal(e[15], "p1 b1 b2 b3 a2 a1 t2 t1"); // a group dropped on another chip stays
  assert.equal(e[17], "none"); // a pinned tab never drags
  assert.equal(e[18], "p1 b1 b2 b3 a2 a1 t2 t1");
  assert.equal(e[20], "p1 t1 b1 b2 b3 a2 a1 t2"); // released far below the strip: the last target
  assert.deepEqual(e[23], [-1, 2, 0]); // sidebar: a horizontal bar 1 px above the row's bottom edge
  assert.equal(e[24], "p1 t1 b1 b2 b3 t2 a2 a1");
  assert.deepEqual(e[26], [true, true, 417]); // a new order moves into place on the spring (stiffness 650, damping 45)
});

test("hover card in virtual time: 550 ms, one overlay, exact and approximate memory, live content, 30 s redraw, placement", async () => {
  const lines = await run("hover.json");
  const e = evals(lines);
  assert.deepEqual(e[2], [0, 0]); // crossing a tab in less than 550 ms shows nothing
  assert.equal(e[3], 0); // 549 ms on T2
  assert.deepEqual(e[4], [["T2", "t2.test", "Memory", "~105 MB", "Open for", "just now", "Opened from here", "1 tab", "Zoom", "125%"], 0, 6, 260, 1]);
  assert.deepEqual(e[6], [0, 0]); // moving on hides at once and releases the overlay
  assert.deepEqual(e[7], ["T1", "t1.test", "Memory", "124 MB", "Open for", "1h 1m"]);
  assert.deepEqual(e[8], ["Renamed", "t1.test", "Memory", "124 MB", "Open for", "1h 1m", "Media", "Muted"]);
  assert.deepEqual(e[9], ["Open for", "1h 2m"]);
  assert.deepEqual(e[11], [1, ["T3", "t3.test", "State", "Suspended (0 MB)", "Open for", "just now"]]);
  assert.equal(e[14], 8); // shifted left to end 8 px inside the window (an icon-only tab, the tab area scrolled to its end)
  assert.deepEqual(e[15], [0, 0]);
  assert.deepEqual(e[18], [8, 0]); // sidebar: right of the row, at its top
  assert.equal(commands(lines, "tab_memory").length, 5);
});

test("groups and menus: accent run, collapse with count, renaming to spaces and Escape, entries as opened, disabled submenu", async () => {
  const e = evals(await run("menus.json"));
  assert.deepEqual(e[1], ["group-run accent-emerald", "rgb(5, 150, 105)", "rgb(5, 150, 105) 0px -2px 0px 0px inset", true]);
  assert.deepEqual(e[2], ["Work (2)", 0, true]); // collapsed: tabs hidden, the count shown
  assert.equal(e[4], "none"); // a pinned group's chip does not drag
  assert.deepEqual(e[6], [["Unpin group", "Rename group", "Color", "New tab in group", "Collapse group", "Mute all tabs", "Unmute all tabs",
    "Suspend all tabs", "Never suspend tabs", "Move group to new window", "Ungroup", "Close group (2)"], 1]);
  assert.deepEqual(e[7], ["group-rename", "Work", 0]); // the field has the focus once the menu is gone
  assert.deepEqual(e[8], ["Group", 0, false]); // spaces give "Group"; the field's clicks did not collapse
  assert.deepEqual(e[9], ["group-rename", "Other"]); // the field keeps its focus through a re-render
  assert.deepEqual(e[10], ["Group", 0]); // Escape keeps the old name
  assert.deepEqual(e[12], ["New tab to the right", "Duplicate tab", "Unpin tab", "Mute tab [off]", "Suspend tab [off]", "Never suspend this tab",
    "Move to group [off]", "Move tab to new window", "Add to parallel view", "Reload [off]", "Close tab", "Close other tabs"]);
  assert.equal(e[13], 1); // the disabled entry opens no submenu
  assert.deepEqual(e[14], ["Group false", "New group null"]);
  assert.deepEqual(e[15], ["A", "p1 t1 a1 a2 t2", 0]);
});

test("page security: verdict button, popover rows and placement, count fetched at each opening with grouping, closing roads, internal page", async () => {
  const lines = await run("security.json");
  const e = evals(lines);
  assert.deepEqual(e[1], ["Page security: Secure", "Page security: Secure", "rgb(45, 157, 120)"]);
  assert.deepEqual(e[2], [["Connection is encrypted.", "shop.example.com", "Encrypted connection", "HTTPS: what you send and read is encrypted in transit (TLS).",
    "Plain address characters", "No internationalised lookalike labels in the address.", "Non-standard port", "Served on port 8443 rather than the usual web ports.",
    "No phishing signals", "None of the on-device impersonation heuristics fired for this address.", "Ads and trackers blocked",
    "12,345 requests stopped by the built-in blocker this session.", "Checks run on your device. The address is never sent to any service."], 8, 32, 330, 1]);
  assert.deepEqual(e[3], [0, 0]); // Escape
  assert.deepEqual(e[4], [0, 0]); // a second click
  assert.deepEqual(e[5], [0, 0]); // a press outside
  assert.deepEqual(e[6], [0, 0, "Page security: Caution"]); // another active tab
  assert.equal(e[7][6], "Brand in subdomain");
  assert.deepEqual(e[8], [0, 0]); // the active tab's address changed
  assert.deepEqual(e[9], ["Tolvar page. Nothing leaves your device.", "tolvar://newtab", "Built-in page", "Rendered locally by Tolvar, no network request involved.",
    "On-device data", "History, memory and answers are computed and stored on this device.", "Checks run on your device. The address is never sent to any service."]);
  assert.equal(commands(lines, "blocked_tracker_count").length, 7); // six openings, and the figures of the new-tab page shown last
});

test("split divider: position, clamped drags at 20 % and 80 %, arrow keys, swap, chooser, third pane, closing with the chooser open", async () => {
  const e = evals(await run("split.json"));
  assert.deepEqual(e[1], ["block", 485, 30, 485, "50"]); // round((W - 30) × ratio) from the content's left edge
  assert.deepEqual(e[2], [["SHOW ON THE RIGHT", "Open another tab to place it here."], 1]); // internal pages are no candidates
  assert.deepEqual(e[3], [0, 0]);
  assert.deepEqual(e[5], [0.2, "col-resize"]);
  assert.deepEqual(e[6], [0.8, "", "80"]);
  assert.equal(e[7], 0.8); // moves after the release do nothing
  assert.equal(e[9], 0.78); // the arrow keys move by 1 %
  assert.deepEqual(e[11], ["r", "l", 0.7]); // each tab keeps its width
  assert.deepEqual(e.slice(13, 16), ["block", "none", "block"]); // a third pane hides the divider, removing it shows it again
  assert.deepEqual(e[16], [["SHOW ON THE RIGHT", "Extra", "x.test"], 1]);
  assert.deepEqual(e[17], ["x", 0, 0]); // choosing shows the tab on the right and closes
  assert.deepEqual(e[18], [0, 0]); // a press outside closes
  assert.deepEqual(e[19], ["r x", "block", 0, 0]); // the active tab closed by Ctrl+W: no overlay left
  assert.equal(e[21], "none"); // an internal page in the split: no divider
  assert.equal(e[22], "block");
  assert.deepEqual(e[23], [null, "none"]);
});

test("hover card: a memory reply for a tab the card has left is dropped; a tab redrawn under the pointer still ends the hover", async () => {
  const e = evals(await run("hover_late.json"));
  assert.deepEqual(e[1], ["Memory", "…"]);
  assert.deepEqual(e[2], ["T2", "t2.test", "Memory", "…"]); // T1's exact 80 MB arrived meanwhile and was not shown
  assert.deepEqual(e[3], [1, ["T2", "t2.test", "Memory", "~45 MB"], 1]);
  assert.deepEqual(e[5], [1, "Loaded"]); // the card follows the store
  assert.deepEqual(e[6], [0, 0]); // leaving a tab that was redrawn under the pointer still hides it
});

start();
