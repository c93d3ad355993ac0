/*
 * Carries named calls from the web interface to native code and answers them through the call's
 * resolver. dispatch finds the name in a sorted table, checks the calling page, and runs the body
 * on a single dispatcher thread or on the worker pool, depending on the command's kind. Bodies
 * decode JSON arguments through Args, which keeps the first failure. Engine session commands are
 * sent to the engine and their replies awaited on separate threads; they are rejected while no
 * engine is managed, which start_engine takes care of.
 */
#include "browser_lib/lib.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "browser_lib/cdp_ws.h"
#include "browser_lib/engine_bridge.h"
#include "core_js/interp/debugger.h"
#include "browser_lib/frame_commands.h"
#include "browser_lib/managed_state.h"
#include "browser_lib/platform/assets.h"
#include "browser_lib/platform/main_thread.h"
#include "browser_lib/research.h"
#include "browser_lib/runtime.h"
#include "browser_lib/storage.h"

namespace browser_lib::lib {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// dispatch reads the kind: S commands run one after another on the dispatcher thread, A commands
// on the worker pool, where they may overlap and finish in any order.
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
// Adding or removing a row stops the build until this count follows. A new row also needs a name
// length that find_command lets through.
static_assert(std::size(COMMANDS) == 107);

// ---- Argument decoding ---------------------------------------------------------------

std::string found_text(const json& value) {
  // Words a JSON value for an error message, with its content where it is short to show: 7 gives
  // "integer `7`", while an array gives just "sequence".
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      // The replace handler keeps dump from throwing on invalid UTF-8, so building an error
      // message cannot fail for that reason.
      return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
      return "sequence";
    case json::value_t::binary:
      return "byte array";
    default:
      return "map";
  }
}

// The arguments of one call, decoded in declaration order; only the first
// failure is kept, and after it nothing more is decoded.
class Args {
 public:
  // Parsing runs with exceptions off: malformed text leaves a discarded value, which find() treats
  // as having no keys. call_ is a reference, so an Args must not outlive the call it was built
  // from.
  explicit Args(const platform::Invocation& call)
      : call_(call), payload_(json::parse(call.args_json, nullptr, false)) {}

  std::optional<std::string> text(const char* key) { return required(key, &Args::as_text); }
  // The outer optional is empty when decoding failed, the inner one when the key is absent or
  // null. After ok() has returned true the outer one holds a value, which is why bodies
  // dereference it without a test.
  std::optional<std::optional<std::string>> opt_text(const char* key) { return optional(key, &Args::as_text); }
  std::optional<bool> boolean(const char* key) { return required(key, &Args::as_bool); }
  std::optional<std::int64_t> integer(const char* key) { return required(key, &Args::as_i64); }
  std::optional<std::uint32_t> u32(const char* key) { return required(key, &Args::as_u32); }
  std::optional<float> f32(const char* key) { return required(key, &Args::as_f32); }
  std::optional<double> f64(const char* key) { return required(key, &Args::as_f64); }

  storage::Storage* db() {
    // After an earlier failure nothing is looked up, so that failure stays the one reported. The
    // null returned here is never dereferenced as long as the body asks ok() first.
    if (failed()) return nullptr;
    storage::Storage* db = managed_storage();
    if (!db)
      error_ = "state not managed for field `db` on command `" + call_.command +
               "`. You must call `.manage()` before using this command";
    return db;
  }

  engine_bridge::EngineSession* state() {
    // Same rule as db(): null goes together with a recorded error, so ok() guards the later
    // dereference.
    if (failed()) return nullptr;
    auto* engine = managed_engine();
    if (!engine)
      error_ = "state not managed for field `state` on command `" + call_.command +
               "`. You must call `.manage()` before using this command";
    return engine;
  }
  std::optional<std::optional<std::uint32_t>> opt_u32(const char* key) { return optional(key, &Args::as_u32); }
  std::optional<std::optional<float>> opt_f32(const char* key) { return optional(key, &Args::as_f32); }
  std::optional<std::optional<bool>> opt_bool(const char* key) { return optional(key, &Args::as_bool); }
  // A failure of the command's own (a refused size): nothing more is decoded.
  void refuse(std::string text) {
    // Keeps an earlier decoding error, so a size check can follow a failed read without hiding its
    // cause.
    if (!failed()) error_ = std::move(text);
  }

  // An empty error_ is the only mark of success, so a failure recorded with empty text would pass
  // as no failure.
  bool failed() const { return !error_.empty(); }
  // True when everything decoded; otherwise answers the call with the failure.
  bool ok() const {
    if (!failed()) return true;
    // Rejects on each call made after a failure, so a body should ask ok() once and then leave the
    // call alone.
    call_.resolver.reject(error_);
    return false;
  }

