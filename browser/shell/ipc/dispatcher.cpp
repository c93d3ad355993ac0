/*
 * Takes an IPC call by command name, checks who is calling, picks a thread for it and answers
 * through the call's resolver. Known names sit in a sorted table that says whether they run on the
 * single serial thread or as runtime tasks. The body lookup then tries one family of commands
 * after another until one claims the name. A body decodes its arguments with a reader that keeps
 * the first failure, calls the owning module, and turns the result into JSON or a rejection.
 * Engine replies, script results and network requests are waited for off the main thread.
 */
#include "browser_lib/ipc/dispatcher.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <charconv>
#include <future>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "browser_lib/engine/capsule_cmds.h"
#include "browser_lib/devtools/cdp_ws.h"
#include "browser_lib/engine/engine_bridge.h"
#include "browser_lib/engine/gpu_view.h"
#include "browser_lib/ipc_json/ipc_json.h"
#include "browser_lib/tabs/memory.h"
#include "browser_lib/platform/tab_webviews.h"
#include "browser_lib/net/news.h"
#include "browser_lib/net/updates.h"
#include "browser_lib/tabs/privacy.h"
#include "browser_lib/frame/windows.h"
#include "core_url/url.h"
#include "browser_lib/net/shields.h"
#include "browser_lib/tabs/tabs.h"
#include "core_net/doh.h"
#include "engine_shot/shields.h"
#include "core_js/interp/debugger.h"
#include "browser_lib/frame/frame_commands.h"
#include "browser_lib/state/managed_state.h"
#include "browser_lib/search/memory_search.h"
#include "browser_lib/platform/assets.h"
#include "browser_lib/platform/main_thread.h"
#include "browser_lib/storage/research.h"
#include "browser_lib/runtime/runtime.h"
#include "browser_lib/storage/storage.h"

namespace browser_lib::lib {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// An S row runs on the one serial thread, so a slow one holds up the S rows behind it; an A row
// becomes its own runtime task and may overlap with others.
constexpr Kind S = Kind::sync;
constexpr Kind A = Kind::async;

// Sorted by name (checked by the tests).
constexpr Command COMMANDS[] = {
    {"ask_reading", S},
    {"blocked_tracker_count", S},
    {"bookmark_delete", S},
    {"bookmark_put", S},
    {"bookmarks_all", S},
    {"capsule_capture", A},
    {"capsule_replay_file", A},
    {"capsule_save", A},
    {"capture_tab_state", A},
    {"check_browser_update", A},
    {"close_tab", A},
    {"create_browser_window", A},
    {"create_tab", A},
    {"db_key_is_fallback", S},
    {"download_finished", S},
    {"download_started", S},
    {"downloads_clear", S},
    {"downloads_list", S},
    {"engine_eval_js", S},
    {"engine_paint", A},
    {"engine_paint_url", A},
    {"engine_render", S},
    {"engine_session_click", A},
    {"engine_session_console_eval", A},
    {"engine_session_debugger_control", A},
    {"engine_session_debugger_sources", A},
    {"engine_session_debugger_state", A},
    {"engine_session_debugger_step", A},
    {"engine_session_debugger_step_back", A},
    {"engine_session_debugger_step_state", A},
    {"engine_session_debugger_step_to", A},
    {"engine_session_debugger_timeline", A},
    {"engine_session_devtools", A},
    {"engine_session_devtools_record", A},
    {"engine_session_hover", A},
    {"engine_session_input", A},
    {"engine_session_inspect", A},
    {"engine_session_key", A},
    {"engine_session_load", A},
    {"engine_session_load_url", A},
    {"engine_session_pump", A},
    {"engine_session_resize", A},
    {"engine_session_scroll", A},
    {"engine_session_select", A},
    {"engine_session_tick", A},
    {"escape_capture", S},
    {"eval_in_tab", A},
    {"eval_in_tab_with_result", A},
    {"fetch_feed", A},
    {"fetch_feeds", A},
    {"focus_tab", A},
    {"get_tab_url", A},
    {"hide_to_tray", S},
    {"highlight_delete", S},
    {"highlight_list", S},
    {"highlight_save", S},
    {"history_add", S},
    {"history_clear", S},
    {"history_delete_url", S},
    {"history_delete_visit", S},
    {"history_mark_typed", S},
    {"history_recent", S},
    {"history_search", S},
    {"history_stats", S},
    {"history_top", S},
    {"history_update_meta", S},
    {"index_page_text", S},
    {"layout_webviews", A},
    {"memory_search", S},
    {"memory_stats", A},
    {"move_tab_webview", A},
    {"navigate_tab", A},
    {"reload_tab", A},
    {"report_browser_stats", A},
    {"research_add_clipping", S},
    {"research_bump_dwell", S},
    {"research_capture", S},
    {"research_create_project", S},
    {"research_delete_clipping", S},
    {"research_delete_page", S},
    {"research_delete_project", S},
    {"research_export_markdown", S},
    {"research_list_projects", S},
    {"research_project_data", S},
    {"research_rename_project", S},
    {"restore_tab_state", A},
    {"rewind_delete", S},
    {"rewind_search", S},
    {"session_bootstrap", S},
    {"session_claim_orphan", S},
    {"session_delete", S},
    {"session_save", S},
    {"set_accent_icon", S},
    {"set_doh_resolver", S},
    {"set_tab_muted", A},
    {"set_tab_zoom", A},
    {"setting_get", S},
    {"setting_set", S},
    {"shields_refresh", A},
    {"shields_set_enabled", S},
    {"shields_state", S},
    {"show_from_tray", S},
    {"stop_tab", A},
    {"tab_go_back", A},
    {"tab_go_forward", A},
    {"tab_memory", A},
    {"update_tab_privacy", A},
};
// Adding or removing a row means changing this count too. A new name also needs a branch in a body
// function, an entry in has_body's list, and a length that find_command lets through.
static_assert(std::size(COMMANDS) == 107);

// ---- Argument decoding ---------------------------------------------------------------

using ipc_json::Json;
// A reader is a plain function pointer of one argument, so it cannot carry an element reader
// along; read_texts and read_layouts exist to bind theirs.
template <typename T>
using ValueReader = ipc_json::Result<T> (*)(const Json&);

// The arguments of one call, decoded in declaration order; only the first
// failure is kept, and after it nothing more is decoded.
class Args {
 public:
  // The payload is parsed once here and the call is kept by reference, so an Args must not outlive
  // the call it was built from. Whatever the parser throws passes up to run_guarded, which rejects
  // the call.
  explicit Args(const platform::Invocation& call) : call_(call), payload_(ipc_json::parse(call.args_json)) {}

  // Answers nothing when this or an earlier argument failed, so the value may be read without a
  // test only after ok() has returned true. Bodies therefore decode everything first, call ok()
  // once and only then dereference.
  std::optional<std::string> text(const char* key) { return required(key, &ipc_json::read_text); }
  // Two layers tell two cases apart: the outer one is empty when decoding failed, the inner one
  // when the key is absent or null. For history_add, {"favicon":null} gives a filled outer and an
  // empty inner optional, which goes on to storage as no favicon.
  std::optional<std::optional<std::string>> opt_text(const char* key) { return optional(key, &ipc_json::read_text); }
  std::optional<bool> boolean(const char* key) { return required(key, &ipc_json::read_bool); }
  std::optional<std::int64_t> integer(const char* key) { return required(key, &ipc_json::read_i64); }
  std::optional<std::optional<std::int64_t>> opt_integer(const char* key) {
    return optional(key, &ipc_json::read_i64);
  }
  std::optional<std::uint32_t> u32(const char* key) { return required(key, &ipc_json::read_u32); }
  std::optional<float> f32(const char* key) { return required(key, &ipc_json::read_f32); }
  std::optional<double> f64(const char* key) { return required(key, &ipc_json::read_f64); }
  std::optional<std::optional<std::uint32_t>> opt_u32(const char* key) { return optional(key, &ipc_json::read_u32); }
  std::optional<std::optional<float>> opt_f32(const char* key) { return optional(key, &ipc_json::read_f32); }
  std::optional<std::optional<bool>> opt_bool(const char* key) { return optional(key, &ipc_json::read_bool); }
  // A record (object or array form) or a list, by its reader.
  template <typename T>
  std::optional<T> record(const char* key, ValueReader<T> read) {
    return required(key, read);
  }
  template <typename T>
  std::optional<std::optional<T>> opt_record(const char* key, ValueReader<T> read) {
    return optional(key, read);
  }

