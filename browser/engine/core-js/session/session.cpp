// Page script sessions: the load sequence of a page and the procedure that runs
// one script into the page's chunk.
#include "core_js/session/session.h"

#include "core_js/values/array_props.h"
#include "core_js/builtins/bytes.h"
#include "core_js/canvas/canvas_state.h"
#include "core_js/compiler/compiler.h"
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
  r.MO_OBSERVERS.clear();
  r.MO_QUEUE.clear();
  r.OBSERVER_QUEUE.clear();
  r.RO_LIVE.clear();
  reset_observers();
  r.COOKIE_JAR.clear();
  r.ELEMENT_SCROLL.clear();
  r.SELECT_CLEARED.clear();
  r.TEXT_SELECTION.clear();
  reset_selection();
  clear_console();
  r.EVENT_LISTENERS.clear();
  reset_event_tables();
  array_props::clear();
  bytes::reset();
  r.IDB.clear();
  r.IDB_PENDING.clear();
  canvas_registries() = {};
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
  for (PageScript& s : scripts) entries.push_back({std::move(s.text), std::move(s.source), RunKind::Page});
  return entries;
}

bool is_load_target(const core_dom::Document& doc, core_dom::NodeId node) {
  if (node == doc.root()) return true;
  const auto* element = doc.element(node);
  return element && (element->tag == "body" || element->tag == "html");
}

// Step 9: DOMContentLoaded, then load, to the listeners registered before it on
// the document, body and html; thrown values are dropped.
void fire_load_listeners(Vm& vm, const Chunk& chunk, const DocHandle& doc) {
  const std::vector<ListenerRecord> snapshot = page_registries().EVENT_LISTENERS;
  for (std::string_view type : {"DOMContentLoaded", "load"}) {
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

}  // namespace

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
  // 5-6. Run the new code in a fresh top-level scope.
  ExecResult run = vm.exec(chunk.ops, start, {}, env::Env::root());
  r.CURRENT_SCRIPT_SRC.reset();
  r.CURRENT_SCRIPT_TEXT.reset();
  // 7. An uncaught throw becomes an error line.
  if (!run) push_console_line(4, uncaught_line(run.error(), entry.source));
  // 8. Always drain.
  vm.drain_microtasks(chunk.ops);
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
  // 5. The interpreter state and its globals.
  Session session{{}, doc, Chunk{}, Vm{}, std::nullopt, Value()};
  session.vm.globals = make_globals();
  bind_window_globals(session.vm.globals, doc);
  // 7-8. The preludes and the page's scripts.
  debug_begin_run();
  // The inline handlers are wired after the built-in preludes, before the
  // page's own scripts, one attribute at a time.
  bool handlers_wired = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind == RunKind::Page && !handlers_wired) {
      register_load_handlers(session.vm, doc, inline_handlers);
      handlers_wired = true;
    }
    session.run_script(entries[i]);
    // The dispatcher the preludes made is the one the DevTools server reaches.
    if (i + 1 == builtin_preludes().size()) session.cdp = made_cdp_dispatcher(session.vm, session.chunk.ops);
  }
  if (!handlers_wired) register_load_handlers(session.vm, doc, inline_handlers);
  // 9-10. Load listeners, then settle at least twice, and again while the
  // settled page has inserted scripts waiting: the page is loaded only when
  // a loader's chain of inserted scripts has run (or the deadline has passed).
  fire_load_listeners(session.vm, session.chunk, doc);
  auto& clock = loop_clock();
  const auto deadline = clock.now() + SCRIPT_CHAIN_DEADLINE;
  for (int pass = 0; pass < SCRIPT_CHAIN_PASSES; ++pass) {
    session.run_injected_scripts();
    session.vm.hydrate_settle(session.chunk.ops);
    if (pass >= 1 && (page_registries().PENDING_SCRIPTS.empty() || clock.now() >= deadline)) break;
  }
  return session;
}

}  // namespace core_js::vm
