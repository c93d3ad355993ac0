// The script side of Web Workers: the worker thread's engine (WorkerVm), the
// worker-side and page-side natives, the Worker constructor and the loader of
// worker scripts.
#include <chrono>
#include <cstdio>
#include <limits>

#include "core_base/utf8.h"
#include "core_js/compiler/compiler.h"
#include "core_js/bridges/host_bridges.h"
#include "core_js/builtins/json.h"
#include "core_js/front/parser.h"
#include "core_js/webio/text_codec.h"
#include "core_js/builtins/uri.h"
#include "core_js/session/session.h"
#include "core_js/values/vm.h"
#include "core_js/session/event_loop.h"
#include "core_js/session/session.h"
#include "core_js/session/standalone.h"
#include "core_js/bridges/worker_host.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/interp/debugger.h"
#include "core_js/session/worker_vm.h"
#include "core_net/client.h"
#include "core_url/url.h"

namespace core_js::vm {

namespace {

// Filled by the natives while worker script runs and read by serve_worker between runs. The
// natives get no engine pointer, so this is how their effects reach the loop.
struct WorkerThreadState {
  std::vector<std::string> WORKER_OUTBOX;
  bool WORKER_CLOSED = false;
};

// One state for each thread, created on first use. Two workers on two threads never see each
// other's messages or close flag, so no lock is needed, but a call from another thread reaches
// that thread's own state.
WorkerThreadState& worker_state() {
  thread_local WorkerThreadState STATE;
  return STATE;
}

// The JSON text a worker message travels as: "null" for a value without one; a
// value that contains itself throws the JSON writer's TypeError.
std::expected<std::string, Value> message_text(std::span<const Value> args) {
  const Value value = args.empty() ? Value() : args[0];
  auto text = json_stringify_indent(value, "");
  if (!text) return std::unexpected(std::move(text.error()));
  return text->value_or("null");
}

// No id means that `this` is not an object carrying a numeric `__worker_id`, as when a method was
// detached from its worker. The callers then return undefined without throwing.
std::optional<std::uint64_t> worker_id_of(const Value& worker) {
  const Value id = get_member(worker, "__worker_id");
  if (!id.is_number()) return std::nullopt;
  return to_u64_saturating(id.as_number());
}

// WorkerVm::run skips these statements in its main pass because emit_hoist has already been given
// the whole program. Compiling them again would emit the declarations twice.
bool is_hoisted_declaration(const ast::Stmt& s) {
  return s.is<ast::Stmt::FunctionDecl>() || s.is<ast::Stmt::GeneratorDecl>();
}

// Expects a url that starts with "data:", whose five characters are skipped. For
// "data:text/javascript,f()" the comma is at 20, the header is "text/javascript" and the body is
// "f()". Without base64 in the header, the body is percent-decoded.
std::expected<std::string, std::string> decode_script_data_url(std::string_view url) {
  const std::size_t comma = url.find(',', 5);
  if (comma == std::string_view::npos) return std::unexpected("malformed data url");
  const std::string_view header = url.substr(5, comma - 5);
  const std::string_view body = url.substr(comma + 1);
  if (header.find("base64") == std::string_view::npos) return uri_decode(body);
  auto bytes = text_codec::decode_base64(body);
  if (!bytes) return std::unexpected("bad base64 in data url");
  std::string text(bytes->begin(), bytes->end());
  // Base64 can carry arbitrary bytes, while the result is handed on as script text, so the bytes
  // are checked before they leave here.
  if (!core_base::is_valid_utf8(text)) return std::unexpected("data url is not utf-8");
  return text;
}

}  // namespace

std::vector<std::string>& worker_outbox() { return worker_state().WORKER_OUTBOX; }
bool& worker_closed() { return worker_state().WORKER_CLOSED; }

// ---------------------------------------------------------------------------
// The worker's engine

std::expected<std::unique_ptr<WorkerVm>, std::string> WorkerVm::create(std::string_view source) {
  // 1. This thread's queues start empty.
  reset_event_loop(event_loop_registries());
  // Whatever an earlier engine on this thread left behind must go before any script runs. A stale
  // message would be sent as this worker's, and a stale flag would end it right after startup.
  worker_outbox().clear();
  worker_closed() = false;
  install_host_bridges();
  // 2-3. The ordinary globals with the worker's own names.
  auto engine = std::make_unique<WorkerVm>();
  // Set before either run below, so the prelude and the worker's script already have these limits
  // in place.
  engine->vm_.budget.limits = page_task_limits();
  Globals& globals = engine->vm_.globals;
  globals = make_globals();
  const Value post = Value::native(&worker_post_message);
  const Value close = Value::native(&worker_close);
  globals.insert_or_assign("postMessage", post);
  globals.insert_or_assign("close", close);
  // The name table and the globalThis object are filled separately. Without this step a bare
  // `postMessage` would resolve while `self.postMessage` would not be set here.
  if (auto it = globals.find("globalThis"); it != globals.end() && it->second.is_object()) {
    const Value global_this = it->second;
    promise_set(global_this, "postMessage", post);
    promise_set(global_this, "close", close);
    promise_set(global_this, "self", global_this);
  }
  // 5-6. The prelude, then the worker's script.
  if (auto ran = engine->run(WORKER_PRELUDE); !ran) return std::unexpected("worker prelude: " + ran.error());
  // A script that throws yields no engine at all. serve_worker then reports the error followed by
  // Closed, and never enters its message loop.
  if (auto ran = engine->run(source); !ran) return std::unexpected(std::move(ran.error()));
  return engine;
}

// Compiles the text onto the end of chunk_ and executes only the new part. Ops of earlier runs
// stay at their indices, and the queues are drained against the whole chunk, so callbacks from
// earlier runs still find their code.
std::expected<void, std::string> WorkerVm::run(std::string_view text) {
  auto program = parser::parse_program(text);
  if (!program) return std::unexpected(std::move(program.error()));
  // Both positions must be taken before emit_hoist appends anything. If the chunk already holds
  // 120 ops, execution begins at op 120 and earlier scripts are not run again.
  const std::size_t start = chunk_.ops.size();
  const std::size_t lines_from = chunk_.line_table.size();
  LoopStack loops;
  emit_hoist(chunk_, *program);
  for (const ast::Stmt& s : *program)
    if (!is_hoisted_declaration(s)) compile_stmt(chunk_, s, loops);
  // Only the line entries added by this run are recorded; passing the whole table would hand over
  // those of earlier runs again.
  LineTable slice(chunk_.line_table.begin() + static_cast<std::ptrdiff_t>(lines_from), chunk_.line_table.end());
  record_debugger_tables(slice);
  vm_.start_task();
  ExecResult result = vm_.exec(chunk_.ops, start, {}, env::Env::root());
  // Both queues are drained before the result is looked at, so jobs queued by a script that later
  // threw still run. Microtasks go ahead of timers.
  vm_.drain_microtasks(chunk_.ops);
  vm_.drain_timers(chunk_.ops);
  if (result) return {};
  const Value& thrown = result.error();
  // An error object becomes "name: message", such as "TypeError: x is not a function". Any other
  // thrown value, or one lacking either string, falls back to its display text. dispatch_message
  // compares against this exact form.
  const Value name = get_member(thrown, "name");
  const Value message = get_member(thrown, "message");
  if (name.is_str() && message.is_str())
    return std::unexpected(std::string(name.str().view()) + ": " + std::string(message.str().view()));
  return std::unexpected(thrown.display_string());
}

// The message is JSON already, and quoting it once more turns it into a string literal inside the
// wrapper script: {"a":1} is spliced in as "{\"a\":1}". The two closing parentheses match those
// the wrapper text leaves open.
void WorkerVm::dispatch_message(std::string_view json_text) {
  vm_.start_task();
  std::string wrapper(WORKER_MESSAGE_WRAPPER);
  wrapper += json_quote(json_text);
  wrapper += "))";
  // What a handler throws is dropped, but a task the budget stopped is said:
  // a runaway handler must not pass for one that finished.
  const auto ran = run(wrapper);
  if (!ran && (ran.error() == "Error: " + std::string(STEP_STOP_MESSAGE) ||
               ran.error() == "Error: " + std::string(TIME_STOP_MESSAGE)))
    std::fprintf(stderr, "engine: worker message task stopped: %s\n", ran.error().c_str());
}

// ---------------------------------------------------------------------------
// Worker-side natives

NativeResult worker_post_message(const Value&, std::span<const Value> args) {
  // The text is only queued here. flush_outbox sends it once the current run has returned, so the
  // page receives nothing while the task is still executing.
  auto text = message_text(args);
  if (!text) return std::unexpected(std::move(text.error()));
  worker_outbox().push_back(std::move(*text));
  return Value();
}

// Only raises a flag. The running script continues to its end, and because serve_worker flushes
// before it tests the flag, messages posted in the same task still go out ahead of Closed.
NativeResult worker_close(const Value&, std::span<const Value>) {
  worker_closed() = true;
  return Value();
}

// ---------------------------------------------------------------------------
// Page-side natives

NativeResult worker_js_post(const Value& this_value, std::span<const Value> args) {
  const auto id = worker_id_of(this_value);
  if (!id) return Value();
  auto text = message_text(args);
  if (!text) return std::unexpected(std::move(text.error()));
  worker_host::post(*id, std::move(*text));
  return Value();
}

NativeResult worker_js_terminate(const Value& this_value, std::span<const Value>) {
  const auto id = worker_id_of(this_value);
  if (!id) return Value();
  worker_host::terminate(*id);
  // After this the page no longer finds the worker under its id. A second terminate reaches the
  // host again but matches no entry here.
  std::erase_if(host_object_registries().WORKER_OBJECTS, [&](const auto& entry) { return entry.first == *id; });
  return Value();
}

NativeResult worker_js_add_listener(const Value& this_value, std::span<const Value> args) {
  // Listeners live on the worker object itself, one array for each event type: "message" uses the
  // key "__listeners_message". The first listener creates the array and later ones are appended in
  // order.
  const std::string key = "__listeners_" + (args.empty() ? Value() : args[0]).display_string();
  const Value listener = args.size() > 1 ? args[1] : Value();
  if (const Value list = get_member(this_value, key); list.is_array()) {
    list.array_data().borrow_mut()->push_back(listener);
  } else if (this_value.is_object()) {
    promise_set(this_value, key, Value::array({listener}));
  }
  return Value();
}

// Loading happens before the constructor returns, and a failed load does not throw at the page. It
// is turned into a script that throws, so the failure arrives through the worker's Error event
// like any other startup error.
NativeResult worker_construct(const Value&, std::span<const Value> args) {
  const std::string url = (args.empty() ? Value() : args[0]).display_string();
  std::optional<std::string> origin;
  if (auto document = core_url::Url::parse(document_url())) origin = document->origin();
  else origin = "null";
  auto script = fetch_worker_script(url, origin);
  std::string source;
  if (script) {
    source = std::move(*script);
  } else {
    // json_quote keeps quotes and backslashes in the url or the error text from ending the string
    // literal early.
    source = "throw new Error(" + json_quote("Worker failed to load " + url + ": " + script.error()) + ");";
  }
  const std::uint64_t id = worker_host::spawn(std::move(source));
  Value worker = make_object(BorrowedPairs{{"__worker_id", Value::number(static_cast<double>(id))},
                                           {"onmessage", Value::null()},
                                           {"onerror", Value::null()},
                                           {"postMessage", Value::native(&worker_js_post)},
                                           {"terminate", Value::native(&worker_js_terminate)},
                                           {"addEventListener", Value::native(&worker_js_add_listener)},
                                           {"removeEventListener", Value::native(&noop_native)}});
  host_object_registries().WORKER_OBJECTS.emplace_back(id, worker);
  return worker;
}

// ---------------------------------------------------------------------------
// Loading worker scripts

std::expected<std::string, std::string> fetch_worker_script(std::string_view url,
                                                            std::optional<std::string> required_origin) {
  // Data urls carry their own source, so they are answered before any resolving, origin comparison
  // or network request.
  if (url.size() >= 5 && url.starts_with("data:")) return decode_script_data_url(url);
  const auto base = core_url::Url::parse(document_url());
  // Without a usable document url there is no base, and a relative script url then fails to
  // resolve. The origin is compared on the resolved url, so relative and absolute spellings are
  // judged alike.
  const auto resolved = core_url::Url::parse(url, base ? &*base : nullptr);
  if (!resolved) return std::unexpected("cannot resolve script url " + std::string(url));
  if (required_origin && resolved->origin() != *required_origin)
    return std::unexpected("script url " + resolved->href() + " is not of the document's origin " + *required_origin);
  auto response = core_net::fetch(*resolved);
  if (!response) return std::unexpected(std::move(response.error()));
  // Only a 2xx answer is a script; an error page is not run.
  if (response->status < 200 || response->status > 299)
    return std::unexpected("HTTP " + std::to_string(response->status));
  return response->body_text();
}

// ---------------------------------------------------------------------------
// The worker thread's engine loop

namespace {

using worker_host::WorkerCmd;
using worker_host::WorkerEvt;

// Sends the texts the worker posted, in posting order; false when the page's
// receiver is gone.
bool flush_outbox(const core_base::Sender<WorkerEvt>& events) {
  std::vector<std::string> texts;
  // Swapping empties the shared outbox before the first send, so no text can go out twice. If a
  // send fails, the remaining texts are dropped with the local list.
  texts.swap(worker_outbox());
  for (std::string& text : texts)
    if (!events.send(WorkerEvt{WorkerEvt::Kind::Message, std::move(text)})) return false;
  return true;
}

// Runs the startup script, flushes what it posted, then handles one command at a time. Closed is
// sent after a failed startup, close() or Terminate; when a message send fails or the command
// channel is disconnected, the loop just returns.
void serve_worker(std::string source, core_base::Receiver<WorkerCmd>& commands, const core_base::Sender<WorkerEvt>& events) {
  auto engine = WorkerVm::create(source);
  if (!engine) {
    (void)events.send(WorkerEvt{WorkerEvt::Kind::Error, std::move(engine.error())});
    (void)events.send(WorkerEvt{WorkerEvt::Kind::Closed, {}});
    return;
  }
  if (!flush_outbox(events)) return;
  if (worker_closed()) {
    (void)events.send(WorkerEvt{WorkerEvt::Kind::Closed, {}});
    return;
  }
  while (true) {
    auto command = commands.recv_timeout(std::chrono::milliseconds(worker_host::COMMAND_SLICE_MS));
    // A timeout only means that no command came within the slice, so waiting resumes.
    // Disconnection is the one receive error that ends the worker.
    if (!command) {
      if (command.error() == core_base::RecvError::Disconnected) return;
      continue;
    }
    // Commands are read between tasks, so a Terminate that arrives during a message handler is
    // seen here only after that handler has returned.
    if (command->kind == WorkerCmd::Kind::Terminate) {
      (void)events.send(WorkerEvt{WorkerEvt::Kind::Closed, {}});
      return;
    }
    (*engine)->dispatch_message(command->text);
    // Must come before the closed test below; otherwise the last messages of a worker that closes
    // itself would be lost.
    if (!flush_outbox(events)) return;
    if (worker_closed()) {
      (void)events.send(WorkerEvt{WorkerEvt::Kind::Closed, {}});
      return;
    }
  }
}

}  // namespace

void run_worker_engine(std::string source, core_base::Receiver<WorkerCmd>& commands,
                       const core_base::Sender<WorkerEvt>& events) {
  serve_worker(std::move(source), commands, events);
  // The engine is already destroyed at this point. Texts can remain when startup failed before the
  // first flush, and they must not outlive the run on this thread.
  worker_outbox().clear();
}

}  // namespace core_js::vm