  // Bodies ask for the database before their arguments, so when it is missing the caller hears
  // about that and not about a bad key. The pointer is null after any failure and may be followed
  // only once ok() is true.
  storage::Storage* db() {
    if (failed()) return nullptr;
    storage::Storage* db = managed_storage();
    if (!db)
      error_ = "state not managed for field `db` on command `" + call_.command +
               "`. You must call `.manage()` before using this command";
    return db;
  }

  // Same contract as db(), for the engine session: with no engine the caller hears about the state
  // and not about a wrong width.
  engine_bridge::EngineSession* state() {
    if (failed()) return nullptr;
    auto* engine = managed_engine();
    if (!engine)
      error_ = "state not managed for field `state` on command `" + call_.command +
               "`. You must call `.manage()` before using this command";
    return engine;
  }
  // A failure of the command's own (a refused size): nothing more is decoded.
  void refuse(std::string text) {
    // Unlike fail(), the text is sent as it stands, with no "invalid args" frame around it. It
    // stops the decoding too: when engine_session_resize gets a width of 20000, a missing `height`
    // behind it goes unreported.
    if (!failed()) error_ = std::move(text);
  }

  // An empty text means no failure, so an error stored here has to be non-empty or it would go
  // unnoticed.
  bool failed() const { return !error_.empty(); }
  // True when everything decoded; otherwise answers the call with the failure.
  bool ok() const {
    // Rejects the call itself on failure, so a body asks once and, when told false, must leave the
    // call alone; a second question would reject it again.
    if (!failed()) return true;
    call_.resolver.reject(error_);
    return false;
  }

 private:
  // A key given twice in the payload: its last value.
  const Json* find(const char* key) const { return ipc_json::find_last(payload_, key); }
  template <typename T>
  std::optional<T> required(const char* key, ValueReader<T> read) {
    if (failed()) return std::nullopt;
    const Json* value = find(key);
    if (!value) {
      // A missing key yields, for example, "invalid args `url` for command `history_add`: command
      // history_add missing required key url". A key that is present with the value null is not
      // missing and goes to the reader.
      fail(key, "command " + call_.command + " missing required key " + key);
      return std::nullopt;
    }
    return decoded(key, read(*value));
  }
  template <typename T>
  std::optional<std::optional<T>> optional(const char* key, ValueReader<T> read) {
    if (failed()) return std::nullopt;
    const Json* value = find(key);
    // Absent and null are treated alike and are no failure: the outer optional is filled, the
    // inner one stays empty. Returning std::nullopt here instead would look like a decoding error
    // that has no text.
    if (!value || value->is_null()) return std::optional<T>();
    auto got = decoded(key, read(*value));
    if (!got) return std::nullopt;
    return std::optional<T>(std::move(*got));
  }
  template <typename T>
  std::optional<T> decoded(const char* key, ipc_json::Result<T>&& got) {
    if (got) return std::move(*got);
    fail(key, got.error());
    return std::nullopt;
  }
  void fail(const char* key, const std::string& why) {
    if (failed()) return;
    error_ = std::string("invalid args `") + key + "` for command `" + call_.command + "`: " + why;
  }