 private:
  // Points at one of the as_ readers below, so that required and optional share key lookup and
  // failure handling across all types.
  template <typename T>
  using Reader = std::optional<T> (Args::*)(const char* key, const json& value);

  const json* find(const char* key) const {
    // Arguments that are not an object, or did not parse, behave as if every key were absent:
    // optional ones pass and the first required one fails.
    if (!payload_.is_object()) return nullptr;
    auto it = payload_.find(key);
    return it == payload_.end() ? nullptr : &*it;
  }
  template <typename T>
  std::optional<T> required(const char* key, Reader<T> read) {
    if (failed()) return std::nullopt;
    const json* value = find(key);
    if (!value) {
      fail(key, "command " + call_.command + " missing required key " + key);
      return std::nullopt;
    }
    return (this->*read)(key, *value);
  }
  template <typename T>
  std::optional<std::optional<T>> optional(const char* key, Reader<T> read) {
    if (failed()) return std::nullopt;
    const json* value = find(key);
    // Absent and null both count as success without a value. A value of the wrong type still fails
    // below, so optional does not mean unchecked.
    if (!value || value->is_null()) return std::optional<T>();
    auto decoded = (this->*read)(key, *value);
    if (!decoded) return std::nullopt;
    return std::optional<T>(std::move(*decoded));
  }

