#pragma once
// The shell's bridge to its own engine: the engine session thread that owns
// the one live engine page, the commands it takes, the frame records it
// answers with, and stand-alone script evaluation.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace core_paint::raster {
struct Framebuffer;
}

namespace browser_lib::engine_bridge {

// ---- Frame records ---------------------------------------------------------------

struct LinkRegion {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  std::string href;
};

// One laid-out box of `engine_render` (and of a page painted by URL): its border box and a few computed values.
struct RenderedBox {
  float x = 0, y = 0, width = 0, height = 0;
  std::string kind;  // "block", "inline" or "anonymous"
  std::optional<std::string> tag, text, color, background;
  std::optional<float> font_size;  // only for a px value
  std::optional<std::string> font_weight, font_style;
};
struct RenderResult {
  std::string engine;
  std::uint64_t node_count = 0;
  std::vector<RenderedBox> boxes;
};

struct PaintResult {
  std::string png_base64;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string engine = "Tolvar";
  std::vector<LinkRegion> links;
  std::optional<std::string> nav_href;  // left out of the JSON when absent
  // The kept response of a page the input's form posted, already loaded:
  // load it again by this number (0, left out of the JSON: none).
  std::uint64_t nav_kept = 0;
  std::optional<std::string> title;     // the page's document.title; left out when absent
  double video_ms = 0;
  std::uint32_t page_height = 0;
  float band_y = 0;
  bool unchanged = false;
  // A page painted by URL: the box tree the frame was painted from and the
  // document's node count ("render" in the JSON; left out when absent).
  std::optional<RenderResult> render;
};

struct SelectResult {
  std::string text;
  std::string context;
  std::vector<std::array<float, 4>> rects;  // x, y, width, height
};

// The band settings of the frames the engine thread paints.
struct BandView {
  bool banded = false;
  float band_y = 0;
  std::uint32_t band_h = 0;
};

// The reply that says the previous frame is still valid.
PaintResult unchanged_reply();
// RFC 4648 base64 with padding and no line breaks.
std::string base64(std::span<const std::uint8_t> bytes);
// The frame as an uncompressed PNG in base64, with the frame's size.
PaintResult encode_fb(const core_paint::raster::Framebuffer& frame, std::string_view engine);

// Compact JSON, keys in field order; non-finite numbers as null.
std::string to_json_text(const PaintResult& result);
std::string to_json_text(const SelectResult& result);

// ---- The engine session thread -------------------------------------------------

template <typename T>
using Reply = std::expected<T, std::string>;
template <typename T>
using ReplyTx = std::promise<Reply<T>>;
struct Done {};

namespace cmd {
// `devtools`: a DevTools navigation, laid out at the DevTools viewport (not `width`).
struct Load { std::string html, css; std::uint32_t width; ReplyTx<PaintResult> reply; bool devtools = false; };
// `kept`: a kept POST response to show again instead of `url` (0: none);
// `history_step`: a step back or forward, which fills the page's forms as they were left.
struct LoadUrl {
  std::string url;
  std::uint32_t width, viewport_h;
  ReplyTx<PaintResult> reply;
  bool devtools = false;
  std::uint64_t kept = 0;
  bool history_step = false;
};
struct Click { float x, y; ReplyTx<PaintResult> reply; };
struct Hover { float x, y; ReplyTx<PaintResult> reply; };
struct Select { float x0, y0, x1, y1; ReplyTx<SelectResult> reply; };
struct Input { float x, y; std::string value; ReplyTx<PaintResult> reply; };
struct Key { std::string key; ReplyTx<PaintResult> reply; };
struct Scroll { float y; std::optional<float> band_y; ReplyTx<PaintResult> reply; };
struct Resize { std::uint32_t width, height; std::optional<std::uint32_t> band_h; ReplyTx<PaintResult> reply; };
struct Tick { double playhead_ms; ReplyTx<PaintResult> reply; };
struct Pump { ReplyTx<PaintResult> reply; };
struct Inspect { ReplyTx<std::string> reply; };
struct Devtools { ReplyTx<std::string> reply; };
struct DevtoolsRecord { bool on, clear; ReplyTx<Done> reply; };
struct ConsoleEval { std::string source; ReplyTx<std::string> reply; };
struct DebuggerControl {
  std::optional<bool> enable;
  bool resume = false;
  std::optional<std::string> pause_on_exceptions;
  std::optional<std::uint32_t> set_breakpoint, clear_breakpoint;
  bool clear_all = false;
  std::optional<bool> interactive;
  ReplyTx<Done> reply;
};
struct DebuggerState { ReplyTx<std::string> reply; };
struct DebuggerSources { ReplyTx<std::string> reply; };
struct CdpCall { std::string method, params; ReplyTx<std::string> reply; };
}  // namespace cmd

using EngineCmd = std::variant<cmd::Load, cmd::LoadUrl, cmd::Click, cmd::Hover, cmd::Select, cmd::Input, cmd::Key,
                               cmd::Scroll, cmd::Resize, cmd::Tick, cmd::Pump, cmd::Inspect, cmd::Devtools,
                               cmd::DevtoolsRecord, cmd::ConsoleEval, cmd::DebuggerControl, cmd::DebuggerState,
                               cmd::DebuggerSources, cmd::CdpCall>;

struct CommandQueue;

// The DevTools server's three ways into the engine. Each is a shareable
// callable that any thread may call, also several at once; the navigator and
// the dispatcher block until the engine session thread has answered.
// What the DevTools server asks the navigator to load: a URL, or a kept POST
// response (`kept`, not 0); `history_step` for a step back or forward.
struct CdpLoad {
  std::string url;
  std::uint64_t kept = 0;
  bool history_step = false;
};
// Navigator: loads into the live page (success, or the error text).
using CdpNavigator = std::function<std::expected<void, std::string>(const CdpLoad& load)>;
// Dispatcher: one protocol call (method, params JSON) into the page's own
// dispatcher; every failure comes back as a JSON-RPC error object.
using CdpDispatcher = std::function<std::string(const std::string& method, const std::string& params)>;
// Pause source: (parked, pause JSON) while the script debugger holds a pause.
using CdpPauseSource = std::function<std::optional<std::pair<bool, std::string>>()>;

// The document an empty URL and "about:blank" load.
inline constexpr std::string_view BLANK_DOCUMENT = "<html><head></head><body></body></html>";
inline constexpr std::uint32_t CDP_NAV_WIDTH = 1024;
// The DevTools viewport's height until a client sets another size.
inline constexpr std::uint32_t CDP_NAV_HEIGHT = 768;

// The HTML of a "data:text/html," URL's remainder: %XX (either case) becomes
// its byte, every other byte (a stray "%" included) stays; invalid UTF-8
// becomes U+FFFD.
std::string decode_data_html(std::string_view encoded);

// Reads the debugger's step state directly, not through the engine thread.
CdpPauseSource cdp_pause_source();

// The sending end of the engine thread's unbounded command queue behind one
// mutex, held only for one push.
class EngineSession {
 public:
  explicit EngineSession(std::shared_ptr<CommandQueue> queue);
  ~EngineSession();
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;
  // "engine thread gone" once the thread has ended.
  std::expected<void, std::string> send(EngineCmd command);

