// Script that reaches a loaded page after its load: the script elements the page
// inserts (injected scripts), script texts the embedder hands in (extra scripts)
// and console input, the load and error events of injected scripts, and the
// modules script imports at run time (through the embedder's module loader).
#include <algorithm>
#include <cstdio>

#include "core_base/utf8.h"
#include "core_js/compiler/compiler.h"
#include "core_js/front/parser.h"
#include "core_js/dom/script_policy.h"
#include "core_js/values/vm.h"
#include "core_js/host/console.h"
#include "core_js/session/debugger.h"
#include "core_js/session/event_loop.h"
#include "core_js/session/session.h"
#include "core_js/bridges/worker_host.h"
#include "core_js/builtins/member_access.h"
#include "core_js/dom/listeners.h"
#include "core_js/host/page_state.h"
#include "core_js/interp/debugger.h"
#include "core_js/session/worker_vm.h"
#include "core_security/integrity.h"
#include "core_url/url.h"
#include "../dom/event_dispatch.h"

namespace core_js::vm {

namespace {

constexpr std::size_t MAX_INJECTED_PER_CALL = 96;
constexpr std::uint8_t LEVEL_WARN = 3;
constexpr std::uint8_t LEVEL_ERROR = 4;

bool is_hoisted_declaration(const ast::Stmt& s) {
  return s.is<ast::Stmt::FunctionDecl>() || s.is<ast::Stmt::GeneratorDecl>();
}

// Compiles a parsed program into the page's chunk (hoisting first, function
// declarations covered by it) and gives the op index where its code starts.
std::size_t compile_into(Chunk& chunk, const ast::StmtList& program) {
  const std::size_t start = chunk.ops.size();
  LoopStack loops;
  emit_hoist(chunk, program);
  for (const ast::Stmt& s : program)
    if (!is_hoisted_declaration(s)) compile_stmt(chunk, s, loops);
  return start;
}

// The debugger preparation of an injected or extra script: the tables and the
// capture come from the chunk's whole line table.
void prepare_debugger(const Chunk& chunk, std::string_view text) {
  debug_begin_run();
  record_debugger_tables(chunk.line_table);
  debug_capture_script(text, chunk.line_table);
}

// The first `limit` code points of a text.
std::string cut_code_points(std::string_view text, std::size_t limit) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < limit && pos < text.size(); ++n) core_base::decode_utf8_at(text, pos);
  return std::string(text.substr(0, pos));
}

std::string string_member(const Value& v, std::string_view name) {
  const Value m = get_member(v, name);
  return m.is_str() ? std::string(m.str().view()) : std::string();
}

// Up to six "{key}: {value}" renderings of the enumerable own properties of
// an object, leaving out message, stack and name.
std::vector<std::string> listed_properties(const Value& thrown) {
  std::vector<std::string> entries;
  for (const Prop& p : own_entries(thrown)) {
    const std::string_view key = p.first.view();
    if (!is_enumerable_key(key) || key == "message" || key == "stack" || key == "name") continue;
    entries.push_back(std::string(key) + ": " + cut_code_points(p.second.display_string(), 60));
    if (entries.size() == 6) break;
  }
  return entries;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(separator) : std::string()) + parts[i];
  return out;
}

// A script element's text (its direct text children) and its src attribute.
struct ScriptElement {
  core_dom::NodeId node;
  std::string text;
  std::optional<std::string> src;
  std::optional<std::string> integrity;
};

ScriptElement read_script_element(const Value& script) {
  ScriptElement out{script.node_id(), {}, std::nullopt, std::nullopt};
  auto d = script.doc().handle().borrow();
  for (core_dom::NodeId child : d->node(out.node).children)
    if (const auto* t = d->node(child).kind.text()) out.text += t->text;
  if (auto src = d->get_attribute(out.node, "src")) out.src = std::string(*src);
  if (auto integrity = d->get_attribute(out.node, "integrity")) out.integrity = std::string(*integrity);
  return out;
}

bool skipped(std::string_view src) {
  const auto& patterns = skip_injected_script::patterns();
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return src.find(p) != std::string_view::npos; });
}

// The page's Content-Security-Policy for an external script, as for the
// page's own scripts: a Block verdict writes "[csp] blocked {url}".
bool csp_allows(std::string_view src) {
  const auto& policy = page_script_policy();
  if (!policy || src.starts_with("data:")) return true;
  const auto document = core_url::Url::parse(document_url());
  const auto url = core_url::Url::parse(src, document ? &*document : nullptr);
  if (!url || !document) return true;
  const auto verdict = policy->allows_load(core_security::csp::Kind::Script, *url, *document);
  if (!std::holds_alternative<core_security::csp::Block>(verdict)) return true;
  std::fprintf(stderr, "[csp] blocked %s\n", url->href().c_str());
  return false;
}

