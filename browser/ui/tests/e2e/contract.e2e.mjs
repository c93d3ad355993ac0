// The UI's calls against the real shell: every command and plugin call the
// UI's sources send (found with the TypeScript parser: the command name and
// the keys of the argument object at each call site) is sent from the main
// window's UI page through the real transport, past the real permission table,
// to the real dispatcher. A call fails the check when the shell does not know
// its name, the table refuses it, or its arguments do not decode; each key the
// UI sends is then sent once with a value of the wrong type, and the shell must
// refuse that call naming the key (so it reads that very key). The table below
// gives each call's example arguments; its keys must be the UI's.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { mkdtempSync, readdirSync, readFileSync, statSync } from "node:fs";
import os from "node:os";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser, serveLoopback } from "./harness.mjs";

const uiDir = join(dirname(fileURLToPath(import.meta.url)), "../..");
const ts = createRequire(join(uiDir, "package.json"))("typescript");

// Functions that pass their first argument on as the command name (`paint`
// is the engine frames module's own).
const FORWARDERS = new Set(["invoke", "win", "invokeJson"]);
const forwards = (fn, file) => FORWARDERS.has(fn) || (fn === "paint" && file.endsWith("src/engine/frames.ts"));
// The forwarders' own bodies, which name no command themselves.
const FORWARDING_SITES = new Set(["src/platform/shell.ts cmd", "src/platform/shell.ts `plugin:window|${command}`",
                                  "src/engine/frames.ts cmd"]);

const sourceFiles = (dir) => readdirSync(dir).flatMap((f) => {
  const p = join(dir, f);
  return statSync(p).isDirectory() ? sourceFiles(p) : p.endsWith(".ts") ? [p] : [];
});

// The key lists an argument expression can give: one per object literal
// (both arms of a conditional); null when the object is built elsewhere.
function shapes(node) {
  if (!node) return [[]];
  if (ts.isParenthesizedExpression(node)) return shapes(node.expression);
  if (ts.isConditionalExpression(node)) {
    const a = shapes(node.whenTrue), b = shapes(node.whenFalse);
    return a && b ? [...a, ...b] : null;
  }
  if (ts.isObjectLiteralExpression(node) &&
      node.properties.every((p) => ts.isPropertyAssignment(p) || ts.isShorthandPropertyAssignment(p)))
    return [node.properties.map((p) => p.name.text)];
  return null;
}

// { command: { shapes: Set of "k1,k2", built: where an argument object is built elsewhere } } and the
// forwarding sites whose command is not a literal.
function uiCalls() {
  const calls = new Map();
  const unnamed = [];
  for (const file of sourceFiles(join(uiDir, "src"))) {
    const src = ts.createSourceFile(file, readFileSync(file, "utf8"), ts.ScriptTarget.Latest, true);
    const where = (node) => `${relative(uiDir, file)}:${src.getLineAndCharacterOfPosition(node.getStart()).line + 1}`;
    const visit = (node) => {
      if (ts.isCallExpression(node)) {
        const callee = node.expression;
        const fn = ts.isIdentifier(callee) ? callee.text : ts.isPropertyAccessExpression(callee) ? callee.name.text : "";
        const [first, second] = node.arguments;
        if (forwards(fn, file) && first) {
          if (!ts.isStringLiteralLike(first)) {
            unnamed.push(`${relative(uiDir, file)} ${first.getText(src)}`);
          } else {
            const name = fn === "win" ? `plugin:window|${first.text}` : first.text;
            const entry = calls.get(name) ?? { shapes: new Set(), built: [] };
            const found = shapes(second);
            if (found === null) entry.built.push(where(node));
            for (const keys of found ?? []) entry.shapes.add((fn === "win" ? ["label", ...keys] : keys).sort().join(","));
            calls.set(name, entry);
          }
        }
      }
      ts.forEachChild(node, visit);
    };
    visit(src);
  }
  return { calls, unnamed };
}

// Argument objects the UI builds away from the call: their keys are those of
// the type (an interface) or of the object a function returns.
const BUILT = {
  bookmark_put: { file: "src/commands.ts", name: "BookmarkRow" },
  engine_session_debugger_control: { file: "src/engine/devtoolsFormat.ts", name: "controlArgs" },
};

function builtKeys({ file, name }) {
  const src = ts.createSourceFile(file, readFileSync(join(uiDir, file), "utf8"), ts.ScriptTarget.Latest, true);
  let keys = null;
  const visit = (node) => {
    if (ts.isInterfaceDeclaration(node) && node.name.text === name) keys = node.members.map((m) => m.name.text);
    if (ts.isVariableDeclaration(node) && node.name.getText(src) === name && node.initializer && ts.isArrowFunction(node.initializer))
      keys = shapes(node.initializer.body)?.[0] ?? null;
    ts.forEachChild(node, visit);
  };
  visit(src);
  return keys;
}