  std::optional<std::string> as_text(const char* key, const json& v) {
    if (v.is_string()) return v.get<std::string>();
    return mismatch(key, v, "a string"), std::nullopt;
  }
  std::optional<bool> as_bool(const char* key, const json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return mismatch(key, v, "a boolean"), std::nullopt;
  }
  std::optional<std::int64_t> as_i64(const char* key, const json& v) {
    // The parser stores non-negative integers as unsigned, and is_number_integer() is true for
    // those too, so this test has to come first. 9223372036854775808 is one past the largest int64
    // and is reported as out of range; negative numbers reach the signed branch.
    if (v.is_number_unsigned()) {
      if (v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
      return out_of_range(key, v, "i64"), std::nullopt;
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return mismatch(key, v, "i64"), std::nullopt;
  }
  std::optional<std::uint32_t> as_u32(const char* key, const json& v) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
      return static_cast<std::uint32_t>(v.get<std::uint64_t>());
    // Whole numbers that do not fit end here: -1 and 4294967296 are invalid values, while 1.5 or
    // "3" is an invalid type.
    if (v.is_number_integer()) return out_of_range(key, v, "u32"), std::nullopt;
    return mismatch(key, v, "u32"), std::nullopt;
  }
  std::optional<float> as_f32(const char* key, const json& v) {
    // Whole numbers are accepted as well, and large ones are rounded to the nearest float:
    // 16777217 becomes 16777216.
    if (v.is_number()) return static_cast<float>(v.get<double>());
    return mismatch(key, v, "f32"), std::nullopt;
  }
  std::optional<double> as_f64(const char* key, const json& v) {
    if (v.is_number()) return v.get<double>();
    return mismatch(key, v, "f64"), std::nullopt;
  }

  void mismatch(const char* key, const json& v, const char* expected) {
    fail(key, "invalid type: " + found_text(v) + ", expected " + expected);
  }
  void out_of_range(const char* key, const json& v, const char* expected) {
    fail(key, "invalid value: " + found_text(v) + ", expected " + expected);
  }
  void fail(const char* key, const std::string& why) {
    // Keeps the first failure, as refuse() does.
    if (failed()) return;
    error_ = std::string("invalid args `") + key + "` for command `" + call_.command + "`: " + why;
  }

  const platform::Invocation& call_;
  json payload_;
  std::string error_;
};

// ---- Answers -------------------------------------------------------------------------

void answer_value(const platform::Invocation& call, const ordered_json& value) {
  // ordered_json keeps keys in the order they were added, and invalid UTF-8 is replaced where dump
  // would otherwise throw after the command had already done its work.
  call.resolver.resolve(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

template <typename T>
void answer(const platform::Invocation& call, const storage::Result<T>& result) {
  if (!result) {
    call.resolver.reject(result.error());
    return;
  }
  // A void result and an empty optional string both answer null, the latter because a default
  // ordered_json is null. Other types are converted by their own to_json.
  if constexpr (std::is_void_v<T>) {
    call.resolver.resolve("null");
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    answer_value(call, *result ? ordered_json(**result) : ordered_json());
  } else {
    answer_value(call, ordered_json(*result));
  }
}

// ---- The dispatcher thread -------------------------------------------------------------

// Synchronous commands run here one at a time, never on the main thread.
class SerialThread {
 public:
  // One lock covers the started_ test and the push, so two first callers cannot start two loops.
  // The new thread may run at once, but it waits for this mutex and then finds the work queued.
  void post(std::function<void()> work) {
    std::lock_guard guard(mutex_);
    if (!started_) {
      std::thread([this] { loop(); }).detach();
      // Set after the thread exists: if creating it throws, the next post tries again.
      started_ = true;
    }
    queue_.push_back(std::move(work));
    ready_.notify_one();
  }

 private:
  // Never returns, so the object must live as long as the process; dispatcher_thread sees to that.
  void loop() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock guard(mutex_);
        // The predicate is tested before sleeping, so work queued before the wait began is not
        // missed, and a spurious wake-up goes back to sleep.
        ready_.wait(guard, [this] { return !queue_.empty(); });
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs with the lock released, so callers can go on posting during a long command. An
      // exception leaving this thread would end the process, which is why dispatch wraps the work
      // in run_guarded.
      work();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool started_ = false;
};

SerialThread& dispatcher_thread() {
  // Never deleted, since the detached loop would otherwise go on using a destroyed mutex and queue
  // at exit.
  static auto* thread = new SerialThread();  // lives as long as the process
  return *thread;
}

// ---- Engine round trips -----------------------------------------------------------

// Frames are bounded: the widest viewport and the whole-page height limit.
constexpr std::uint32_t MAX_WIDTH = 16384;
constexpr std::uint32_t MAX_BAND_HEIGHT = 20000;

// Looks only at a width that was decoded; a missing one has already been recorded as a failure.
// 16384 passes and 16385 is refused.
void check_width(Args& args, const std::optional<std::uint32_t>& width) {
  if (width && *width > MAX_WIDTH) args.refuse("width too large (at most 16384)");
}
void check_band(Args& args, const std::optional<std::optional<std::uint32_t>>& height) {
  // The outer optional says whether decoding worked, the inner one whether the caller gave a
  // height. Both must hold before there is a number to compare.
  if (height && *height && **height > MAX_BAND_HEIGHT) args.refuse("band height too large (at most 20000)");
}

// These overloads let round_trip turn any of its reply types into JSON text; a new reply type
// needs one here.
std::string reply_text(const engine_bridge::PaintResult& r) { return engine_bridge::to_json_text(r); }
std::string reply_text(const engine_bridge::SelectResult& r) { return engine_bridge::to_json_text(r); }
std::string reply_text(const std::string& r) {
  // Text is sent as a quoted and escaped JSON string. Text that is itself JSON therefore arrives
  // as a string and not as an object.
  return json(r).dump(-1, ' ', false, json::error_handler_t::replace);
}
std::string reply_text(const engine_bridge::Done&) { return "null"; }

// Sends one engine command built around a fresh reply channel, then waits for
// the reply on a thread of its own (a parked engine thread must not pin a
// pooled thread) and answers.
template <typename T, typename Build>
void round_trip(const platform::Invocation& call, engine_bridge::EngineSession& engine, Build build) {
  engine_bridge::ReplyTx<T> tx;
  // Taken before tx moves into the command, as the moved-from sender can no longer give out its
  // future. The shared pointer lets the waiting thread own it after this function has returned.
  auto rx = std::make_shared<std::future<engine_bridge::Reply<T>>>(tx.get_future());
  // A command that cannot be sent is answered at once, and no waiting thread is started.
  if (auto sent = engine.send(build(std::move(tx))); !sent) {
    call.resolver.reject(sent.error());
    return;
  }
  // The call is captured by copy, because the caller's one may be gone by the time the reply
  // comes.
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
  // The branches follow one pattern: decode in order, check sizes, then let ok() either reject the
  // call or allow the optionals to be dereferenced. The build lambdas capture locals by reference,
  // which holds because round_trip runs them before it returns. A rejected call still returns
  // true, since it has been answered.
  const std::string& name = call.command;
  Args args(call);
  if (name == "engine_session_load") {
    auto* state = args.state();
    auto html = args.text("html");
    auto css = args.text("css");
    auto width = args.u32("width");
    check_width(args, width);
    if (args.ok())
      round_trip<PR>(call, *state, [&](eb::ReplyTx<PR> tx) {
        return eb::EngineCmd(c::Load{std::move(*html), std::move(*css), *width, std::move(tx)});
      });
  } else if (name == "engine_session_load_url") {
    auto* state = args.state();
    auto url = args.text("url");
    auto width = args.u32("width");
    check_width(args, width);
    auto height = args.opt_u32("viewportH");
    check_band(args, height);
    if (args.ok())
      round_trip<PR>(call, *state, [&](eb::ReplyTx<PR> tx) {
        // A viewportH that was not given reaches the engine as 0.
        return eb::EngineCmd(c::LoadUrl{std::move(*url), *width, height->value_or(0), std::move(tx)});
      });
  } else if (name == "engine_session_click" || name == "engine_session_hover") {
    auto* state = args.state();
    auto x = args.f32("x");
    auto y = args.f32("y");
    if (args.ok())
      round_trip<PR>(call, *state, [&](eb::ReplyTx<PR> tx) {
        // Only the chosen arm of the conditional is evaluated, so tx is moved exactly once.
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
    // Goes on to the engine as an optional, so a band position left out stays distinct from 0.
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
    // None of these four takes arguments and all answer with text, so they differ only in the
    // command type built below.
    auto* state = args.state();
    if (args.ok())
      round_trip<std::string>(call, *state, [&](eb::ReplyTx<std::string> tx) {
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
    auto enable = args.opt_bool("enable");
    auto resume = args.boolean("resume");
    auto pause = args.opt_text("pauseExceptions");
    auto set = args.opt_u32("setBreakpoint");
    auto clear_one = args.opt_u32("clearBreakpoint");
    auto clear_all = args.boolean("clearBreakpoints");
    auto interactive = args.opt_bool("interactive");
    if (args.ok())
      round_trip<eb::Done>(call, *state, [&](eb::ReplyTx<eb::Done> tx) {
        // The optional settings are handed on still optional, so the engine can tell one left out
        // from false or 0. resume, clearBreakpoints and the reply channel are set in each request.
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
      core_js::vm::debug_step(*mode);
      call.resolver.resolve("null");
    }
  } else if (name == "engine_session_debugger_step_to") {
    auto k = args.u32("k");
    if (args.ok()) call.resolver.resolve(core_js::vm::debug_step_to(*k) ? "true" : "false");
  } else if (name == "engine_session_debugger_step_back") {
    // There is nothing to decode, so args cannot have failed and ok() is not asked. No engine is
    // looked up either.
    call.resolver.resolve(core_js::vm::debug_step_back() ? "true" : "false");
  } else if (name == "engine_session_debugger_step_state") {
    // Stays empty when there is no snapshot; step_state_json is given the empty view, so the call
    // is answered in both cases.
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
    const bool by_url = name == "engine_paint_url";
    // Only the texts of the chosen command are decoded. The others stay empty, and by_url keeps
    // the job below from dereferencing them.
    std::optional<std::string> html, css, url;
    if (by_url) {
      url = args.text("url");
    } else {
      html = args.text("html");
      css = args.text("css");
    }
    auto width = args.u32("width");
    check_width(args, width);
    // A one-shot paint needs no engine session, so it runs on the blocking pool without a round
    // trip. The job outlives this function and therefore holds copies or moved values, not
    // references.
    if (args.ok())
      runtime::spawn_blocking([call, by_url, html = std::move(html), css = std::move(css), url = std::move(url),
                               width = *width] {
        eb::Reply<eb::PaintResult> result = std::unexpected(std::string("engine paint task failed"));
        // The job runs on a pool thread, out of reach of run_guarded's handlers, so an exception
        // has to be turned into a rejection here or the call would stay unanswered.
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
    // Nothing has been answered at this point, so run_body can go on to the frame's commands.
    return false;
  }
  return true;
}

// ---- Bodies --------------------------------------------------------------------------

// One command's body: decodes its arguments from the call and answers it.
// Returns false when the command has no body yet.
bool run_body(const platform::Invocation& call, const DispatchOptions& options) {
  // page_command is used as a condition further down with an empty branch: when it returns true it
  // has already answered. A name added to this chain must also be added to has_body, or dispatch
  // will not let it through.
  const std::string& name = call.command;
  if (name == "history_update_meta") {
    Args args(call);
    auto* db = args.db();
    auto url = args.text("url");
    auto title = args.opt_text("title");
    auto favicon = args.opt_text("favicon");
    // The outer optionals are opened here, while an absent title or favicon is passed on as an
    // empty optional.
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
    // engine_render is an S command, so it occupies the dispatcher thread and later S commands
    // wait until it is done.
    if (args.ok()) call.resolver.resolve(engine_bridge::to_json_text(engine_bridge::engine_render(*html, *css, *width)));
  } else if (name == "engine_eval_js") {
    Args args(call);
    auto source = args.text("source");
    // Runs on the dispatcher thread as well, so a long script delays the S commands queued behind
    // it.
    if (args.ok()) answer_value(call, ordered_json(engine_bridge::engine_eval_js(*source)));
  } else if (page_command(call)) {
  } else if (name == "create_browser_window" || name == "move_tab_webview" || name == "hide_to_tray" ||
             name == "show_from_tray" || name == "escape_capture" || name == "set_accent_icon") {
    // The frame's own commands: on the main thread, which owns the windows.
    if (!options.windows) {
      call.resolver.reject("no application window");
    } else {
      // The lambda refers to the caller's call, so this relies on call_on_main running it before
      // run_body returns.
      platform::call_on_main([&call] {
        if (!frame_command(call)) call.resolver.reject("Command " + call.command + " not found");
      });
    }
  } else {
    return false;
  }
  return true;
}

void run_guarded(const platform::Invocation& call, const DispatchOptions& options) {
  try {
    // The result is not looked at: dispatch admits only names listed in has_body, and run_body
    // handles each of those.
    run_body(call, options);
  } catch (const std::exception& e) {
    call.resolver.reject("command " + call.command + " failed: " + e.what());
  } catch (...) {
    call.resolver.reject("command " + call.command + " failed");
  }
}

// Must name the same commands that run_body and page_command handle. One left out here makes
// dispatch return false without running it; one listed without a body would be accepted and then
// never answered.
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
  };
  return std::find(std::begin(BUILT), std::end(BUILT), name) != std::end(BUILT);
}

}  // namespace

// The span views a constant table with static lifetime, so callers may keep it.
std::span<const Command> command_table() { return COMMANDS; }

// Returns the row's index in COMMANDS. The binary search needs the table sorted by name, and the
// length test turns away anything outside the known lengths, so a command with a new length stays
// unfindable until that test is widened.
std::optional<std::size_t> find_command(std::string_view name) {
  // Known names are 8 to 34 bytes long, none 25 or 26.
  if (name.size() < 8 || name.size() > 34 || name.size() == 25 || name.size() == 26) return std::nullopt;
  const auto* end = std::end(COMMANDS);
  const auto* it = std::lower_bound(std::begin(COMMANDS), end, name,
                                    [](const Command& row, std::string_view n) { return row.name < n; });
  // lower_bound gives the first row not less than the name. For an unknown name that is merely its
  // neighbour, or the end, so equality still has to be tested.
  if (it == end || it->name != name) return std::nullopt;
  return static_cast<std::size_t>(it - std::begin(COMMANDS));
}

// Both the webview's label and its page must match. In window "w2" the labels "chrome" and
// "chrome-w2" are accepted, but "chrome-w1" is not.
bool caller_allowed(const platform::Invocation& call) {
  const bool ui_webview = call.webview == "chrome" || call.webview == "chrome-" + call.window;
  const std::string origin(platform::ASSET_ORIGIN);
  // The slash right after the origin is required so that a longer host name beginning with the
  // same text does not match. The size test comes first to keep that index in range.
  const bool asset_page = call.page_url.size() > origin.size() && call.page_url.starts_with(origin) &&
                          call.page_url[origin.size()] == '/';
  return ui_webview && (asset_page || call.page_url == origin);
}

void start_engine(const startup::EngineStart& start) {
  auto engine = engine_bridge::spawn_engine_session(start.script_storage);
  if (start.cdp_port) {
    // The DevTools server's start task; start-up neither waits for it nor hears of its failure.
    runtime::spawn([port = *start.cdp_port, callables = cdp_ws::engine_callables(*engine)] {
      (void)cdp_ws::start(port, callables);
    });
  }
  // Handed over last, because the callables above are built from *engine, which must not be used
  // after the move. From here on Args::state() can find the engine.
  manage_engine(std::move(engine));
}

// Returns false, leaving the call unanswered, when the name is unknown or has no body; the caller
// then has to deal with it. True means the call has been taken on here, a refusal included.
bool dispatch(const platform::Invocation& call, const DispatchOptions& options) {
  auto row = find_command(call.command);
  if (!row || !has_body(call.command)) return false;
  if (!caller_allowed(call)) {
    // Rejected on the calling thread before anything is queued, so no argument of a refused page
    // is decoded.
    call.resolver.reject("command " + call.command + " not allowed here");
    return true;
  }
  if (COMMANDS[*row].kind == Kind::sync) {
    // The job may run after dispatch has returned, so call and options are copied. Commands posted
    // here run in the order they arrive.
    dispatcher_thread().post([call, options] { run_guarded(call, options); });
  } else {
    runtime::spawn([call, options] { run_guarded(call, options); });
  }
  return true;
}

}  // namespace browser_lib::lib