// Subresource Integrity of the fetched bytes against the element's attribute.
bool integrity_holds(std::string_view src, const std::optional<std::string>& integrity, std::string_view body) {
  if (!integrity) return true;
  const core_security::sha2::Bytes bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
  if (core_security::integrity::check(*integrity, bytes) != core_security::integrity::MISMATCH) return true;
  const std::string expected =
      core_security::integrity::expected_attribute(core_security::integrity::Alg::Sha384, bytes);
  std::fprintf(stderr,
               "[sri] REFUSED %.*s: delivered bytes do not match the pinned hash (expected %s, page asked for %s)\n",
               static_cast<int>(src.size()), src.data(), expected.c_str(), integrity->c_str());
  return false;
}

// One injected script element: inline text runs as an extra script; a source
// is skipped, refused by the page's policies, or fetched, parsed and run, then
// its load or error handler is called.
void run_injected(Session& session, const ScriptElement& element) {
  if (!element.src) {
    session.run_extra_script(element.text);
    session.vm.drain_microtasks(session.chunk.ops);
    return;
  }
  const std::string& src = *element.src;
  if (skipped(src)) {
    push_console_line(LEVEL_ERROR, "engine: skipped script " + src);
    return;
  }
  if (!csp_allows(src)) return session.fire_script_event(element.node, "onerror");
  auto text = fetch_worker_script(src);
  if (!text) {
    push_console_line(LEVEL_ERROR, "engine: script " + src + " failed: " + text.error());
    return session.fire_script_event(element.node, "onerror");
  }
  if (!integrity_holds(src, element.integrity, *text)) return session.fire_script_event(element.node, "onerror");
  // A script that was fetched loads, whether it parses or runs well or not.
  auto program = parser::parse_program(*text);
  if (!program) {
    push_console_line(LEVEL_ERROR, "SyntaxError in " + src + ": " + program.error());
    return session.fire_script_event(element.node, "onload");
  }
  const std::size_t start = compile_into(session.chunk, *program);
  auto& r = page_registries();
  r.CURRENT_SCRIPT_SRC = src;
  prepare_debugger(session.chunk, *text);
  session.vm.start_task();
  ExecResult run = session.vm.exec(session.chunk.ops, start, {}, env::Env::root());
  r.CURRENT_SCRIPT_SRC.reset();
  r.CURRENT_SCRIPT_TEXT.reset();
  if (!run) push_console_line(LEVEL_ERROR, "Uncaught " + injected_error_text(run.error()) + " (" + src + ")");
  session.vm.drain_microtasks(session.chunk.ops);
  session.fire_script_event(element.node, "onload");
}

ModuleLoader& module_loader() {
  thread_local ModuleLoader LOADER;
  return LOADER;
}

}  // namespace

void set_module_loader(ModuleLoader loader) { module_loader() = std::move(loader); }

NativeResult module_load_native(const Value&, std::span<const Value> args) {
  const std::string url = args.empty() ? std::string() : args[0].display_string();
  const Value registry = args.size() > 1 ? args[1] : Value();
  const std::function<bool(std::string_view)> loaded = [&](std::string_view href) {
    return registry.is_object() && obj_get(registry, href).has_value();
  };
  std::expected<std::vector<std::string>, std::string> texts =
      module_loader() ? module_loader()(url, loaded)
                      : std::unexpected("Failed to fetch dynamically imported module: " + url);
  if (!texts) {
    const Value message = Value::string(texts.error());
    return std::unexpected(make_error("TypeError", std::span<const Value>(&message, 1)));
  }
  std::vector<Value> out;
  out.reserve(texts->size());
  for (std::string& text : *texts) out.push_back(Value::string(std::move(text)));
  return Value::array(std::move(out));
}

std::string injected_error_text(const Value& thrown) {
  const std::string name = string_member(thrown, "name");
  const std::string message = string_member(thrown, "message");
  if (!message.empty()) return name.empty() ? message : name + ": " + message;
  if (thrown.is_object()) {
    const std::vector<std::string> entries = listed_properties(thrown);
    if (!entries.empty()) return (name.empty() ? std::string("Error") : name) + " { " + joined(entries, ", ") + " }";
  }
  const std::string d = thrown.display_string();
  if (!d.empty()) return name.empty() || d.starts_with(name) ? d : name + ": " + d;
  return name.empty() ? std::string("(empty)") : name + " (no message)";
}