const NO_TAB = "contract-no-such-tab";
const RECT = { x: 0, y: 80, width: 300, height: 200 };
const PRIVACY = { blockTrackers: false, fingerprintResistance: false, httpsOnly: false, seed: 0.5 };

// Example arguments of each call, valid for the shell; `shapes` lists further
// key sets of calls that leave optional keys out. `run: false` (with why) sends
// only the wrong-type calls; `any` names keys the shell reads as any JSON value
// (no wrong type), `unread` keys the shell does not read (the window plugin
// acts on the calling window, whatever label the framework's API sends).
function table({ dead, work }) {
  const windowCall = (extra = {}) => ({ args: { label: "main", ...extra }, unread: ["label"] });
  return {
    create_tab: { args: { tabId: "contract-tab", url: dead, rect: RECT, visible: false, incognito: false, privacy: PRIVACY } },
    update_tab_privacy: { args: { tabId: NO_TAB, privacy: PRIVACY } },
    close_tab: { args: { tabId: NO_TAB } },
    layout_webviews: { args: { layouts: [] } },
    navigate_tab: { args: { tabId: NO_TAB, url: dead } },
    reload_tab: { args: { tabId: NO_TAB } },
    stop_tab: { args: { tabId: NO_TAB } },
    tab_go_back: { args: { tabId: NO_TAB } },
    tab_go_forward: { args: { tabId: NO_TAB } },
    focus_tab: { args: { tabId: NO_TAB } },
    set_tab_zoom: { args: { tabId: NO_TAB, factor: 1.25 } },
    set_tab_muted: { args: { tabId: NO_TAB, muted: true } },
    get_tab_url: { args: { tabId: NO_TAB } },
    capture_tab_state: { args: { tabId: NO_TAB } },
    eval_in_tab: { args: { tabId: NO_TAB, js: "1" } },
    eval_in_tab_with_result: { args: { tabId: NO_TAB, js: "1" } },
    restore_tab_state: { args: { tabId: NO_TAB, snapshot: { forms: [], scrollX: 0, scrollY: 0 } }, any: ["snapshot"] },
    memory_stats: { args: {} },
    tab_memory: { args: {} },
    fetch_feeds: { args: { urls: [dead] } },
    research_list_projects: { args: {} },
    research_create_project: { args: { id: "contract-p", name: "Contract", color: "#f00" } },
    research_rename_project: { args: { id: "contract-p", name: "Contract", description: "d" } },
    research_delete_project: { args: { id: "contract-p" } },
    research_capture: { args: { projectId: "contract-p", url: dead, title: "T", domain: "127.0.0.1", favicon: null } },
    research_bump_dwell: { args: { projectId: "contract-p", url: dead, dwellMs: 10 } },
    research_delete_page: { args: { id: 999999 } },
    research_add_clipping: { args: { id: "contract-c", projectId: "contract-p", pageUrl: dead, pageTitle: "T", text: "q", note: "" } },
    research_delete_clipping: { args: { id: "contract-c" } },
    research_project_data: { args: { projectId: "contract-p", query: null } },
    research_export_markdown: { args: { projectId: "contract-p" } },
    setting_get: { args: { key: "contract" } },
    setting_set: { args: { key: "contract", value: "1" } },
    session_save: { args: { winLabel: "contract-win", data: "{}" } },
    session_delete: { args: { winLabel: "contract-win" } },
    session_bootstrap: { args: {} },
    session_claim_orphan: { args: { winLabel: "contract-win" } },
    history_add: { args: { url: dead, title: "T", favicon: null } },
    history_update_meta: { args: { url: dead, title: "T", favicon: null } },
    history_mark_typed: { args: { url: dead } },
    history_search: { args: { query: "t", limit: 5 } },
    history_top: { args: { limit: 5 } },
    history_stats: { args: {} },
    index_page_text: { args: { url: dead, title: "T", body: "alpha beta" } },
    rewind_search: { args: { query: "alpha", limit: 5 } },
    memory_search: { args: { query: "alpha", limit: 5, weights: null, filters: null } },
    ask_reading: { args: { question: "alpha" } },
    rewind_delete: { args: { url: dead } },
    highlight_save: { args: { url: dead, title: "T", text: "q", context: "c", favicon: null } },
    highlight_list: { args: { query: null, limit: 5 } },
    highlight_delete: { args: { id: "contract-h" } },
    history_recent: { args: { limit: 5, offset: 0, query: null } },
    history_delete_visit: { args: { id: 999999 } },
    history_delete_url: { args: { url: dead } },
    history_clear: { args: { sinceMs: null } },
    bookmarks_all: { args: {} },
    bookmark_put: { args: { id: "contract-b", parentId: null, idx: 0, url: dead, title: "B", favicon: null } },
    bookmark_delete: { args: { id: "contract-b" } },
    download_started: { args: { id: "contract-d", url: dead, path: join(work, "d.bin") } },
    download_finished: { args: { id: "contract-d", path: null, success: false } },
    downloads_list: { args: { limit: 5 } },
    downloads_clear: { args: {} },
    engine_session_debugger_control: { args: { enable: null, resume: false, pauseExceptions: null, setBreakpoint: null,
                                               clearBreakpoint: null, clearBreakpoints: false, interactive: null } },
    engine_session_debugger_step: { args: { cmd: "continue" } },
    engine_session_debugger_step_back: { args: {} },
    engine_session_debugger_step_to: { args: { k: 0 } },
    engine_session_devtools_record: { args: { on: false, clear: true } },
    engine_session_console_eval: { args: { source: "1+1" } },
    engine_render: { args: { html: "<p>x</p>", css: "", width: 100 } },
    engine_paint: { args: { html: "<p>x</p>", css: "", width: 64 } },
    engine_paint_url: { args: { url: dead, width: 64 } },
    engine_eval_js: { args: { source: "6*7" } },
    engine_session_load: { args: { html: "<p>x</p>", css: "", width: 200 } },
    engine_session_load_url: { args: { url: dead, width: 200, viewportH: 100, kept: 0, historyStep: false },
                               shapes: [["url", "width"], ["url", "width", "viewportH"]] },
    engine_session_scroll: { args: { y: 0, bandY: 0 }, shapes: [["y"]] },
    engine_session_resize: { args: { width: 200, height: 100, bandH: 100 }, shapes: [["width", "height"]] },
    engine_session_pump: { args: {} },
    engine_session_tick: { args: { playheadMs: 0 } },
    engine_session_hover: { args: { x: 1, y: 1 } },
    engine_session_click: { args: { x: 1, y: 1 } },
    engine_session_input: { args: { x: 1, y: 1, value: "v" } },
    engine_session_key: { args: { key: "a" } },
    engine_session_select: { args: { x0: 0, y0: 0, x1: 10, y1: 10 } },
    engine_session_inspect: { args: {} },
    engine_session_devtools: { args: {} },
    engine_session_debugger_state: { args: {} },
    engine_session_debugger_sources: { args: {} },
    engine_session_debugger_step_state: { args: {} },
    engine_session_debugger_timeline: { args: {} },
    capsule_capture: { args: { url: dead, width: 100 } },
    capsule_save: { args: { path: join(work, "c.capsule"), capsuleB64: "" } },
    capsule_replay_file: { args: { path: join(work, "none.capsule") } },
    create_browser_window: { args: {} },
    move_tab_webview: { args: { tabId: NO_TAB, targetWindow: "contract-none", meta: {} }, any: ["meta"] },
    blocked_tracker_count: { args: {} },
    report_browser_stats: { args: { payload: {} }, run: false, why: "posts to the product's web site", any: ["payload"] },
    hide_to_tray: { args: {}, after: ["show_from_tray", {}] },
    db_key_is_fallback: { args: {} },
    set_doh_resolver: { args: { url: "https://dns.quad9.net/dns-query" } },
    shields_set_enabled: { args: { on: true } },
    shields_state: { args: {} },
    shields_refresh: { args: {} },
    set_accent_icon: { args: { accent: "indigo", dark: false } },
    check_browser_update: { args: {}, run: false, why: "asks the product's web site" },
    escape_capture: { args: { active: false } },
    "plugin:dialog|open": { args: { options: {} }, run: false, why: "waits for a person to answer a file chooser", any: ["options"] },
    "plugin:dialog|save": { args: { options: {} }, run: false, why: "waits for a person to answer a file chooser", any: ["options"] },
    "plugin:updater|check": { args: {}, run: false, why: "asks the update server" },
    "plugin:updater|download_and_install": { args: { rid: 1, onEvent: "updater-progress" }, run: false,
                                             why: "downloads from the update server", unread: ["rid", "onEvent"] },
    "plugin:process|restart": { args: {}, run: false, why: "restarts the browser the session drives" },
    "plugin:autostart|enable": { args: {}, after: ["plugin:autostart|disable", {}] },
    "plugin:autostart|disable": { args: {} },
    "plugin:autostart|is_enabled": { args: {} },
    "plugin:opener|open_url": { args: { url: "https://example.invalid/" }, run: false, why: "starts the desktop's browser" },
    "plugin:opener|open_path": { args: { path: join(work, "not-a-download") } },
    "plugin:opener|reveal_item_in_dir": { args: { paths: [join(work, "not-a-download")] } },
    "plugin:event|emit": { args: { event: "contract-check", payload: null }, any: ["payload"] },
    "plugin:window|set_title": windowCall({ value: "Contract" }),
    "plugin:window|theme": windowCall(),
    "plugin:window|set_theme": windowCall({ value: null }),
    "plugin:window|minimize": { ...windowCall(), after: ["plugin:window|unminimize", { label: "main" }] },
    "plugin:window|toggle_maximize": { ...windowCall(), after: ["plugin:window|toggle_maximize", { label: "main" }] },
    "plugin:window|close": { ...windowCall(), run: false, why: "closes the window the session drives" },
    "plugin:window|destroy": { ...windowCall(), run: false, why: "ends the window the session drives" },
    "plugin:window|start_dragging": { args: {} },
  };
}