  const platform::Invocation& call_;
  Json payload_;
  std::string error_;
};

// ---- Answers -------------------------------------------------------------------------

void answer_value(const platform::Invocation& call, const ordered_json& value) {
  // Compact output with non-ASCII text left as it is. The replace handler turns bytes that are not
  // valid UTF-8 into U+FFFD; the default strict handler would throw, and one bad byte in a page
  // title would lose the whole answer.
  call.resolver.resolve(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

template <typename T>
void answer(const platform::Invocation& call, const storage::Result<T>& result) {
  // An error rejects the call with its text unchanged, so messages from storage and the tab layer
  // reach the page word for word.
  if (!result) {
    call.resolver.reject(result.error());
    return;
  }
  if constexpr (std::is_void_v<T>) {
    call.resolver.resolve("null");
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    // A success can still hold no string. That becomes null, not a rejection, while an empty
    // string stays "", so the page can tell the two apart.
    answer_value(call, *result ? ordered_json(**result) : ordered_json());
  } else {
    answer_value(call, ordered_json(*result));
  }
}

// ---- The dispatcher thread -------------------------------------------------------------

// Synchronous commands run here one at a time, never on the main thread.
class SerialThread {
 public:
  // The thread starts with the first call and under the same lock that guards the queue, so two
  // callers cannot start two. It is detached and its loop has no end, so this object must never be
  // destroyed.
  void post(std::function<void()> work) {
    std::lock_guard guard(mutex_);
    if (!started_) {
      std::thread([this] { loop(); }).detach();
      started_ = true;
    }
    queue_.push_back(std::move(work));
    ready_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock guard(mutex_);
        // The predicate covers both work queued before the wait began and wake-ups without cause,
        // so front() below is never called on an empty queue.
        ready_.wait(guard, [this] { return !queue_.empty(); });
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs with the lock released, so others can queue work meanwhile, and work that posts here
      // again does not lock itself out. An exception leaving it would end the process; dispatch
      // therefore queues run_guarded.
      work();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool started_ = false;
};

// A static object would be destroyed at exit while the detached loop still waits on its mutex; a
// pointer that is not freed rules that out. The function-local static is set up once even when
// several threads come here first.
SerialThread& dispatcher_thread() {
  static auto* thread = new SerialThread();  // lives as long as the process
  return *thread;
}

// ---- Engine round trips -----------------------------------------------------------

// Frames are bounded: the widest viewport and the whole-page height limit.
constexpr std::uint32_t MAX_WIDTH = 16384;
constexpr std::uint32_t MAX_BAND_HEIGHT = 20000;

// A width of 16384 passes and 16385 is refused. An empty optional means decoding has already
// failed, so there is nothing to check. Called straight after the width is read, it puts its
// refusal ahead of errors in later arguments.
void check_width(Args& args, const std::optional<std::uint32_t>& width) {
  if (width && *width > MAX_WIDTH) args.refuse("width too large (at most 16384)");
}
// Looks through both layers: a failed or an absent height passes, 20000 passes, 20001 is refused.
// It guards `bandH` of a resize as well as `viewportH` of a URL load.
void check_band(Args& args, const std::optional<std::optional<std::uint32_t>>& height) {
  if (height && *height && **height > MAX_BAND_HEIGHT) args.refuse("band height too large (at most 20000)");
}

std::string reply_text(const engine_bridge::PaintResult& r) { return engine_bridge::to_json_text(r); }
std::string reply_text(const engine_bridge::SelectResult& r) { return engine_bridge::to_json_text(r); }
// The reply is wrapped as one JSON string literal with quotes escaped. Text that is itself JSON
// thus arrives as a string which the page still has to parse.
std::string reply_text(const std::string& r) {
  return json(r).dump(-1, ' ', false, json::error_handler_t::replace);
}
std::string reply_text(const engine_bridge::Done&) { return "null"; }

// Sends one engine command built around a fresh reply channel, then waits for
// the reply on a thread of its own (a parked engine thread must not pin a
// pooled thread) and answers.
template <typename T, typename Build>
void round_trip(const platform::Invocation& call, engine_bridge::EngineSession& engine, Build build) {
  // The future must be taken before the channel is moved into the command, since `tx` no longer
  // owns the channel afterwards.
  engine_bridge::ReplyTx<T> tx;
  auto rx = std::make_shared<std::future<engine_bridge::Reply<T>>>(tx.get_future());
  // `build` runs exactly once, which the callers rely on: their lambdas move the decoded strings
  // out. If the engine does not take the command, the call is rejected here and no thread is
  // started.
  if (auto sent = engine.send(build(std::move(tx))); !sent) {
    call.resolver.reject(sent.error());
    return;
  }
  // The call is copied because the caller's reference may be gone when the reply arrives. `engine`
  // is not captured: after sending, only the reply channel is needed.
  std::thread([call, rx] {
    auto reply = engine_bridge::wait_reply(*rx);
    if (reply) {
      call.resolver.resolve(reply_text(*reply));
    } else {
      call.resolver.reject(reply.error());
    }
  }).detach();
}

// The page commands: true when `name` is one of them (then answered).
bool page_command(const platform::Invocation& call) {
  namespace eb = engine_bridge;
  namespace c = engine_bridge::cmd;
  using PR = eb::PaintResult;
  const std::string& name = call.command;
  // Parsing happens before the name is known to belong here, but no argument is read and nothing
  // is answered until a branch matches.
  Args args(call);
  if (name == "engine_session_load") {
    auto* state = args.state();
    auto html = args.text("html");
    auto css = args.text("css");
    auto width = args.u32("width");
    check_width(args, width);
    if (args.ok())
      round_trip<PR>(call, *state, [&](eb::ReplyTx<PR> tx) {
        return eb::EngineCmd(c::Load{std::move(*html), std::move(*css), *width, std::move(tx), false});
      });
  } else if (name == "engine_session_load_url") {
    auto* state = args.state();
    auto url = args.text("url");
    auto width = args.u32("width");
    check_width(args, width);
    auto height = args.opt_u32("viewportH");
    check_band(args, height);
    auto kept = args.opt_u32("kept");
    auto step = args.opt_bool("historyStep");
    if (args.ok())
      round_trip<PR>(call, *state, [&](eb::ReplyTx<PR> tx) {
        // The session command takes plain values here, so an absent `viewportH` or `kept` goes in
        // as 0 and an absent `historyStep` as false. Scroll and resize below hand their optional
        // over unopened, which keeps "not given" distinct from 0.
        return eb::EngineCmd(c::LoadUrl{std::move(*url), *width, height->value_or(0), std::move(tx), false,
                                        kept->value_or(0), step->value_or(false)});
      });
  } else if (name == "engine_session_click" || name == "engine_session_hover") {
    auto* state = args.state();
    auto x = args.f32("x");
    auto y = args.f32("y");
    if (args.ok())
      round_trip<PR>(call, *state, [&](eb::ReplyTx<PR> tx) {
        // Both arms are wrapped in EngineCmd so the conditional has one type, and only the arm
        // taken moves the reply channel.
        return name == "engine_session_click" ? eb::EngineCmd(c::Click{*x, *y, std::move(tx)})
                                              : eb::EngineCmd(c::Hover{*x, *y, std::move(tx)});
      });
  } else if (name == "engine_session_select") {
    auto* state = args.state();
    auto x0 = args.f32("x0");
    auto y0 = args.f32("y0");
    auto x1 = args.f32("x1");
    auto y1 = args.f32("y1");
    if (args.ok())
      round_trip<eb::SelectResult>(call, *state, [&](eb::ReplyTx<eb::SelectResult> tx) {
        return eb::EngineCmd(c::Select{*x0, *y0, *x1, *y1, std::move(tx)});
      });
  } else if (name == "engine_session_input") {
    auto* state = args.state();
    auto x = args.f32("x");
    auto y = args.f32("y");
    auto value = args.text("value");
    if (args.ok())
      round_trip<PR>(call, *state, [&](eb::ReplyTx<PR> tx) {
        return eb::EngineCmd(c::Input{*x, *y, std::move(*value), std::move(tx)});
      });
  } else if (name == "engine_session_key") {
    auto* state = args.state();
    auto key = args.text("key");
    if (args.ok())
      round_trip<PR>(call, *state,
                     [&](eb::ReplyTx<PR> tx) { return eb::EngineCmd(c::Key{std::move(*key), std::move(tx)}); });
  } else if (name == "engine_session_scroll") {
    auto* state = args.state();
    auto y = args.f32("y");
    auto band_y = args.opt_f32("bandY");
    if (args.ok())
      round_trip<PR>(call, *state,
                     [&](eb::ReplyTx<PR> tx) { return eb::EngineCmd(c::Scroll{*y, *band_y, std::move(tx)}); });
  } else if (name == "engine_session_resize") {
    auto* state = args.state();
    auto width = args.u32("width");
    check_width(args, width);
    auto height = args.u32("height");
    auto band_h = args.opt_u32("bandH");
    check_band(args, band_h);
    if (args.ok())
      round_trip<PR>(call, *state, [&](eb::ReplyTx<PR> tx) {
        return eb::EngineCmd(c::Resize{*width, *height, *band_h, std::move(tx)});
      });
  } else if (name == "engine_session_tick") {
    auto* state = args.state();
    auto playhead = args.f64("playheadMs");
    if (args.ok())
      round_trip<PR>(call, *state, [&](eb::ReplyTx<PR> tx) { return eb::EngineCmd(c::Tick{*playhead, std::move(tx)}); });
  } else if (name == "engine_session_console_eval") {
    auto* state = args.state();
    auto source = args.text("source");
    if (args.ok())
      round_trip<std::string>(call, *state, [&](eb::ReplyTx<std::string> tx) {
        return eb::EngineCmd(c::ConsoleEval{std::move(*source), std::move(tx)});
      });
  } else if (name == "engine_session_inspect" || name == "engine_session_devtools" ||
             name == "engine_session_debugger_state" || name == "engine_session_debugger_sources") {
    auto* state = args.state();
    if (args.ok())
      round_trip<std::string>(call, *state, [&](eb::ReplyTx<std::string> tx) {
        // Four commands without arguments and with a text reply share one branch. The last return
        // stands for engine_session_debugger_sources, so a name added to the condition above needs
        // its own line before it.
        if (name == "engine_session_inspect") return eb::EngineCmd(c::Inspect{std::move(tx)});
        if (name == "engine_session_devtools") return eb::EngineCmd(c::Devtools{std::move(tx)});
        if (name == "engine_session_debugger_state") return eb::EngineCmd(c::DebuggerState{std::move(tx)});
        return eb::EngineCmd(c::DebuggerSources{std::move(tx)});
      });
  } else if (name == "engine_session_devtools_record") {
    auto* state = args.state();
    auto on = args.boolean("on");
    auto clear = args.boolean("clear");
    if (args.ok())
      round_trip<eb::Done>(call, *state, [&](eb::ReplyTx<eb::Done> tx) {
        return eb::EngineCmd(c::DevtoolsRecord{*on, *clear, std::move(tx)});
      });
  } else if (name == "engine_session_debugger_control") {
    auto* state = args.state();
    // `resume` and `clearBreakpoints` must be given; the other five may be left out and then reach
    // the engine as empty optionals. One call can carry several of these changes at once.
    auto enable = args.opt_bool("enable");
    auto resume = args.boolean("resume");
    auto pause = args.opt_text("pauseExceptions");
    auto set = args.opt_u32("setBreakpoint");
    auto clear_one = args.opt_u32("clearBreakpoint");
    auto clear_all = args.boolean("clearBreakpoints");
    auto interactive = args.opt_bool("interactive");
    if (args.ok())
      round_trip<eb::Done>(call, *state, [&](eb::ReplyTx<eb::Done> tx) {
        c::DebuggerControl control;
        control.enable = *enable;
        control.resume = *resume;
        control.pause_on_exceptions = std::move(*pause);
        control.set_breakpoint = *set;
        control.clear_breakpoint = *clear_one;
        control.clear_all = *clear_all;
        control.interactive = *interactive;
        control.reply = std::move(tx);
        return eb::EngineCmd(std::move(control));
      });
  } else if (name == "engine_session_debugger_step") {
    // The stepping commands act on the step gate directly: the engine thread
    // may be the one parked in it.
    auto mode = args.text("cmd");
    if (args.ok()) {
      // No managed session is asked for, and the request does not queue behind the command that is
      // waiting in the gate. The null answer says only that the request was made.
      core_js::vm::debug_step(*mode);
      call.resolver.resolve("null");
    }
  } else if (name == "engine_session_debugger_step_to") {
    auto k = args.u32("k");
    if (args.ok()) call.resolver.resolve(core_js::vm::debug_step_to(*k) ? "true" : "false");
  } else if (name == "engine_session_debugger_step_back") {
    call.resolver.resolve(core_js::vm::debug_step_back() ? "true" : "false");
  } else if (name == "engine_session_debugger_step_state") {
    // The view stays empty when there is no snapshot, and step_state_json then gets an empty
    // optional. The four values follow the field order of StepView.
    std::optional<eb::StepView> view;
    if (auto snap = core_js::vm::debug_step_state())
      view = eb::StepView{std::move(snap->pause_text), snap->depth, snap->parked, snap->line};
    call.resolver.resolve(reply_text(eb::step_state_json(view)));
  } else if (name == "engine_session_debugger_timeline") {
    std::vector<eb::StepEntry> trace;
    for (auto& r : core_js::vm::debug_step_trace())
      trace.push_back({std::move(r.reason), r.line, std::move(r.function), r.depth});
    call.resolver.resolve(reply_text(eb::timeline_json(trace)));
  } else if (name == "engine_paint" || name == "engine_paint_url") {
    // These two paint without the session, so neither needs a managed engine. Only one source is
    // decoded: the address for engine_paint_url, html and css for the other; `by_url` must pick
    // the same one again inside the task.
    const bool by_url = name == "engine_paint_url";
    std::optional<std::string> html, css, url;
    if (by_url) {
      url = args.text("url");
    } else {
      html = args.text("html");
      css = args.text("css");
    }
    auto width = args.u32("width");
    check_width(args, width);
    if (args.ok())
      runtime::spawn_blocking([call, by_url, html = std::move(html), css = std::move(css), url = std::move(url),
                               width = *width] {
        // Painting runs on the blocking pool, outside run_guarded, so an exception has to be
        // caught here or the call would go unanswered. It is answered with this fixed text; an
        // error returned by the painter keeps its own.
        eb::Reply<eb::PaintResult> result = std::unexpected(std::string("engine paint task failed"));
        try {
          result = by_url ? eb::engine_paint_url(*url, width) : eb::engine_paint(*html, *css, width);
        } catch (...) {
          result = std::unexpected(std::string("engine paint task failed"));
        }
        if (result) {
          call.resolver.resolve(reply_text(*result));
        } else {
          call.resolver.reject(result.error());
        }
      });
  } else if (name == "engine_session_pump") {
    auto* state = args.state();
    if (args.ok())
      round_trip<PR>(call, *state, [&](eb::ReplyTx<PR> tx) { return eb::EngineCmd(c::Pump{std::move(tx)}); });
  } else {
    // False means not this family's command and leaves the call unanswered, so run_body can offer
    // it to the next one. True promises that an answer was given or is on its way.
    return false;
  }
  return true;
}

// ---- Storage, research and shell commands ----------------------------------------------

// The history, settings, session, bookmark, download and research commands:
// true when `name` is one of them (then answered). Each passes its decoded
// arguments to its storage operation unchanged.
bool storage_command(const platform::Invocation& call) {
  namespace st = storage;
  namespace rs = research;
  const std::string& name = call.command;
  // Answered before Args is built, since it reads no payload and needs no managed storage.
  if (name == "db_key_is_fallback") {
    call.resolver.resolve(st::db_key_is_fallback() ? "true" : "false");
    return true;
  }
  Args args(call);
  if (name == "history_add") {
    // The branches of this family read the database first and then the keys in a fixed order, and
    // that order decides which error is reported: history_add without `url` and `title` complains
    // about `url` alone.
    auto* db = args.db();
    auto url = args.text("url");
    auto title = args.text("title");
    auto favicon = args.opt_text("favicon");
    if (args.ok()) answer(call, st::history_add(*db, *url, *title, *favicon));
  } else if (name == "history_recent") {
    auto* db = args.db();
    auto limit = args.integer("limit");
    auto offset = args.integer("offset");
    auto query = args.opt_text("query");
    if (args.ok()) answer(call, st::history_recent(*db, *limit, *offset, *query));
  } else if (name == "history_search") {
    auto* db = args.db();
    auto query = args.text("query");
    auto limit = args.integer("limit");
    if (args.ok()) answer(call, st::history_search(*db, *query, *limit));
  } else if (name == "history_top") {
    auto* db = args.db();
    auto limit = args.integer("limit");
    if (args.ok()) answer(call, st::history_top(*db, *limit));
  } else if (name == "history_delete_visit") {
    auto* db = args.db();
    auto id = args.integer("id");
    if (args.ok()) answer(call, st::history_delete_visit(*db, *id));
  } else if (name == "history_delete_url" || name == "history_mark_typed") {
    auto* db = args.db();
    auto url = args.text("url");
    // The conditional needs both operations to return the same type; a command with another result
    // type needs a branch of its own.
    if (args.ok())
      answer(call, name == "history_delete_url" ? st::history_delete_url(*db, *url) : st::history_mark_typed(*db, *url));
  } else if (name == "history_clear") {
    auto* db = args.db();
    auto since = args.opt_integer("sinceMs");
    if (args.ok()) answer(call, st::history_clear(*db, *since));
  } else if (name == "setting_get") {
    auto* db = args.db();
    auto key = args.text("key");
    if (args.ok()) answer(call, st::setting_get(*db, *key));
  } else if (name == "setting_set") {
    auto* db = args.db();
    auto key = args.text("key");
    auto value = args.text("value");
    if (args.ok()) answer(call, st::setting_set(*db, *key, *value));
  } else if (name == "session_save") {
    auto* db = args.db();
    auto label = args.text("winLabel");
    auto data = args.text("data");
    if (args.ok()) answer(call, st::session_save(*db, *label, *data));
  } else if (name == "session_delete") {
    auto* db = args.db();
    auto label = args.text("winLabel");
    if (args.ok()) answer(call, st::session_delete(*db, *label));
  } else if (name == "session_bootstrap") {
    auto* db = args.db();
    if (args.ok()) answer(call, st::session_bootstrap(*db));
  } else if (name == "bookmarks_all") {
    auto* db = args.db();
    if (args.ok()) answer(call, st::bookmarks_all(*db));
  } else if (name == "bookmark_put") {
    auto* db = args.db();
    auto id = args.text("id");
    // `parentId`, `url` and `favicon` may be absent or null; `id`, `idx` and `title` must be
    // given, even for an entry that has no address.
    auto parent = args.opt_text("parentId");
    auto idx = args.integer("idx");
    auto url = args.opt_text("url");
    auto title = args.text("title");
    auto favicon = args.opt_text("favicon");
    if (args.ok()) answer(call, st::bookmark_put(*db, *id, *parent, *idx, *url, *title, *favicon));
  } else if (name == "bookmark_delete") {
    auto* db = args.db();
    auto id = args.text("id");
    if (args.ok()) answer(call, st::bookmark_delete(*db, *id));
  } else if (name == "download_started") {
    auto* db = args.db();
    auto id = args.text("id");
    auto url = args.text("url");
    auto path = args.text("path");
    if (args.ok()) answer(call, st::download_started(*db, *id, *url, *path));
  } else if (name == "download_finished") {
    auto* db = args.db();
    auto id = args.text("id");
    auto path = args.opt_text("path");
    auto success = args.boolean("success");
    if (args.ok()) answer(call, st::download_finished(*db, *id, *path, *success));
  } else if (name == "downloads_list") {
    auto* db = args.db();
    auto limit = args.integer("limit");
    if (args.ok()) answer(call, st::downloads_list(*db, *limit));
  } else if (name == "downloads_clear") {
    auto* db = args.db();
    if (args.ok()) answer(call, st::downloads_clear(*db));
  } else if (name == "research_create_project") {
    auto* db = args.db();
    auto id = args.text("id");
    auto project_name = args.text("name");
    auto color = args.text("color");
    if (args.ok()) answer(call, rs::research_create_project(*db, *id, *project_name, *color));
  } else if (name == "research_rename_project") {
    auto* db = args.db();
    auto id = args.text("id");
    auto project_name = args.text("name");
    auto description = args.text("description");
    if (args.ok()) answer(call, rs::research_rename_project(*db, *id, *project_name, *description));
  } else if (name == "research_delete_project") {
    auto* db = args.db();
    auto id = args.text("id");
    if (args.ok()) answer(call, rs::research_delete_project(*db, *id));
  } else if (name == "research_capture") {
    auto* db = args.db();
    auto project = args.text("projectId");
    auto url = args.text("url");
    auto title = args.text("title");
    auto domain = args.text("domain");
    auto favicon = args.opt_text("favicon");
    if (args.ok()) answer(call, rs::research_capture(*db, *project, *url, *title, *domain, *favicon));
  } else if (name == "research_bump_dwell") {
    auto* db = args.db();
    auto project = args.text("projectId");
    auto url = args.text("url");
    auto dwell = args.integer("dwellMs");
    if (args.ok()) answer(call, rs::research_bump_dwell(*db, *project, *url, *dwell));
  } else if (name == "research_delete_page") {
    auto* db = args.db();
    auto id = args.integer("id");
    if (args.ok()) answer(call, rs::research_delete_page(*db, *id));
  } else if (name == "research_add_clipping") {
    auto* db = args.db();
    auto id = args.text("id");
    auto project = args.text("projectId");
    auto page_url = args.text("pageUrl");
    auto page_title = args.text("pageTitle");
    auto text = args.text("text");
    auto note = args.text("note");
    if (args.ok()) answer(call, rs::research_add_clipping(*db, *id, *project, *page_url, *page_title, *text, *note));
  } else if (name == "research_project_data") {
    auto* db = args.db();
    auto project = args.text("projectId");
    auto query = args.opt_text("query");
    if (args.ok()) answer(call, rs::research_project_data(*db, *project, *query));
  } else if (name == "research_export_markdown") {
    auto* db = args.db();
    auto project = args.text("projectId");
    if (args.ok()) answer(call, rs::research_export_markdown(*db, *project));
  } else {
    return false;
  }
  return true;
}

// The page-text index, rewind, highlight, memory, statistics and ask
// commands: true when `name` is one of them (then answered).
bool search_command(const platform::Invocation& call) {
  namespace st = storage;
  namespace ms = memory_search;
  const std::string& name = call.command;
  Args args(call);
  if (name == "index_page_text") {
    auto* db = args.db();
    auto url = args.text("url");
    auto title = args.text("title");
    auto body = args.text("body");
    if (args.ok()) {
      // A result without a value is answered as null, not as a rejection, so the page cannot tell
      // from this answer why there was none.
      auto changes = st::index_page_text(*db, *url, *title, *body);
      answer_value(call, changes ? ordered_json(*changes) : ordered_json());
    }
  } else if (name == "rewind_search") {
    auto* db = args.db();
    auto query = args.text("query");
    auto limit = args.integer("limit");
    if (args.ok()) answer(call, st::rewind_search(*db, *query, *limit));
  } else if (name == "rewind_delete" || name == "highlight_delete") {
    auto* db = args.db();
    // One branch serves both deletions, but the key differs: an address for rewind_delete, an id
    // for highlight_delete. The name is tested again below so that the key goes to the matching
    // storage call.
    auto key = args.text(name == "rewind_delete" ? "url" : "id");
    if (args.ok()) {
      if (name == "rewind_delete") st::rewind_delete(*db, *key);
      else st::highlight_delete(*db, *key);
      call.resolver.resolve("null");
    }
  } else if (name == "highlight_save") {
    auto* db = args.db();
    auto url = args.text("url");
    auto title = args.text("title");
    auto text = args.text("text");
    auto context = args.text("context");
    auto favicon = args.opt_text("favicon");
    if (args.ok()) answer(call, st::highlight_save(*db, *url, *title, *text, *context, *favicon));
  } else if (name == "highlight_list") {
    auto* db = args.db();
    auto query = args.opt_text("query");
    auto limit = args.integer("limit");
    if (args.ok()) answer(call, st::highlight_list(*db, *query, *limit));
  } else if (name == "memory_search") {
    auto* db = args.db();
    auto query = args.text("query");
    auto limit = args.integer("limit");
    // Absent weights or filters are passed on as empty optionals, and memory_search decides what
    // that means. A record that its reader refuses fails the call.
    auto weights = args.opt_record<ms::Weights>("weights", &ms::read_weights);
    auto filters = args.opt_record<ms::Filters>("filters", &ms::read_filters);
    if (args.ok()) answer(call, ms::memory_search(*db, *query, *limit, *weights, *filters));
  } else if (name == "history_stats") {
    auto* db = args.db();
    if (args.ok()) answer(call, st::history_stats(*db));
  } else if (name == "ask_reading") {
    auto* db = args.db();
    auto question = args.text("question");
    if (args.ok()) answer_value(call, ordered_json(st::ask_reading(*db, *question)));
  } else {
    return false;
  }
  return true;
}

// Runs `work` on the blocking pool and answers with its value; a task that
// ends abnormally answers `task_failed`.
template <typename Work>
void answer_blocking(const platform::Invocation& call, const char* task_failed, Work work) {
  // The work must return a value-or-error result. `task_failed` is kept as a bare pointer until
  // the task runs, so pass a string literal. The lambda is mutable so that `work` may change its
  // own captures.
  runtime::spawn_blocking([call, task_failed, work = std::move(work)]() mutable {
    try {
      auto result = work();
      if (result) {
        answer_value(call, ordered_json(*result));
      } else {
        call.resolver.reject(result.error());
      }
    } catch (...) {
      // Out of run_guarded's reach, so the catch has to be here. The exception's text is dropped
      // and the command's fixed text is sent instead, while an error that was returned keeps its
      // own.
      call.resolver.reject(task_failed);
    }
  });
}

// The content blocker, DNS-over-HTTPS and capsule commands: true when `name`
// is one of them (then answered, now or from the blocking pool).
bool shell_command(const platform::Invocation& call) {
  const std::string& name = call.command;
  Args args(call);
  if (name == "blocked_tracker_count") {
    // The counter is atomic, so it can be raised while it is read here; its decimal text is
    // already valid JSON.
    call.resolver.resolve(std::to_string(privacy::BLOCKED_COUNT.load()));
  } else if (name == "shields_state") {
    answer_value(call, ordered_json(shields::shields_state()));
  } else if (name == "shields_set_enabled") {
    auto on = args.boolean("on");
    if (args.ok()) {
      engine_shot::shields::set_enabled(*on);
      call.resolver.resolve("null");
    }
  } else if (name == "shields_refresh") {
    answer_blocking(call, "shields refresh task failed",
                    [] { return std::expected<std::vector<std::string>, std::string>(shields::shields_refresh()); });
  } else if (name == "set_doh_resolver") {
    auto url = args.text("url");
    if (args.ok()) {
      core_net::doh::set_provider(core_net::doh::DohProvider::from_url(*url));
      call.resolver.resolve("null");
    }
  } else if (name == "capsule_capture") {
    auto url = args.text("url");
    auto width = args.u32("width");
    check_width(args, width);
    if (args.ok())
      answer_blocking(call, "capsule capture task failed", [url = std::move(*url), width = *width] {
        // The chain path is looked up on the pool thread when the capture starts, not when the
        // call comes in.
        return capsule_cmds::capture_sealed(url, width, capsule_cmds::chain_path());
      });
  } else if (name == "capsule_save") {
    auto path = args.text("path");
    auto payload = args.text("capsuleB64");
    if (args.ok()) answer(call, capsule_cmds::capsule_save(*path, *payload));
  } else if (name == "capsule_replay_file") {
    auto path = args.text("path");
    if (args.ok())
      answer_blocking(call, "capsule replay task failed",
                      [path = std::move(*path)] { return capsule_cmds::replay_file(path); });
  } else {
    return false;
  }
  return true;
}

// ---- Tab webviews ---------------------------------------------------------------------

// One script result, sent once by the page's completion and read once by
// the waiting command; a result after the wait ended goes nowhere.
struct ResultChannel {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<std::string> text;
  void send(std::string value) {
    std::lock_guard guard(mutex);
    // The first value wins; a second completion must not replace a result that the reader may be
    // about to take.
    if (!text) text = std::move(value);
    ready.notify_all();
  }
  std::optional<std::string> receive(std::chrono::milliseconds limit) {
    std::unique_lock guard(mutex);
    // Returns at once if the value came before the wait began. When the time runs out `text` is
    // still empty, and that empty optional is the timeout signal for the caller.
    ready.wait_for(guard, limit, [this] { return text.has_value(); });
    return text;
  }
};

// Runs `script` in the tab and answers with its completion value, read on
// the blocking pool within `limit`.
void answer_script_result(const platform::Invocation& call, const std::string& tab_id, std::string script,
                          std::chrono::milliseconds limit, const char* timed_out) {
  // Owned jointly by the completion and the pool task, whichever ends last: a script that finishes
  // after the time limit still writes to a living channel.
  auto channel = std::make_shared<ResultChannel>();
  // Capturing by reference works because call_on_main hands back the lambda's result and so has
  // finished with it by then. Looking the tab up and starting the script in one main-thread step
  // keeps the tab from being closed in between.
  auto started = platform::call_on_main([&]() -> std::expected<void, std::string> {
    auto tab = tabs::find_tab(call.window, tab_id);
    if (!tab) return std::unexpected("no webview " + tab_id);
    return platform::evaluate_script(*tab, script, [channel](std::string json) { channel->send(std::move(json)); });
  });
  if (!started) {
    call.resolver.reject(started.error());
    return;
  }
  // Only the waiting goes to the pool, so the main thread stays free while the page computes.
  // `timed_out` is held as a pointer and must be a literal.
  runtime::spawn_blocking([call, channel, limit, timed_out] {
    auto text = channel->receive(limit);
    if (!text) {
      call.resolver.reject(timed_out);
      return;
    }
    // Parsing into json sorts the keys and the second parse into ordered_json keeps that order:
    // {"b":1,"a":2} is answered as {"a":2,"b":1}. A result that is not JSON lands in the catch,
    // and the parser's message becomes the rejection.
    try {
      // The value is held with its object keys sorted by name, whatever order
      // the script made them in.
      answer_value(call, ordered_json::parse(nlohmann::json::parse(*text).dump()));
    } catch (const std::exception& e) {
      call.resolver.reject(e.what());
    }
  });
}

// Hands one script to the tab without waiting for it.
std::expected<void, std::string> run_in_tab(const std::string& window, const std::string& tab_id,
                                            const std::string& script) {
  // Success means the script was handed over, not that it ran to its end; errors inside the page
  // are not seen here.
  return platform::call_on_main([&]() -> std::expected<void, std::string> {
    auto tab = tabs::find_tab(window, tab_id);
    if (!tab) return std::unexpected("no webview " + tab_id);
    return platform::evaluate_script(*tab, script);
  });
}

// Looks the tab up and applies `op` to it, on the main thread.
template <typename Op>
std::expected<void, std::string> with_tab(const std::string& window, const std::string& tab_id, Op op) {
  // `op` runs inside the same main-thread step as the lookup, so the label it gets still belongs
  // to a tab. It must not wait for other main-thread work, which could not run until it returns.
  return platform::call_on_main([&]() -> std::expected<void, std::string> {
    auto tab = tabs::find_tab(window, tab_id);
    if (!tab) return std::unexpected("no webview " + tab_id);
    return op(*tab);
  });
}

// The calling window's webviews one at a time, each probed for its content
// process within 0.5 s; processes that answer 0, late or not at all are left out.
std::vector<memory::TabProcStat> tab_memory(const std::string& window) {
  // Labels are gathered in one main-thread step and probed later, so a tab may be gone by the time
  // its turn comes. The window's UI webview is put first and reported under its own label in
  // `tab_id`.
  auto labels = platform::call_on_main([&] {
    std::vector<std::string> all{windows::ui_webview_label(window)};
    for (auto& tab : platform::tab_webviews(window)) all.push_back(tab);
    return all;
  });
  std::vector<memory::TabProcStat> out;
  for (const auto& label : labels) {
    // Shared because the posted lambda may run after the wait below has given up; it then still
    // sets a living promise that nobody reads.
    auto probe = std::make_shared<std::promise<std::uint32_t>>();
    auto answer = probe->get_future();
    platform::post_to_main([probe, label] { probe->set_value(platform::content_process_id(label)); });
    // The limit counts for each webview: ten that do not answer hold this up for 10 x 0.5 s = 5 s,
    // so the function belongs on the blocking pool.
    if (answer.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready) continue;
    const std::uint32_t pid = answer.get();
    if (pid == 0) continue;
    // The process may have ended since it gave its id; without a sample the webview is left out.
    // Webviews that share a process are each listed with its full memory, so rows with the same
    // pid must not be summed. 157286400 resident bytes are listed as 150.
    if (auto sample = memory::read_process(pid)) out.push_back({label, pid, memory::mib(sample->rss_bytes)});
  }
  return out;
}

// Shortest decimal form of a number ("0", "-1.5", "inf", "NaN").
std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The shortest form of a double needs at most 24 characters, as in -1.7976931348623157e+308, so
  // 64 bytes suffice and the error code is not looked at.
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

ipc_json::Result<privacy::PrivacyConfig> read_privacy(const Json& value) { return privacy::read_privacy_config(value); }
// Accepts whatever value is there. Read through required(), a `snapshot` of null passes and only a
// missing key fails.
ipc_json::Result<Json> read_any(const Json& value) { return value; }

// The tab and memory commands: true when `name` is one of them.
bool tab_command(const platform::Invocation& call, const DispatchOptions& options) {
  // The list is the gate: a name in it counts as answered, because the function ends in return
  // true. A name added here without a branch below would leave its caller waiting for ever.
  static constexpr std::string_view NAMES[] = {
      "create_tab",       "close_tab",        "navigate_tab",   "reload_tab",        "stop_tab",
      "focus_tab",        "get_tab_url",      "set_tab_zoom",   "set_tab_muted",     "tab_go_back",
      "tab_go_forward",   "eval_in_tab",      "eval_in_tab_with_result", "capture_tab_state",
      "restore_tab_state", "update_tab_privacy", "memory_stats", "tab_memory"};
  const std::string& name = call.command;
  if (std::find(std::begin(NAMES), std::end(NAMES), name) == std::end(NAMES)) return false;
  // Needs neither arguments nor a window, so it comes before both checks. The two samples are
  // taken 200 ms apart, and this task is held for at least that long.
  if (name == "memory_stats") {
    answer_value(call, ordered_json(memory::memory_stats()));
    return true;
  }
  Args args(call);
  if (name == "create_tab") {
    tabs::CreateTab tab;
    auto id = args.text("tabId");
    auto url = args.text("url");
    auto rect = args.record<tabs::WebviewRect>("rect", &tabs::read_webview_rect);
    auto visible = args.boolean("visible");
    auto incognito = args.boolean("incognito");
    auto privacy = args.record<privacy::PrivacyConfig>("privacy", &read_privacy);
    // Arguments are checked before the window, here and in the branches below, so a call that is
    // wrong in both ways hears about the argument.
    if (!args.ok()) return true;
    tab = {*id, *url, *rect, *visible, *incognito, *privacy};
    // The comma rejects first and then makes the whole expression true, meaning handled. Tab work
    // stops here when the options say there are no windows, before call_on_main is reached.
    if (!options.windows) return call.resolver.reject("no application window"), true;
    // call_on_main returns only after tabs::create_tab has finished, so the references to `call`
    // and `tab` hold, and the page is answered once the webview exists or has failed.
    answer(call, platform::call_on_main([&] { return tabs::create_tab(call.window, tab); }));
    return true;
  }
  if (name == "tab_memory") {
    if (!options.windows) return call.resolver.reject("no application window"), true;
    answer_blocking(call, "tab memory task failed", [window = call.window] {
      return std::expected<std::vector<memory::TabProcStat>, std::string>(tab_memory(window));
    });
    return true;
  }
  if (name == "navigate_tab") {
    auto id = args.text("tabId");
    auto url = args.text("url");
    if (!args.ok()) return true;
    // Parsed before the window check, so a bad address gives the "invalid url" error even with no
    // window. The webview is given the parser's serialisation, not the text the page sent.
    auto parsed = tabs::parse_url(*url);
    if (!parsed) return call.resolver.reject(parsed.error()), true;
    if (!options.windows) return call.resolver.reject("no application window"), true;
    answer(call, with_tab(call.window, *id, [&](const std::string& tab) { return platform::load_uri(tab, *parsed); }));
    return true;
  }
  // The names left at this point all take `tabId` as their first key. It is read here but judged
  // only by a later ok(), after the branch has read its own keys.
  auto id = args.text("tabId");
  if (name == "set_tab_zoom") {
    auto factor = args.f64("factor");
    // Zero, negative, infinite and NaN factors are refused: 0 gives "invalid zoom factor 0" and
    // -1.5 gives "invalid zoom factor -1.5". If the key itself failed, `factor` is empty and that
    // error stands.
    if (factor && !(std::isfinite(*factor) && *factor > 0)) args.refuse("invalid zoom factor " + number_text(*factor));
    if (!args.ok()) return true;
    if (!options.windows) return call.resolver.reject("no application window"), true;
    answer(call, with_tab(call.window, *id,
                          [&](const std::string& tab) { return platform::set_webview_zoom(tab, *factor); }));
    return true;
  }
  if (name == "set_tab_muted") {
    auto muted = args.boolean("muted");
    if (!args.ok()) return true;
    if (!options.windows) return call.resolver.reject("no application window"), true;
    answer(call, run_in_tab(call.window, *id, tabs::mute_script(*muted)));
    return true;
  }
  if (name == "eval_in_tab" || name == "eval_in_tab_with_result") {
    auto js = args.text("js");
    if (!args.ok()) return true;
    if (!options.windows) return call.resolver.reject("no application window"), true;
    if (name == "eval_in_tab") {
      answer(call, run_in_tab(call.window, *id, *js));
    } else {
      // The pool task waits up to 3 s for the value, twice as long as capture_tab_state below
      // allows; eval_in_tab waits for no value at all.
      answer_script_result(call, *id, *js, std::chrono::milliseconds(3000), "timed out evaluating in tab");
    }
    return true;
  }
  if (name == "restore_tab_state") {
    auto snapshot = args.record<Json>("snapshot", &read_any);
    if (!args.ok()) return true;
    if (!options.windows) return call.resolver.reject("no application window"), true;
    std::string text;
    // Caught here so that the page gets the serialiser's own message; left to run_guarded it would
    // arrive framed as "command restore_tab_state failed: ...".
    try {
      text = ipc_json::dump(*snapshot);
    } catch (const std::exception& e) {
      return call.resolver.reject(e.what()), true;
    }
    answer(call, run_in_tab(call.window, *id, tabs::restore_state_script(text)));
    return true;
  }
  if (name == "update_tab_privacy") {
    auto privacy = args.record<privacy::PrivacyConfig>("privacy", &read_privacy);
    if (!args.ok()) return true;
    if (!options.windows) return call.resolver.reject("no application window"), true;
    std::string script;
    try {
      script = privacy::update_script(*privacy);
    } catch (const std::exception& e) {
      return call.resolver.reject(e.what()), true;
    }
    answer(call, run_in_tab(call.window, *id, script));
    return true;
  }
  // The rest take only `tabId`, so the two checks are made once for all of them and the branches
  // may use `*id` directly.
  if (!args.ok()) return true;
  if (!options.windows) return call.resolver.reject("no application window"), true;
  if (name == "close_tab") {
    answer(call, platform::call_on_main([&]() -> std::expected<void, std::string> {
      auto tab = tabs::find_tab(call.window, *id);
      // A tab that is already gone counts as closed; the other commands that look a tab up reject
      // the call with "no webview".
      if (!tab) return {};
      return platform::close_tab_webview(*tab);
    }));
  } else if (name == "get_tab_url") {
    auto url = platform::call_on_main([&]() -> std::expected<std::string, std::string> {
      auto tab = tabs::find_tab(call.window, *id);
      if (!tab) return std::unexpected("no webview " + *id);
      auto uri = platform::webview_uri(*tab);
      if (!uri) return uri;
      auto parsed = core_url::Url::parse(*uri);
      // Answers the address in the URL parser's serialised form; one that does not parse is
      // answered as the webview reported it.
      return parsed ? parsed->href() : *uri;
    });
    if (url) {
      answer_value(call, ordered_json(*url));
    } else {
      call.resolver.reject(url.error());
    }
  } else if (name == "capture_tab_state") {
    answer_script_result(call, *id, tabs::capture_state_script(), std::chrono::milliseconds(1500),
                         "timed out capturing tab state");
  } else if (name == "reload_tab") {
    answer(call, with_tab(call.window, *id, [](const std::string& tab) { return platform::reload_webview(tab); }));
  } else if (name == "focus_tab") {
    answer(call, with_tab(call.window, *id, [](const std::string& tab) { return platform::focus_webview(tab); }));
  } else if (name == "stop_tab") {
    // Stopping, like going back and forward, is done by a fixed script through the page's own
    // window and history objects. A history with nothing to go to is therefore no error: the page
    // stays where it is.
    answer(call, run_in_tab(call.window, *id, "window.stop()"));
  } else if (name == "tab_go_forward") {
    answer(call, run_in_tab(call.window, *id, "history.forward()"));
  } else if (name == "tab_go_back") {
    answer(call, run_in_tab(call.window, *id, "history.back()"));
  }
  return true;
}

ipc_json::Result<std::vector<std::string>> read_texts(const Json& value) {
  return ipc_json::read_list<std::string>(value, &ipc_json::read_text);
}

// The feed, usage-report and update-check commands: true when `name` is one
// of them (then answered from the blocking pool, where their requests wait).
bool network_command(const platform::Invocation& call) {
  const std::string& name = call.command;
  Args args(call);
  if (name == "fetch_feed") {
    auto url = args.text("url");
    if (args.ok())
      answer_blocking(call, "fetch feed task failed", [url = std::move(*url)] {
        return std::expected<news::FeedResult, std::string>(news::fetch_feed(url));
      });
  } else if (name == "fetch_feeds") {
    auto urls = args.record<std::vector<std::string>>("urls", &read_texts);
    if (args.ok())
      answer_blocking(call, "fetch feeds task failed", [urls = std::move(*urls)] {
        return std::expected<std::vector<news::FeedItem>, std::string>(news::fetch_feeds(urls));
      });
  } else if (name == "report_browser_stats") {
    auto payload = args.record<Json>("payload", &read_any);
    if (args.ok())
      answer_blocking(call, "report task failed", [payload = std::move(*payload)]() -> std::expected<Json, std::string> {
        auto sent = news::report_browser_stats(payload);
        if (!sent) return std::unexpected(sent.error());
        // A successful report has no value of its own, while answer_blocking encodes one, so JSON
        // null is supplied.
        return Json(nullptr);
      });
  } else if (name == "check_browser_update") {
    if (args.ok()) answer_blocking(call, "update check task failed", [] { return updates::check_browser_update(); });
  } else {
    return false;
  }
  return true;
}

ipc_json::Result<std::vector<tabs::WebviewLayout>> read_layouts(const Json& value) {
  return ipc_json::read_list<tabs::WebviewLayout>(value, &tabs::read_webview_layout);
}

// ---- Bodies --------------------------------------------------------------------------

// One command's body: decodes its arguments from the call and answers it.
// Returns false when the command has no body yet.
bool run_body(const platform::Invocation& call, const DispatchOptions& options) {
  // Single commands are matched first, then the families in turn. The families sit in a condition:
  // the || stops at the first that returns true, which has by then taken the call, so the branch
  // under it is empty. Their order does not matter as long as no name is claimed by two.
  const std::string& name = call.command;
  if (name == "history_update_meta") {
    Args args(call);
    auto* db = args.db();
    auto url = args.text("url");
    auto title = args.opt_text("title");
    auto favicon = args.opt_text("favicon");
    if (args.ok()) answer(call, storage::history_update_meta(*db, *url, *title, *favicon));
  } else if (name == "session_claim_orphan") {
    Args args(call);
    auto* db = args.db();
    auto label = args.text("winLabel");
    if (args.ok()) answer(call, storage::session_claim_orphan(*db, *label));
  } else if (name == "research_list_projects") {
    Args args(call);
    auto* db = args.db();
    if (args.ok()) answer(call, research::research_list_projects(*db));
  } else if (name == "research_delete_clipping") {
    Args args(call);
    auto* db = args.db();
    auto id = args.text("id");
    if (args.ok()) answer(call, research::research_delete_clipping(*db, *id));
  } else if (name == "engine_render") {
    Args args(call);
    auto html = args.text("html");
    auto css = args.text("css");
    auto width = args.f32("width");
    // Renders on the thread that runs this body, the serial one for this command, so the
    // synchronous commands behind it wait until it is done.
    if (args.ok()) call.resolver.resolve(engine_bridge::to_json_text(engine_bridge::engine_render(*html, *css, *width)));
  } else if (name == "engine_eval_js") {
    Args args(call);
    auto source = args.text("source");
    if (args.ok()) answer_value(call, ordered_json(engine_bridge::engine_eval_js(*source)));
  } else if (page_command(call) || storage_command(call) || shell_command(call) || tab_command(call, options) ||
             network_command(call) ||
             search_command(call)) {
  } else if (name == "layout_webviews") {
    Args args(call);
    auto layouts = args.record<std::vector<tabs::WebviewLayout>>("layouts", &read_layouts);
    if (!args.ok()) return true;
    if (!options.windows) {
      call.resolver.reject("no application window");
    } else {
      answer(call, platform::call_on_main([&] { return tabs::layout_webviews(call.window, *layouts); }));
    }
  } else if (name == "create_browser_window" || name == "move_tab_webview" || name == "hide_to_tray" ||
             name == "show_from_tray" || name == "escape_capture" || name == "set_accent_icon") {
    // The frame's own commands: on the main thread, which owns the windows.
    if (!options.windows) {
      call.resolver.reject("no application window");
    } else {
      platform::call_on_main([&call] {
        // A name listed in the condition above that frame_command does not take is still answered,
        // so the page is not left waiting.
        if (!frame_command(call)) call.resolver.reject("Command " + call.command + " not found");
      });
    }
  } else {
    return false;
  }
  return true;
}

// The last catch for whatever a body throws on its own thread, the payload parser included. It
// keeps an exception from ending the dispatcher thread and gives the caller an answer. Work that a
// body hands to another thread is beyond it and needs its own catch.
void run_guarded(const platform::Invocation& call, const DispatchOptions& options) {
  try {
    run_body(call, options);
  } catch (const std::exception& e) {
    call.resolver.reject("command " + call.command + " failed: " + e.what());
  } catch (...) {
    call.resolver.reject("command " + call.command + " failed");
  }
}

// Must name the same commands as run_body matches. A command missing here is treated by dispatch
// as not handled, even though its body exists; one listed here without a body would be accepted
// and then stay unanswered.
bool has_body(std::string_view name) {
  static constexpr std::string_view BUILT[] = {
      "history_update_meta", "session_claim_orphan", "research_list_projects", "research_delete_clipping",
      "engine_eval_js",      "create_browser_window", "move_tab_webview",     "hide_to_tray",
      "show_from_tray",      "escape_capture",        "set_accent_icon",
      "engine_session_load", "engine_session_load_url", "engine_session_click", "engine_session_hover",
      "engine_session_select", "engine_session_input", "engine_session_key", "engine_session_scroll",
      "engine_session_resize", "engine_session_tick", "engine_session_pump",
      "engine_session_console_eval", "engine_session_inspect", "engine_session_devtools",
      "engine_session_devtools_record", "engine_session_debugger_control", "engine_session_debugger_state",
      "engine_session_debugger_sources", "engine_session_debugger_step", "engine_session_debugger_step_to",
      "engine_session_debugger_step_back", "engine_session_debugger_step_state", "engine_session_debugger_timeline",
      "engine_paint", "engine_paint_url", "engine_render",
      "db_key_is_fallback", "history_add", "history_recent", "history_search", "history_top",
      "history_delete_visit", "history_delete_url", "history_mark_typed", "history_clear", "setting_get",
      "setting_set", "session_save", "session_delete", "session_bootstrap",
      "bookmarks_all", "bookmark_put", "bookmark_delete", "download_started", "download_finished",
      "downloads_list", "downloads_clear",
      "research_create_project", "research_rename_project", "research_delete_project", "research_capture",
      "research_bump_dwell", "research_delete_page", "research_add_clipping", "research_project_data",
      "research_export_markdown",
      "blocked_tracker_count", "shields_state", "shields_set_enabled", "shields_refresh", "set_doh_resolver",
      "capsule_capture", "capsule_save", "capsule_replay_file", "layout_webviews",
      "create_tab", "close_tab", "navigate_tab", "reload_tab", "stop_tab", "focus_tab", "get_tab_url",
      "set_tab_zoom", "set_tab_muted", "tab_go_back", "tab_go_forward", "eval_in_tab", "eval_in_tab_with_result",
      "capture_tab_state", "restore_tab_state", "update_tab_privacy", "memory_stats", "tab_memory",
      "fetch_feed", "fetch_feeds", "report_browser_stats", "check_browser_update",
      "index_page_text", "rewind_search", "rewind_delete", "highlight_save", "highlight_list", "highlight_delete",
      "memory_search", "history_stats", "ask_reading",
  };
  return std::find(std::begin(BUILT), std::end(BUILT), name) != std::end(BUILT);
}

}  // namespace

// Views the constant array itself, so the span stays valid for the life of the process and its
// positions match what find_command returns.
std::span<const Command> command_table() { return COMMANDS; }

// Answers the row's index in the table. The length test is a cheap first filter and also a rule
// for new names: a command of 25, 26 or more than 34 bytes would not be found until the test is
// widened.
std::optional<std::size_t> find_command(std::string_view name) {
  // Known names are 8 to 34 bytes long, none 25 or 26.
  if (name.size() < 8 || name.size() > 34 || name.size() == 25 || name.size() == 26) return std::nullopt;
  const auto* end = std::end(COMMANDS);
  // Binary search, so it is right only while the table stays sorted byte by byte:
  // "downloads_clear" comes after "download_started" because "_" sorts before "s".
  const auto* it = std::lower_bound(std::begin(COMMANDS), end, name,
                                    [](const Command& row, std::string_view n) { return row.name < n; });
  // The search yields the first name not below the one asked for, which may be a neighbour:
  // "open_tab" lands on "reload_tab". A name past the last row gives `end`, so that is tested
  // before the row is read.
  if (it == end || it->name != name) return std::nullopt;
  return static_cast<std::size_t>(it - std::begin(COMMANDS));
}

// Two things must hold together: the webview's label and the address of the page in it. For window
// "main" the labels "chrome" and "chrome-main" fit, while "chrome-other" does not.
bool caller_allowed(const platform::Invocation& call) {
  const bool ui_webview = call.webview == "chrome" || call.webview == "chrome-" + call.window;
  const std::string origin(platform::ASSET_ORIGIN);
  // The character after the origin has to be "/", so a longer host that merely begins with the
  // same text does not match. The size test comes first and keeps the index inside the string; the
  // origin alone, without a path, is accepted below.
  const bool asset_page = call.page_url.size() > origin.size() && call.page_url.starts_with(origin) &&
                          call.page_url[origin.size()] == '/';
  return ui_webview && (asset_page || call.page_url == origin);
}

void start_engine(const startup::EngineStart& start) {
  // The order matters: the session is spawned first, its callables are taken while `engine` still
  // owns it, and only then does ownership pass to manage_engine.
  auto engine = engine_bridge::spawn_engine_session(start.script_storage);
  if (start.cdp_port) {
    // The DevTools server's start task; start-up neither waits for it nor hears of its failure.
    runtime::spawn([port = *start.cdp_port, callables = cdp_ws::engine_callables(*engine)] {
      (void)cdp_ws::start(port, callables);
    });
  }
  manage_engine(std::move(engine));
  gpu_view::init();  // after the engine session thread has started
}

// Returns false when the command is unknown or has no body; the call is then unanswered and still
// the caller's to deal with. True means that it has been rejected or queued, not that it has
// finished. The work copies `call` and `options`, since it may run after this function has
// returned.
bool dispatch(const platform::Invocation& call, const DispatchOptions& options) {
  auto row = find_command(call.command);
  if (!row || !has_body(call.command)) return false;
  // Checked after the lookup, so a page that may not call gets a rejection for known commands and
  // plain false for unknown ones.
  if (!caller_allowed(call)) {
    call.resolver.reject("command " + call.command + " not allowed here");
    return true;
  }
  // Sync commands run strictly in the order posted, so a setting_get posted after a setting_set
  // runs after it. Async ones start independently and may finish in any order.
  if (COMMANDS[*row].kind == Kind::sync) {
    dispatcher_thread().post([call, options] { run_guarded(call, options); });
  } else {
    runtime::spawn([call, options] { run_guarded(call, options); });
  }
  return true;
}

}  // namespace browser_lib::lib