  // The DevTools callbacks; each keeps its own copy of the sender behind a
  // mutex of its own and never uses this session's mutex afterwards.
  static CdpNavigator cdp_navigator(EngineSession& session);
  static CdpDispatcher cdp_dispatcher(EngineSession& session);

 private:
  // Another sender on the same queue (the thread ends when the last one goes).
  std::unique_ptr<EngineSession> sender_copy();

  std::mutex mutex_;
  std::shared_ptr<CommandQueue> queue_;
};

// Starts the engine session thread (detached); `storage` is the engine's
// script-storage database (path, key).
std::unique_ptr<EngineSession> spawn_engine_session(
    std::optional<std::pair<std::filesystem::path, std::string>> storage);

// Waits for one reply; a reply sender dropped unanswered gives "engine reply lost".
template <typename T>
Reply<T> wait_reply(std::future<Reply<T>>& reply) {
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("engine reply lost"));
  }
}

// The stepping commands' JSON texts: the step state (exactly
// {"parked":false,"line":0,"paused":null} without a snapshot) and the timeline.
struct StepView {
  std::string pause_text;
  std::uint64_t depth = 0;
  bool parked = false;
  std::uint32_t line = 0;
};
struct StepEntry {
  std::string reason;
  std::uint32_t line = 0;
  std::string function;
  std::uint64_t depth = 0;
};
std::string step_state_json(const std::optional<StepView>& state);
std::string timeline_json(std::span<const StepEntry> trace);

// Lays out HTML and CSS at max(width, 1) with the approximate text measurer.
RenderResult engine_render(std::string_view html, std::string_view css, float width);
// "12px" and "12 px" give 12; other units, keywords and a bare "px" give nothing.
std::optional<float> px_font_size(std::string_view value);
std::string to_json_text(const RenderResult& result);

// One-shot paints on the calling thread (the commands run them on the blocking
// pool): HTML and CSS at a width, or a page by URL with its link rectangles.
// A render that fails answers "engine paint task failed"; a page that cannot
// be loaded, its own error text.
Reply<PaintResult> engine_paint(std::string_view html, std::string_view css, std::uint32_t width);
Reply<PaintResult> engine_paint_url(std::string_view url, std::uint32_t width);

// Whether a DevTools answer is still pending: an object with a numeric
// top-level `cdpAwaitId`; gives the id.
std::optional<std::uint64_t> cdp_await_id(std::string_view answer);

// The answer of `engine_eval_js`: `value` exactly when `ok`, `error` exactly
// when not.
struct JsEvalResult {
  bool ok = false;
  std::optional<std::string> value;
  std::vector<std::string> output;  // console lines, oldest first (at most the last 2,000)
  std::optional<std::string> error;
};

// Runs `source` in a throw-away script machine on the calling thread, with its
// microtasks and timers drained afterwards. Never fails.
JsEvalResult engine_eval_js(std::string_view source);

void to_json(nlohmann::ordered_json& out, const JsEvalResult& result);

}  // namespace browser_lib::engine_bridge