// The shell did not take the call as the UI sends it.
const BROKEN = [/^Command \S+ not found$/, /not allowed by ACL/, /not allowed here/, /missing required key/, /invalid args/,
                /missing field/, /unknown variant/, /invalid type/];
// A value no reader of the example's type accepts.
const wrongType = (value) => (Array.isArray(value) ? 7 : []);

test("every call the UI sends is taken by the real shell as sent", { timeout: 540000 }, async (t) => {
  const { calls, unnamed } = uiCalls();
  assert.deepEqual([...new Set(unnamed)].sort(), [...FORWARDING_SITES].sort(), "calls whose command is not written out");
  assert.ok(calls.size > 100, `${calls.size} commands found in the UI's sources`);
  const closed = await serveLoopback();
  const dead = closed.url("/gone");
  await closed.close();
  const work = mkdtempSync(join(os.tmpdir(), "tolvar-contract-"));
  const cases = table({ dead, work });

  await t.test("the table's calls are the UI's, with the UI's keys", () => {
    assert.deepEqual([...calls.keys()].filter((name) => !cases[name]).sort(), [], "UI calls the table lacks");
    for (const [name, { shapes: found, built }] of calls) {
      const c = cases[name];
      const ours = new Set([c.args, ...(c.shapes ?? []).map((keys) => Object.fromEntries(keys.map((k) => [k, 0])))]
        .map((args) => Object.keys(args).sort().join(",")));
      for (const keys of found) assert.ok(ours.has(keys), `${name}: the UI sends {${keys}}, the table has ${[...ours].map((k) => `{${k}}`)}`);
      // an argument object built elsewhere (a stored row, a control record): the keys of its type
      if (built.length) {
        assert.ok(BUILT[name], `${name}: arguments built away from the call at ${built}`);
        const keys = builtKeys(BUILT[name]);
        assert.ok(keys, `${name}: no ${BUILT[name].name} in ${BUILT[name].file}`);
        assert.ok(ours.has(keys.sort().join(",")), `${name}: the UI sends {${keys}}, the table has ${[...ours].map((k) => `{${k}}`)}`);
      }
    }
  });

  const browser = await launchBrowser({ env: { TOLVAR_BLOCK_HOSTS: "easylist.to", TOLVAR_FILTERS: join(work, "filters") } });
  try {
    await browser.waitFor(() => !!document.querySelector(".app-root"), { what: "the root to mount" });
    await browser.skipOnboarding();
    // The answer to one call: { ok } or { error } (the bare error text).
    const send = (name, args) =>
      browser.executeAsync((c, a) => window.__TOLVAR__.invoke(c, a).then((v) => ({ ok: v ?? null }), (e) => ({ error: String(e && e.message || e) })),
                           name, args);
    const skipped = [];
    for (const name of [...calls.keys()].sort()) {
      const c = cases[name];
      await t.test(name, async () => {
        if (c.run === false) {
          skipped.push(`${name}: ${c.why}`);
        } else {
          const answer = await send(name, c.args);
          const broken = answer.error !== undefined && BROKEN.some((re) => re.test(answer.error));
          assert.ok(!broken, `${name} ${JSON.stringify(c.args)}: ${answer.error}`);
          if (c.after) await send(...c.after);
        }
        for (const key of Object.keys(c.args)) {
          if ((c.any ?? []).includes(key) || (c.unread ?? []).includes(key)) continue;
          const answer = await send(name, { ...c.args, [key]: wrongType(c.args[key]) });
          assert.ok(answer.error !== undefined && answer.error.includes(key),
                    `${name}: ${key} of the wrong type is not refused by name: ${JSON.stringify(answer)}`);
        }
      });
    }
    await send("close_tab", { tabId: "contract-tab" });
    t.diagnostic(`sent without running (only their keys checked): ${skipped.join("; ")}`);
  } finally {
    await browser.quit();
  }
});
