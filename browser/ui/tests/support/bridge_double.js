// A stand-in for the shell's IPC bridge and event shim (window.__TOLVAR__),
// for unit tests and the scenario runner only. A classic script: it defines
// globalThis.__tolvarBridgeDouble; `install(config)` puts the bridge in place.
//
// config: { window: label (default "main"),
//           answers: { COMMAND: answer | [answer...] }, answer = {value} | {error},
//                    optional match (argument values that must be equal) and
//                    delay (ms of the page's timers); the first matching answer
//                    is used, none answers null,
//           webviews: true to track tab webviews: tab commands for an id with
//                    no create_tab (or after close_tab) reject "no webview <id>" }
// Every call is logged in `calls` as {cmd, args}; "plugin:event|emit" is
// logged as {emit, payload} and delivered to this page's listeners too.
(function () {
  "use strict";
  var ERRORS = {
    noWebview: function (id) { return "no webview " + id; },
    noWindow: function (label) { return "no window " + label; },
    invalidUrl: "invalid url",
    evalTimeout: "timed out evaluating in tab",
    captureTimeout: "timed out capturing tab state",
    engineLock: "engine lock",
    engineGone: "engine thread gone",
    engineReply: "engine reply task failed",
    noInteractivePage: "no interactive page loaded",
    noPage: "no page loaded",
    notAllowed: function (cmd) { return "Command " + cmd + " not allowed by ACL"; },
    notFound: function (cmd) { return "Command " + cmd + " not found"; },
  };
  var TAB_COMMANDS = [
    "navigate_tab", "reload_tab", "stop_tab", "tab_go_back", "tab_go_forward", "focus_tab", "set_tab_zoom",
    "set_tab_muted", "get_tab_url", "capture_tab_state", "restore_tab_state", "update_tab_privacy", "eval_in_tab",
    "eval_in_tab_with_result",
  ];

  function same(a, b) { return JSON.stringify(a) === JSON.stringify(b); }
  function clone(v) { return v === undefined ? null : JSON.parse(JSON.stringify(v)); }

  function install(config) {
    config = config || {};
    var win = config.window || "main";
    var answers = config.answers || {};
    var listeners = new Map();
    var webviews = new Set();
    var double = globalThis.__tolvarBridgeDouble;
    double.calls.length = 0;

    function pick(cmd, args) {
      var list = answers[cmd];
      if (list === undefined) return null;
      if (!Array.isArray(list)) list = [list];
      for (var i = 0; i < list.length; i++) {
        var a = list[i];
        var match = a.match || {};
        var ok = Object.keys(match).every(function (k) { return same(args[k], match[k]); });
        if (ok) return a;
      }
      return null;
    }

    function dispatchValue(event, payload) {
      var set = listeners.get(event);
      if (!set) return;
      Array.from(set).forEach(function (cb) {
        try { cb({ event: event, payload: payload }); } catch (e) { console.error(e); }
      });
    }

    function settle(answer) {
      return new Promise(function (resolve, reject) {
        var finish = function () {
          if (answer && "error" in answer) reject(answer.error);
          else resolve(answer && "value" in answer ? clone(answer.value) : null);
        };
        if (answer && answer.delay > 0) setTimeout(finish, answer.delay);
        else finish();
      });
    }

    function invoke(cmd, args) {
      args = args === undefined ? {} : clone(args);
      if (cmd === "plugin:event|emit") {
        double.calls.push({ emit: args.event, payload: args.payload === undefined ? null : args.payload });
        dispatchValue(args.event, args.payload === undefined ? null : args.payload);
        return settle(pick(cmd, args));
      }
      double.calls.push({ cmd: cmd, args: args });
      if (config.webviews) {
        if (cmd === "create_tab") webviews.add(args.tabId);
        else if (cmd === "close_tab") webviews.delete(args.tabId);
        else if (TAB_COMMANDS.indexOf(cmd) >= 0 && !webviews.has(args.tabId)) {
          return settle({ error: ERRORS.noWebview(args.tabId) });
        }
      }
      return settle(pick(cmd, args));
    }

    function listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(callback);
      return Promise.resolve(function () { listeners.get(event).delete(callback); });
    }

    var bridge = {
      invoke: invoke,
      listen: listen,
      dispatch: function (event, payloadText) { dispatchValue(event, JSON.parse(payloadText)); },
      label: win === "main" ? "chrome" : "chrome-" + win,
      windowLabel: win,
    };
    Object.defineProperty(globalThis, "__TOLVAR__", { value: bridge, configurable: true, writable: false });
    double.fire = function (event, payload) { dispatchValue(event, payload === undefined ? null : payload); };
    double.webviews = webviews;
    return bridge;
  }

  globalThis.__tolvarBridgeDouble = {
    ERRORS: ERRORS,
    calls: [],
    install: install,
    uninstall: function () { delete globalThis.__TOLVAR__; },
    fire: function () {},
  };
})();
