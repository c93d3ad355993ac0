// Page script sessions: the load sequence of a page and the procedure that runs
// one script into the page's chunk.
#include "core_js/session/session.h"

#include <algorithm>

#include "core_js/values/array_props.h"
#include "core_js/builtins/bytes.h"
#include "core_js/canvas/canvas_state.h"
#include "core_js/gl/context.h"
#include "core_js/compiler/compiler.h"
#include "core_js/dom/bindings.h"
#include "core_js/dom/core.h"
#include "core_js/dom/events.h"
#include "core_js/dom/window.h"
#include "core_js/webio/crypto_global.h"
#include "core_js/bridges/host_bridges.h"
#include "core_js/front/parser.h"
#include "core_js/host/console.h"
#include "core_js/dom/cssom.h"
#include "core_js/session/event_loop.h"
#include "core_js/session/standalone.h"
#include "core_js/builtins/member_access.h"
#include "core_js/bridges/storage.h"
#include "core_js/dom/listeners.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/media/webcodecs.h"
#include "core_js/interp/debugger.h"
#include "preludes_internal.h"

namespace core_js::vm {

namespace {


// Step 2: the registries of the previous page.
void reset_page_registries() {
  auto& r = page_registries();
  r.SCROLL = {0, 0};
  r.LAYOUT_RECTS.clear();
  r.SESSION_STORAGE.clear();
  r.LOCAL_STORAGE.clear();
  r.HISTORY_STACK = {HistoryEntry{document_url(), Value::null()}};
  r.HISTORY_INDEX = 0;
  r.PENDING_SCRIPTS.clear();
  r.RAN_SCRIPTS.clear();
  r.PARSER_SCRIPT.reset();
  r.WRITTEN_SCRIPTS.clear();
  r.WRITTEN_BODY_START.clear();
  r.MO_OBSERVERS.clear();
  r.MO_QUEUE.clear();
  r.OBSERVER_QUEUE.clear();
  r.RO_LIVE.clear();
  reset_observers();
  r.COOKIE_JAR.clear();
  r.ELEMENT_SCROLL.clear();
  r.SELECT_CLEARED.clear();
  r.TEXT_SELECTION.clear();
  r.SCRIPT_FONT_CSS.clear();
  reset_selection();
  clear_console();
  clear_console_calls();
  r.EVENT_LISTENERS.clear();
  reset_event_tables();
  array_props::clear();
  bytes::reset();
  r.IDB.clear();
  r.IDB_PENDING.clear();
  canvas_registries() = {};
  gl::reset_contexts();
  mse::reset_for_new_document();
  webcodecs::reset_for_new_session();
  boot_globals::reset_crypto_keys();
}

// Step 4: event-loop and timing state; PAINT_EPOCH keeps counting.
void reset_timing() {
  reset_event_loop(event_loop_registries());
  reset_event_loop_page_state();
  auto& r = page_registries();
  r.RAF_CLOCK = 0;
  r.PERF_ORIGIN.reset();
}

// Step 5: the window names of the page, each its own value of the document node,
// then globalThis and this as one shared value.
void bind_window_globals(Globals& globals, const DocHandle& doc) {
  const core_dom::NodeId root = doc.borrow()->root();
  globals.insert_or_assign("document", Value::dom(doc, root));
  for (std::string_view name : {"window", "self", "top", "parent", "frames"})
    globals.insert_or_assign(std::string(name), Value::dom_window(doc, root));
  register_bare_window_globals(globals, doc, root);
  const Value window = Value::dom_window(doc, root);
  globals.insert_or_assign("globalThis", window);
  globals.insert_or_assign("this", window);
}

// Step 6.
std::vector<RunEntry> run_list(std::vector<PageScript> scripts) {
  std::vector<RunEntry> entries;
  for (std::string_view prelude : builtin_preludes()) entries.push_back({std::string(prelude), std::nullopt, RunKind::BuiltIn});
  for (PageScript& s : scripts)
    entries.push_back({std::move(s.text), std::move(s.source), RunKind::Page, s.element, s.deferred});
  return entries;
}

// A node the parser had not reached yet when it stopped at a script, held out
// of the tree while the script runs: its parent then, and the node it stood
// before when that one was already parsed (content the parser moved in front
// of a table); none means it goes back at the end of its parent.
struct HeldNode {
  core_dom::NodeId node;
  core_dom::NodeId parent;
  std::optional<core_dom::NodeId> before;
};

// The parser's view at the end tag of `script`: the parser made the nodes
// below `parsed` in creation order, so those made after the script's end tag
// (past its own text) are taken out where they hang from a node that was
// already there or that script made. Their subtrees go with them.
// The first node the parser made after the end tag of `script` (past its text).
std::size_t first_unparsed(const core_dom::Document& d, core_dom::NodeId script, std::size_t parsed) {
  std::size_t cut = script.index + 1;
  for (core_dom::NodeId child : d.node(script).children)
    if (child.index < parsed) cut = std::max(cut, child.index + 1);
  return cut;
}

std::vector<HeldNode> hold_back_unparsed(core_dom::Document& d, core_dom::NodeId script, std::size_t parsed) {
  const std::size_t cut = first_unparsed(d, script, parsed);
  const auto reached = [&](core_dom::NodeId n) { return n.index < cut || n.index >= parsed; };
  std::vector<HeldNode> held;
  for (std::size_t i = cut; i < parsed; ++i) {
    const core_dom::NodeId node{i};
    const auto parent = d.node(node).parent;
    if (!parent || !reached(*parent) || d.shadow_host(node)) continue;
    std::optional<core_dom::NodeId> before;
    const auto& siblings = d.node(*parent).children;
    for (auto it = std::find(siblings.begin(), siblings.end(), node); it != siblings.end(); ++it)
      if (it->index < cut) {
        before = *it;
        break;
      }
    held.push_back({node, *parent, before});
  }
  for (auto it = held.rbegin(); it != held.rend(); ++it) d.detach(it->node);
  return held;
}

// The parser goes on after the script: the held nodes come back after what the
// script inserted, in the order the parser made them.
void restore_unparsed(core_dom::Document& d, const std::vector<HeldNode>& held) {
  for (const HeldNode& h : held) {
    if (d.node(h.node).parent) continue;  // the script took it in somewhere
    const auto& siblings = d.node(h.parent).children;
    if (h.before && std::find(siblings.begin(), siblings.end(), *h.before) != siblings.end())
      (void)d.insert_before(h.parent, h.node, *h.before);
    else
      (void)d.append_child(h.parent, h.node);
  }
}

// The body element: the first "body" child of the first "html" child of the root.
std::optional<core_dom::NodeId> body_of(const core_dom::Document& d) {
  for (core_dom::NodeId top : d.node(d.root()).children) {
    const auto* html = d.element(top);
    if (html == nullptr || html->tag != "html") continue;
    for (core_dom::NodeId child : d.node(top).children)
      if (const auto* e = d.element(child); e != nullptr && e->tag == "body") return child;
    return std::nullopt;
  }
  return std::nullopt;
}

// What a head script wrote for the body goes at the body's start, as the
// parser would have opened the body with it; its script elements are
// returned, in tree order, to run next.
std::vector<Value> place_written_body_start(const DocHandle& doc) {
  auto& r = page_registries();
  std::vector<core_dom::NodeId> nodes;
  nodes.swap(r.WRITTEN_BODY_START);
  std::vector<Value> scripts;
  if (nodes.empty()) return scripts;
  auto d = doc.borrow_mut();
  const auto body = body_of(*d);
  if (!body) return scripts;
  const auto& children = d->node(*body).children;
  const std::optional<core_dom::NodeId> first = children.empty() ? std::nullopt : std::optional(children.front());
  for (core_dom::NodeId node : nodes) {
    if (first) (void)d->insert_before(*body, node, *first);
    else (void)d->append_child(*body, node);
    for (core_dom::NodeId n : tree_order(*d, node))
      if (const auto* e = d->element(n); e != nullptr && e->tag == "script") scripts.push_back(Value::dom(doc, n));
  }
  return scripts;
}

bool is_load_target(const core_dom::Document& doc, core_dom::NodeId node) {
  if (node == doc.root()) return true;
  const auto* element = doc.element(node);
  return element && (element->tag == "body" || element->tag == "html");
}

// Step 9: DOMContentLoaded, then load, to the listeners registered before it on
// the document, body and html; thrown values are dropped. The document is
// "interactive" for the first and "complete" for the second.
void fire_load_listeners(Vm& vm, const Chunk& chunk, const DocHandle& doc) {
  const std::vector<ListenerRecord> snapshot = page_registries().EVENT_LISTENERS;
  for (std::string_view type : {"DOMContentLoaded", "load"}) {
    page_registries().READY_STATE =
        type == "load" ? PageRegistries::ReadyState::Complete : PageRegistries::ReadyState::Interactive;
    for (const ListenerRecord& record : snapshot) {
      if (record.type != type || !listener_on(record, 0, record.node) || !is_load_target(*doc.borrow(), record.node))
        continue;
      const Value event = make_object(BorrowedPairs{{"type", Value::string(type)},
                                                    {"target", Value::dom(doc, record.node)}});
      (void)vm.call(chunk.ops, record.listener, Value(), std::span<const Value>(&event, 1));
      vm.drain_microtasks(chunk.ops);
    }
  }
}

bool is_hoisted_declaration(const ast::Stmt& s) {
  return s.is<ast::Stmt::FunctionDecl>() || s.is<ast::Stmt::GeneratorDecl>();
}

// Where the page's scripts lie in the session's op list, for the errors of
// the step and heap limits: each script's first op and name, and the line
// table of every script compiled since the page was loaded.
struct ScriptStart {
  std::size_t first_op = 0;
  std::optional<std::string> name;  // none for the built-in preludes
};
struct PageCode {
  const Op* ops = nullptr;  // the session's op list as its runs see it
  std::vector<ScriptStart> scripts;
  LineTable lines;
  std::size_t inline_scripts = 0;
};

PageCode& page_code() {
  thread_local PageCode CODE;
  return CODE;
}

void note_script(const Chunk& chunk, const RunEntry& entry, std::size_t first_op, std::size_t lines_from) {
  PageCode& code = page_code();
  code.ops = chunk.ops.data();
  std::optional<std::string> name;
  if (entry.kind == RunKind::Page) {
    name = entry.source ? *entry.source
                        : document_url() + " (inline script " + std::to_string(++code.inline_scripts) + ")";
  }
  code.scripts.push_back(ScriptStart{first_op, std::move(name)});
  code.lines.insert(code.lines.end(), chunk.line_table.begin() + static_cast<std::ptrdiff_t>(lines_from),
                    chunk.line_table.end());
}

}  // namespace

std::optional<std::string> page_code_location(std::span<const Op> ops, std::size_t ip) {
  const PageCode& code = page_code();
  if (!code.ops || ops.data() != code.ops) return std::nullopt;
  const auto script = std::upper_bound(code.scripts.begin(), code.scripts.end(), ip,
                                       [](std::size_t at, const ScriptStart& s) { return at < s.first_op; });
  if (script == code.scripts.begin() || !std::prev(script)->name) return std::nullopt;
  std::string where = *std::prev(script)->name;
  const auto line = std::upper_bound(code.lines.begin(), code.lines.end(), ip,
                                     [](std::size_t at, const auto& entry) { return at < entry.first; });
  if (line != code.lines.begin() && std::prev(line)->first >= std::prev(script)->first_op)
    where += ":" + std::to_string(std::prev(line)->second);
  return where;
}

void Session::run_script(const RunEntry& entry) {
  // 1. A parse error is one console line; nothing is compiled or drained.
  auto program = parser::parse_program(entry.text);
  if (!program) {
    push_console_line(4, "SyntaxError: " + program.error());
    return;
  }
  // 2. Compile into the page's chunk; hoisting covers function declarations.
  const std::size_t start = chunk.ops.size();
  const std::size_t lines_from = chunk.line_table.size();
  LoopStack loops;
  emit_hoist(chunk, *program);
  for (const ast::Stmt& s : *program) {
    if (!is_hoisted_declaration(s)) compile_stmt(chunk, s, loops);
  }
  note_script(chunk, entry, start, lines_from);
  // 3. The running script for document.currentScript.
  auto& r = page_registries();
  r.CURRENT_SCRIPT_SRC = entry.source;
  if (!entry.source) r.CURRENT_SCRIPT_TEXT = entry.text;
  // 4. Debugger tables from this script's slice of the line table.
  LineTable slice;
  if (entry.kind == RunKind::Page)
    slice.assign(chunk.line_table.begin() + static_cast<std::ptrdiff_t>(lines_from), chunk.line_table.end());
  record_debugger_tables(slice);
  if (entry.kind == RunKind::Page) debug_capture_script(entry.text, slice);
  // 5-6. Run the new code in a fresh top-level scope, as a task of its own.
  vm.start_task();
  ExecResult run = vm.exec(chunk.ops, start, {}, env::Env::root());
  r.CURRENT_SCRIPT_SRC.reset();
  r.CURRENT_SCRIPT_TEXT.reset();
  // 7. An uncaught throw becomes an error line.
  if (!run) push_console_line(4, uncaught_line(run.error(), entry.source));
  // 8. Always drain.
  vm.drain_microtasks(chunk.ops);
}

TaskLimits& page_task_limits() {
  thread_local TaskLimits LIMITS{PAGE_TASK_TIME, std::nullopt};
  return LIMITS;
}

Session Session::load_scripts(DocHandle doc, std::vector<PageScript> scripts) {
  // 1. The inline handlers, collected and marked before any registry is reset.
  const std::vector<InlineHandler> inline_handlers = mark_inline_handlers(doc);
  std::vector<RunEntry> entries = run_list(std::move(scripts));
  // 2-4. The previous page's registries, storage, event loop and timing.
  reset_page_registries();
  restore_storage();
  reset_timing();
  reset_dom_bindings(doc);
  reset_host_bridges();
  page_code() = PageCode{};
  // 5. The interpreter state and its globals.
  Session session{{}, doc, Chunk{}, Vm{}, std::nullopt, Value()};
  session.vm.budget.limits = page_task_limits();
  session.vm.globals = make_globals();
  bind_window_globals(session.vm.globals, doc);
  // 7-8. The preludes and the page's scripts: the parser-blocking ones while
  // the document is "loading", each against the part parsed up to it; the
  // deferred ones once it is "interactive".
  debug_begin_run();
  auto& registries = page_registries();
  const std::size_t parsed = doc.borrow()->size();
  registries.READY_STATE = PageRegistries::ReadyState::Loading;
  // The inline handlers are wired after the built-in preludes, before the
  // page's own scripts, one attribute at a time.
  bool handlers_wired = false;
  // The parser's nodes below `revealed` have been reported to the observers:
  // before each parser-blocking script runs, the ones the parser made since
  // the last are, and delivered, as the parser's insertions would be.
  std::size_t revealed = 0;
  const auto reveal_parsed = [&](std::size_t upto) {
    if (upto <= revealed) return;
    std::vector<core_dom::NodeId> nodes;
    nodes.reserve(upto - revealed);
    for (std::size_t n = std::max<std::size_t>(revealed, 1); n < upto; ++n) nodes.push_back(core_dom::NodeId{n});
    revealed = upto;
    record_parser_insertions(doc, nodes);
    session.vm.drain_microtasks(session.chunk.ops);
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind == RunKind::Page && !handlers_wired) {
      register_load_handlers(session.vm, doc, inline_handlers);
      handlers_wired = true;
    }
    if (entries[i].deferred) {
      reveal_parsed(parsed);
      registries.READY_STATE = PageRegistries::ReadyState::Interactive;
    }
    const std::optional<core_dom::NodeId> element = entries[i].element;
    if (element && element->index < parsed) {
      const std::vector<HeldNode> held = hold_back_unparsed(*doc.borrow_mut(), *element, parsed);
      if (entries[i].kind == RunKind::Page) reveal_parsed(first_unparsed(*doc.borrow(), *element, parsed));
      registries.PARSER_SCRIPT = element;
      session.run_script(entries[i]);
      session.run_written_scripts();
      registries.PARSER_SCRIPT.reset();
      restore_unparsed(*doc.borrow_mut(), held);
      registries.WRITTEN_SCRIPTS = place_written_body_start(doc);
      session.run_written_scripts();
    } else {
      session.run_script(entries[i]);
    }
    // The dispatcher the preludes made is the one the DevTools server reaches.
    if (i + 1 == builtin_preludes().size()) session.cdp = made_cdp_dispatcher(session.vm, session.chunk.ops);
  }
  if (!handlers_wired) register_load_handlers(session.vm, doc, inline_handlers);
  reveal_parsed(parsed);
  // 9-10. Load listeners, then settle at least twice, and again while the
  // settled page has inserted scripts waiting: the page is loaded only when
  // a loader's chain of inserted scripts has run (or the deadline has passed).
  fire_load_listeners(session.vm, session.chunk, doc);
  auto& clock = loop_clock();
  const auto deadline = clock.now() + SCRIPT_CHAIN_DEADLINE;
  const InsertedScriptsFirst scripts_first;
  for (int pass = 0; pass < SCRIPT_CHAIN_PASSES; ++pass) {
    session.run_injected_scripts();
    session.vm.hydrate_settle(session.chunk.ops);
    if (pass >= 1 && (page_registries().PENDING_SCRIPTS.empty() || clock.now() >= deadline)) break;
  }
  return session;
}

}  // namespace core_js::vm