void Session::run_injected_scripts() {
  std::size_t count = 0;
  auto& r = page_registries();
  while (true) {
    std::vector<Value> batch;
    batch.swap(r.PENDING_SCRIPTS);
    if (batch.empty()) return;
    if (count >= MAX_INJECTED_PER_CALL) {
      push_console_line(LEVEL_WARN, "engine: stopped after " + std::to_string(count) + " injected scripts");
      return;
    }
    for (const Value& script : batch) {
      if (count >= MAX_INJECTED_PER_CALL) break;
      r.RAN_SCRIPTS.push_back(script);
      ++count;
      if (script.kind() != value_access::ValueKind::Dom) continue;
      run_injected(*this, read_script_element(script));
    }
  }
}

void Session::run_written_scripts() {
  auto& r = page_registries();
  std::size_t count = 0;
  while (!r.WRITTEN_SCRIPTS.empty() && count < MAX_INJECTED_PER_CALL) {
    const Value script = r.WRITTEN_SCRIPTS.front();
    r.WRITTEN_SCRIPTS.erase(r.WRITTEN_SCRIPTS.begin());
    ++count;
    if (script.kind() != value_access::ValueKind::Dom) continue;
    const auto same_node = [&](const Value& v) {
      return v.kind() == value_access::ValueKind::Dom && v.node_id() == script.node_id();
    };
    if (std::any_of(r.RAN_SCRIPTS.begin(), r.RAN_SCRIPTS.end(), same_node)) continue;
    r.RAN_SCRIPTS.push_back(script);
    // A written script is parser-inserted too: it is the current script, and
    // what it writes goes in after it.
    const std::optional<core_dom::NodeId> writer = r.PARSER_SCRIPT;
    r.PARSER_SCRIPT = script.node_id();
    run_injected(*this, read_script_element(script));
    r.PARSER_SCRIPT = writer;
  }
  // Whatever is left over runs with the other inserted scripts.
  r.PENDING_SCRIPTS.insert(r.PENDING_SCRIPTS.end(), r.WRITTEN_SCRIPTS.begin(), r.WRITTEN_SCRIPTS.end());
  r.WRITTEN_SCRIPTS.clear();
}

void Session::run_extra_script(std::string_view text) {
  auto program = parser::parse_program(text);
  if (!program) {
    push_console_line(LEVEL_ERROR, "engine: extra script failed to parse");
    return;
  }
  const std::size_t start = compile_into(chunk, *program);
  prepare_debugger(chunk, text);
  ExecResult run = vm.exec(chunk.ops, start, {}, env::Env::root());
  if (!run) push_console_line(LEVEL_ERROR, "engine: extra script threw " + run.error().display_string());
}

std::expected<std::string, std::string> Session::eval_repl(std::string_view source) {
  auto program = parser::parse_program(source);
  if (!program) return std::unexpected(std::move(program.error()));
  const std::size_t start = chunk.ops.size();
  LoopStack loops;
  emit_hoist(chunk, *program);
  for (std::size_t i = 0; i < program->size(); ++i) {
    const ast::Stmt& s = (*program)[i];
    if (is_hoisted_declaration(s)) continue;
    const auto* expression = s.as<ast::Stmt::ExprStmt>();
    if (expression && i + 1 == program->size()) compile_expr(chunk, expression->expr);
    else compile_stmt(chunk, s, loops);
  }
  ExecResult run = vm.exec(chunk.ops, start, {}, env::Env::root());
  std::expected<std::string, std::string> result =
      run ? std::expected<std::string, std::string>(run->display_string())
          : std::unexpected("Uncaught " + run.error().display_string());
  vm.drain_microtasks(chunk.ops);
  return result;
}

void Session::fire_script_event(core_dom::NodeId node, std::string_view handler) {
  vm.start_task();
  const std::string_view type = handler.starts_with("on") ? handler.substr(2) : handler;
  const std::pair<std::string, Value> trusted[] = {{"isTrusted", Value::boolean(true)}};
  const Value event = make_dom_event(type, trusted);
  // The element's listeners in the order they were added, its handler
  // property or attribute among them; the event does not bubble.
  (void)dispatch_event(vm, chunk.ops, Value::dom(doc, node), event);
  vm.drain_microtasks(chunk.ops);
}

}  // namespace core_js::vm
