// The engine session thread: it owns the live engine page and carries out the
// queued engine commands one at a time, answering each on its own reply
// channel; and the frame records it answers with.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <csetjmp>
#include <thread>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
// libjpeg needs FILE and size_t declared first.
#include <jpeglib.h>

#include "browser_lib/engine/engine_audio.h"
#include "browser_lib/engine/engine_bridge.h"
#include "browser_lib/engine/gpu_view.h"
#include "browser_lib/storage/engine_storage.h"
#include "core_js/host/console.h"
#include "core_js/host/page_state.h"
#include "core_js/host/storage_host.h"
#include "core_js/dom/navigation.h"
#include "core_js/webio/text_codec.h"
#include "core_js/interp/debugger.h"
#include "core_js/session/debugger.h"
#include "core_js/session/thread_end.h"
#include "core_net/netlog.h"
#include "core_paint/png.h"
#include "core_paint/raster.h"
#include "engine_shot/gpu_filters.h"
#include "engine_shot/layout_hook.h"
#include "engine_shot/page_session.h"
#include "engine_shot/system_fonts.h"

namespace browser_lib::engine_bridge {

// ---- Records ---------------------------------------------------------------------

PaintResult unchanged_reply() {
  PaintResult r;
  r.unchanged = true;
  return r;
}

// libjpeg reports a failure through error_exit, which must not return: it
// jumps back to the encoder's own frame (nothing there needs destroying).
struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

// RGBA pixels (alpha dropped) as a baseline JPEG at `quality` (0-100).
std::optional<std::vector<std::uint8_t>> encode_jpeg(std::uint32_t width, std::uint32_t height,
                                                     const std::vector<std::uint8_t>& rgba, int quality) {
  if (width == 0 || height == 0 || rgba.size() < static_cast<std::size_t>(width) * height * 4) return std::nullopt;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  jpeg_compress_struct info{};
  JpegFailure failure{};
  unsigned char* out = nullptr;
  unsigned long size = 0;
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = jpeg_fail;
  if (setjmp(failure.jump)) {
    jpeg_destroy_compress(&info);
    std::free(out);
    return std::nullopt;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, std::clamp(quality, 0, 100), TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const std::uint8_t* from = rgba.data() + static_cast<std::size_t>(info.next_scanline) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      row[x * 3] = from[x * 4];
      row[x * 3 + 1] = from[x * 4 + 1];
      row[x * 3 + 2] = from[x * 4 + 2];
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.resize((bytes.size() + 2) / 3 * 4);
  std::size_t o = 0;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o++] = ALPHABET[v >> 18];
    out[o++] = ALPHABET[(v >> 12) & 63];
    out[o++] = ALPHABET[(v >> 6) & 63];
    out[o++] = ALPHABET[v & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const std::uint32_t v = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out[o++] = ALPHABET[v >> 18];
    out[o++] = ALPHABET[(v >> 12) & 63];
    out[o++] = rest == 2 ? ALPHABET[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
  return out;
}

PaintResult encode_fb(const core_paint::raster::Framebuffer& frame, std::string_view engine) {
  PaintResult r;
  auto png = core_paint::png::encode_rgba(frame.width, frame.height, frame.pixels);
  if (png) r.png_base64 = base64(*png);
  r.width = frame.width;
  r.height = frame.height;
  r.engine = std::string(engine);
  r.page_height = frame.height;
  return r;
}

namespace {

void put_string(std::string& out, std::string_view text) {
  out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void put_f32(std::string& out, float v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

void put_f64(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

}  // namespace

std::string to_json_text(const PaintResult& r) {
  std::string out = "{\"pngBase64\":";
  put_string(out, r.png_base64);
  out += ",\"width\":" + std::to_string(r.width) + ",\"height\":" + std::to_string(r.height) + ",\"engine\":";
  put_string(out, r.engine);
  out += ",\"links\":[";
  for (std::size_t i = 0; i < r.links.size(); ++i) {
    const auto& l = r.links[i];
    out += i ? ",{\"x\":" : "{\"x\":";
    put_f32(out, l.x);
    out += ",\"y\":";
    put_f32(out, l.y);
    out += ",\"width\":";
    put_f32(out, l.width);
    out += ",\"height\":";
    put_f32(out, l.height);
    out += ",\"href\":";
    put_string(out, l.href);
    out += "}";
  }
  out += "]";
  if (r.nav_href) {
    out += ",\"navHref\":";
    put_string(out, *r.nav_href);
  }
  if (r.nav_kept != 0) out += ",\"navKept\":" + std::to_string(r.nav_kept);
  out += ",\"videoMs\":";
  put_f64(out, r.video_ms);
  out += ",\"pageHeight\":" + std::to_string(r.page_height) + ",\"bandY\":";
  put_f32(out, r.band_y);
  if (r.title) {
    out += ",\"title\":";
    put_string(out, *r.title);
  }
  if (r.render) out += ",\"render\":" + to_json_text(*r.render);
  out += r.unchanged ? ",\"unchanged\":true}" : ",\"unchanged\":false}";
  return out;
}

std::string to_json_text(const SelectResult& r) {
  std::string out = "{\"text\":";
  put_string(out, r.text);
  out += ",\"context\":";
  put_string(out, r.context);
  out += ",\"rects\":[";
  for (std::size_t i = 0; i < r.rects.size(); ++i) {
    out += i ? ",[" : "[";
    for (int k = 0; k < 4; ++k) {
      if (k) out += ",";
      put_f32(out, r.rects[i][k]);
    }
    out += "]";
  }
  out += "]}";
  return out;
}

std::string step_state_json(const std::optional<StepView>& state) {
  if (!state) return R"({"parked":false,"line":0,"paused":null})";
  return std::string("{\"parked\":") + (state->parked ? "true" : "false") + ",\"depth\":" +
         std::to_string(state->depth) + ",\"line\":" + std::to_string(state->line) +
         ",\"paused\":" + state->pause_text + "}";
}

std::string timeline_json(std::span<const StepEntry> trace) {
  std::string out = "[";
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (i) out += ",";
    out += "{\"reason\":";
    put_string(out, trace[i].reason);
    out += ",\"line\":" + std::to_string(trace[i].line) + ",\"function\":";
    put_string(out, trace[i].function);
    out += ",\"depth\":" + std::to_string(trace[i].depth) + "}";
  }
  return out + "]";
}

std::optional<std::uint64_t> cdp_await_id(std::string_view answer) {
  if (answer.find("cdpAwaitId") == std::string_view::npos) return std::nullopt;
  auto parsed = nlohmann::json::parse(answer, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  auto it = parsed.find("cdpAwaitId");
  if (it == parsed.end() || !it->is_number_unsigned()) {
    if (it != parsed.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0)
      return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
  }
  return it->get<std::uint64_t>();
}

// ---- The command queue -------------------------------------------------------------

struct CommandQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<EngineCmd> items;
  bool receiver_gone = false;
  bool thread_done = false;  // the page and the thread's state are dropped
  std::size_t senders = 0;
};

EngineSession::EngineSession(std::shared_ptr<CommandQueue> queue) : queue_(std::move(queue)) {
  std::lock_guard guard(queue_->mutex);
  ++queue_->senders;
}

EngineSession::~EngineSession() {
  std::unique_lock guard(queue_->mutex);
  --queue_->senders;
  queue_->ready.notify_all();
  // The last sender waits until the thread has dropped its page.
  if (queue_->senders == 0) queue_->ready.wait(guard, [this] { return queue_->thread_done; });
}

std::expected<void, std::string> EngineSession::send(EngineCmd command) {
  std::lock_guard session_guard(mutex_);
  std::lock_guard guard(queue_->mutex);
  if (queue_->receiver_gone) return std::unexpected(std::string("engine thread gone"));
  queue_->items.push_back(std::move(command));
  queue_->ready.notify_one();
  return {};
}

namespace {

// ---- The thread --------------------------------------------------------------------

class EngineThread {
 public:
  // Carries out one command and answers it.
  void run(EngineCmd& command) { std::visit([this](auto& c) { handle(c); }, command); }

 private:
  template <typename T>
  static void answer(ReplyTx<T>& tx, Reply<T> value) {
    tx.set_value(std::move(value));
  }
  static std::unexpected<std::string> no_page() { return std::unexpected(std::string("no interactive page loaded")); }

  PaintResult paint() {
    auto& page = *page_;
    PaintResult r;
    if (!band_.banded) {
      auto frame = page.paint();
      gpu_view::publish_frame(frame.pixels, frame.width, frame.height);
      r = encode_fb(frame, "Tolvar");
      for (auto& l : page.link_regions()) r.links.push_back({l.x, l.y, l.width, l.height, l.href});
    } else {
      auto band = page.paint_band(band_.band_h, band_.band_y);
      gpu_view::publish_frame(band.frame.pixels, band.frame.width, band.frame.height);
      r = encode_fb(band.frame, "Tolvar");
      r.page_height = band.page_height;
      r.band_y = band.top;
      const float top = band.top;
      const float bottom = top + static_cast<float>(band_.band_h);
      for (auto& l : page.link_regions()) {
        if (std::isnan(l.x) || std::isnan(l.y) || std::isnan(l.width) || std::isnan(l.height)) continue;
        if (l.y + l.height >= top && l.y <= bottom) r.links.push_back({l.x, l.y, l.width, l.height, l.href});
      }
      band_.band_y = band.top;
    }
    r.video_ms = page.video_duration_ms();
    // The tab's title, for the window's pages; a page the DevTools server
    // loaded is not read through its dispatcher, which would take the console
    // calls its client is waiting for.
    if (!devtools_page_) r.title = page_title();
    return r;
  }
  // A page the DevTools server loaded: sized to the client's viewport, and its
  // console calls (those made while it loaded too) go to the client, which
  // enabled the Runtime domain on an earlier page.
  void prepare_devtools_page() {
    devtools_page_ = true;
    page_->resize(viewport_.first, viewport_.second);
    (void)page_->session.cdp_send("Runtime.enable", "{}");
  }
  // The page's title as its scripts read it (document.title), for the tab.
  std::optional<std::string> page_title() {
    auto reply = nlohmann::json::parse(
        page_->session.cdp_send("Runtime.evaluate", R"({"expression":"document.title","returnByValue":true})"),
        nullptr, false);
    if (!reply.is_object() || !reply.contains("result") || !reply["result"].is_object()) return std::nullopt;
    auto value = reply["result"].find("value");
    if (value == reply["result"].end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  }
  // The paint, or the unchanged reply when band mode is on and the generation held.
  PaintResult paint_if_changed(const engine_shot::PaintGeneration& before) {
    if (band_.banded && page_->paint_generation() == before) return unchanged_reply();
    return paint();
  }

  void handle(cmd::Load& c) {
    band_.banded = false;
    const std::uint32_t width = c.devtools ? viewport_.first : c.width;
    auto page = engine_shot::PageSession::load(c.html, c.css, std::max<std::uint32_t>(width, 1),
                                               engine_shot::system_font_chain());
    if (!page) return answer(c.reply, Reply<PaintResult>(std::unexpected(page.error())));
    std::swap(page_, fresh_);
    page_.emplace(std::move(*page));
    devtools_page_ = false;
    if (c.devtools) prepare_devtools_page();
    auto frame = paint();
    fresh_.reset();  // the old page, dropped after the new one is painted
    answer(c.reply, Reply<PaintResult>(std::move(frame)));
  }
  void handle(cmd::LoadUrl& c) {
    band_.banded = c.viewport_h != 0;
    band_.band_y = 0;
    if (c.viewport_h != 0) band_.band_h = c.viewport_h;
    const std::uint32_t width = std::max<std::uint32_t>(c.devtools ? viewport_.first : c.width, 1);
    remember_form_state();
    // the navigation the page shown asked for goes out with its referrer
    auto from_page = std::exchange(nav_from_, std::nullopt);
    if (from_page && (from_page->url != c.url || c.history_step || c.kept != 0)) from_page.reset();
    auto page = [&]() -> std::expected<engine_shot::PageSession, std::string> {
      if (from_page) {
        return with_fonts([&](engine_shot::FontList fonts) {
          return engine_shot::PageSession::load_request(*from_page, width, std::move(fonts));
        });
      }
      if (c.kept == 0) return engine_shot::PageSession::load_url(c.url, width, engine_shot::system_font_chain());
      auto it = std::find_if(kept_.begin(), kept_.end(), [&](const auto& e) { return e.first == c.kept; });
      if (it == kept_.end()) return std::unexpected(std::string(FORM_GONE));
      return with_fonts([&](engine_shot::FontList fonts) {
        return engine_shot::PageSession::load_kept(it->second, width, std::move(fonts));
      });
    }();
    if (!page) return answer(c.reply, Reply<PaintResult>(std::unexpected(page.error())));
    install(std::move(*page), c.devtools, c.history_step);
    auto frame = paint();
    fresh_.reset();
    answer(c.reply, Reply<PaintResult>(std::move(frame)));
  }
  // The page a load made becomes the one shown. A history step back to a page
  // with filled forms fills them again. The new page's sound (a non-empty
  // sample buffer) starts before the old stream is dropped; a page without
  // sound still stops the previous one. The old page stays in `fresh_` until
  // the caller has painted the new one.
  void install(engine_shot::PageSession page, bool devtools, bool history_step) {
    std::swap(page_, fresh_);
    page_.emplace(std::move(page));
    devtools_page_ = false;
    if (devtools) prepare_devtools_page();
    if (history_step) {
      const auto& url = core_js::vm::page_registries().DOCUMENT_URL;
      auto it = std::find_if(form_states_.begin(), form_states_.end(),
                             [&](const auto& e) { return url && e.first == *url; });
      if (it != form_states_.end()) page_->restore_form_state(it->second);
    }
    std::optional<AudioHandle> sound;
    if (page_->audio && !page_->audio->empty()) sound = start_audio(page_->audio, page_->audio_channels);
    audio_ = std::move(sound);
  }
  // The form state of the page about to be left, under its URL (the newest
  // few pages are kept). Taken before the next load, which makes the
  // thread's script state the new page's.
  void remember_form_state() {
    if (!page_) return;
    const auto url = core_js::vm::page_registries().DOCUMENT_URL;
    if (!url) return;
    std::string state = page_->form_state();
    std::erase_if(form_states_, [&](const auto& e) { return e.first == *url; });
    form_states_.emplace_back(*url, std::move(state));
    if (form_states_.size() > KEPT_PAGES) form_states_.pop_front();
  }
  template <typename Load>
  static std::expected<engine_shot::PageSession, std::string> with_fonts(Load load) {
    auto fonts = engine_shot::default_fonts();
    if (!fonts) return std::unexpected(fonts.error());
    return load(std::move(*fonts));
  }
  // A navigation the page asked for that is not a GET (a form's POST), loaded
  // here at once: the request's body cannot travel as a URL. Its response is
  // kept so that a reload or a history step shows it again without sending
  // the form once more. Gives the page's URL and the kept response's number.
  std::expected<std::pair<std::string, std::uint64_t>, std::string> load_posted(
      const core_js::vm::NavigationRequest& request, bool devtools) {
    const std::uint32_t width = std::max<std::uint32_t>(devtools ? viewport_.first : page_->width, 1);
    const core_js::vm::NavigationRequest sent = from_here(request);
    remember_form_state();
    nav_from_.reset();
    auto page = with_fonts([&](engine_shot::FontList fonts) {
      return engine_shot::PageSession::load_request(sent, width, std::move(fonts));
    });
    if (!page) return std::unexpected(page.error());
    band_.band_y = 0;
    std::uint64_t id = 0;
    if (page->kept) {
      id = next_kept_++;
      kept_.emplace_back(id, std::move(*page->kept));
      if (kept_.size() > KEPT_PAGES) kept_.pop_front();
    }
    install(std::move(*page), devtools, false);
    const auto& url = core_js::vm::page_registries().DOCUMENT_URL;
    return std::pair(url ? *url : request.url, id);
  }
  // The request with the page shown as its referrer (unless it names one).
  static core_js::vm::NavigationRequest from_here(core_js::vm::NavigationRequest request) {
    const auto& here = core_js::vm::page_registries().DOCUMENT_URL;
    if (request.referrer.empty() && here) request.referrer = *here;
    return request;
  }
  // A GET the page shown asked for, which the window or the DevTools server
  // loads next: that load sends the page as its referrer.
  void expect_navigation(const core_js::vm::NavigationRequest& request) { nav_from_ = from_here(request); }
  // A form's entries from the page's dispatcher ({action, method, enctype,
  // entries}) as the navigation they make.
  static std::optional<core_js::vm::NavigationRequest> submission_of(const nlohmann::json& s) {
    if (!s.is_object()) return std::nullopt;
    auto text = [&](const char* key) {
      auto it = s.find(key);
      return it != s.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // An entry is [name, text] or [name, {file, type, data (base64 of the bytes)}].
    std::vector<core_js::vm::FormEntry> entries;
    if (auto list = s.find("entries"); list != s.end() && list->is_array()) {
      for (const auto& e : *list) {
        if (!e.is_array() || e.size() != 2 || !e[0].is_string()) continue;
        if (e[1].is_string()) {
          entries.push_back({e[0].get<std::string>(), e[1].get<std::string>(), std::nullopt});
        } else if (e[1].is_object()) {
          auto field = [&](const char* key) {
            auto it = e[1].find(key);
            return it != e[1].end() && it->is_string() ? it->get<std::string>() : std::string();
          };
          auto bytes = core_js::text_codec::decode_base64(field("data"));
          if (!bytes) continue;
          entries.push_back({e[0].get<std::string>(), "",
                             core_js::vm::FormFile{field("file"), field("type"), std::string(bytes->begin(), bytes->end())}});
        }
      }
    }
    return core_js::vm::form_submission(text("action"), text("method"), text("enctype"), entries);
  }
  // One call of the page's input dispatcher (the one automation clients
  // drive), which gives a click or key the default actions of a browser: links,
  // submit buttons, Enter in a field, the caret and selection of text fields.
  // Nothing when the page has no dispatcher; else the navigation the input
  // asked for, if any (a link, a form's submission, a script's location).
  struct Dispatched {
    std::optional<core_js::vm::NavigationRequest> navigate;
  };
  std::optional<Dispatched> dispatch_input(const char* method, const std::vector<nlohmann::json>& steps) {
    page_->ensure_cache();
    if (page_->cache) engine_shot::hand_rects_to_scripts(page_->cache->rects);
    (void)core_js::vm::take_navigation_request();
    Dispatched out;
    for (const auto& params : steps) {
      auto reply = nlohmann::json::parse(page_->session.cdp_send(method, params.dump()), nullptr, false);
      if (!reply.is_object() || reply.contains("error")) return std::nullopt;
      if (auto to = reply.find("tolvarNavigate"); to != reply.end() && to->is_string() && !out.navigate)
        out.navigate = core_js::vm::NavigationRequest::get(to->get<std::string>());
      if (auto form = reply.find("tolvarSubmit"); form != reply.end() && !out.navigate)
        out.navigate = submission_of(*form);
    }
    if (auto asked = core_js::vm::take_navigation_request(); asked && !out.navigate) out.navigate = std::move(asked);
    page_->sync_stylesheets();
    return out;
  }
  // A click at a page point: pressed and released there (the dispatcher takes
  // viewport points, so the page's scroll comes off).
  std::optional<Dispatched> dispatch_click(float x, float y) {
    const auto [sx, sy] = core_js::vm::page_registries().SCROLL;
    nlohmann::json press{{"type", "mousePressed"}, {"x", x - sx}, {"y", y - sy}, {"button", "left"}, {"clickCount", 1}};
    nlohmann::json release = press;
    release["type"] = "mouseReleased";
    return dispatch_input("Input.dispatchMouseEvent", {press, release});
  }
  // A key from the window: one character typed, Enter, Backspace, Delete, or
  // "Control+a" (select all in the focused field), pressed and released.
  std::optional<Dispatched> dispatch_key(std::string_view name) {
    nlohmann::json down{{"type", "keyDown"}};
    if (name == "Control+a") {
      down.update({{"key", "a"}, {"code", "KeyA"}, {"modifiers", 2}, {"windowsVirtualKeyCode", 65},
                   {"commands", nlohmann::json::array({"selectAll"})}});
    } else if (name == "Enter") {
      down.update({{"key", "Enter"}, {"code", "Enter"}, {"windowsVirtualKeyCode", 13}, {"text", "\r"}});
    } else if (name == "Backspace" || name == "Delete") {
      down.update({{"key", name}, {"code", name}, {"windowsVirtualKeyCode", name == "Delete" ? 46 : 8}});
    } else {
      down.update({{"key", name}, {"text", name}});
    }
    nlohmann::json up = down;
    up["type"] = "keyUp";
    up.erase("text");
    up.erase("commands");
    return dispatch_input("Input.dispatchKeyEvent", {down, up});
  }

  // The frame after input that may have asked for a navigation: a GET goes
  // back as `navHref` for the window to follow; any other method is loaded
  // here and its frame goes back with its URL and kept number.
  Reply<PaintResult> after_input(std::optional<core_js::vm::NavigationRequest> target) {
    if (target && target->method != "GET") {
      auto loaded = load_posted(*target, false);
      if (!loaded) return std::unexpected(loaded.error());
      auto frame = paint();
      fresh_.reset();
      frame.nav_href = std::move(loaded->first);
      frame.nav_kept = loaded->second;
      return frame;
    }
    auto frame = paint();
    if (target) {
      expect_navigation(*target);
      frame.nav_href = std::move(target->url);
    }
    return frame;
  }
  void handle(cmd::Click& c) {
    if (!page_) return answer(c.reply, Reply<PaintResult>(no_page()));
    auto before = page_->paint_generation();
    std::optional<core_js::vm::NavigationRequest> target;
    if (auto done = dispatch_click(c.x, c.y)) target = std::move(done->navigate);
    else if (auto href = page_->click(c.x, c.y)) target = core_js::vm::NavigationRequest::get(std::move(*href));
    if (!target && band_.banded && page_->paint_generation() == before)
      return answer(c.reply, Reply<PaintResult>(unchanged_reply()));
    answer(c.reply, after_input(std::move(target)));
  }
  void handle(cmd::Hover& c) {
    if (!page_) return answer(c.reply, Reply<PaintResult>(no_page()));
    const bool changed = page_->hover(c.x, c.y);
    answer(c.reply, Reply<PaintResult>(changed ? paint() : unchanged_reply()));
  }
  void handle(cmd::Select& c) {
    if (!page_) return answer(c.reply, Reply<SelectResult>(no_page()));
    auto sel = page_->select_text(c.x0, c.y0, c.x1, c.y1);
    SelectResult r{std::move(sel.text), std::move(sel.context), {}};
    for (const auto& rect : sel.rects) r.rects.push_back({rect.x, rect.y, rect.width, rect.height});
    answer(c.reply, Reply<SelectResult>(std::move(r)));
  }
  void handle(cmd::Input& c) {
    if (!page_) return answer(c.reply, Reply<PaintResult>(no_page()));
    page_->set_value(c.value, c.x, c.y);
    answer(c.reply, Reply<PaintResult>(paint()));
  }
  void handle(cmd::Key& c) {
    if (!page_) return answer(c.reply, Reply<PaintResult>(no_page()));
    auto before = page_->paint_generation();
    std::optional<core_js::vm::NavigationRequest> target;
    if (auto done = dispatch_key(c.key)) target = std::move(done->navigate);
    else page_->key(c.key);
    if (!target) return answer(c.reply, Reply<PaintResult>(paint_if_changed(before)));
    answer(c.reply, after_input(std::move(target)));
  }
  void handle(cmd::Scroll& c) {
    if (!page_) return answer(c.reply, Reply<PaintResult>(no_page()));
    page_->scroll(c.y);
    if (band_.banded && c.band_y) band_.band_y = *c.band_y;
    answer(c.reply, Reply<PaintResult>(paint()));
  }
  void handle(cmd::Resize& c) {
    if (!page_) return answer(c.reply, Reply<PaintResult>(no_page()));
    page_->resize(std::max<std::uint32_t>(c.width, 1), c.height);
    if (band_.banded && c.band_h) band_.band_h = std::max<std::uint32_t>(*c.band_h, 1);
    answer(c.reply, Reply<PaintResult>(paint()));
  }
  void handle(cmd::Tick& c) {
    if (!page_) return answer(c.reply, Reply<PaintResult>(no_page()));
    page_->advance(c.playhead_ms);
    answer(c.reply, Reply<PaintResult>(paint()));
  }
  void handle(cmd::Pump& c) {
    if (!page_) return answer(c.reply, Reply<PaintResult>(no_page()));
    auto before = page_->paint_generation();
    page_->pump();
    answer(c.reply, Reply<PaintResult>(paint_if_changed(before)));
  }
  void handle(cmd::Inspect& c) {
    if (!page_) return answer(c.reply, Reply<std::string>(std::unexpected(std::string("no page loaded"))));
    answer(c.reply, Reply<std::string>(page_->inspect_snapshot()));
  }
  void handle(cmd::Devtools& c) {
    if (!page_) return answer(c.reply, Reply<std::string>(std::unexpected(std::string("no page loaded"))));
    answer(c.reply, Reply<std::string>(page_->devtools_state()));
  }
  void handle(cmd::DevtoolsRecord& c) {
    if (c.clear) {
      core_net::netlog::clear();
      core_js::vm::clear_console();
    }
    core_net::netlog::set_recording(c.on);
    answer(c.reply, Reply<Done>(Done{}));
  }
  void handle(cmd::ConsoleEval& c) {
    if (core_js::vm::debug_snapshot_json()) {
      auto result = core_js::vm::debug_eval_frame(c.source);
      return answer(c.reply, Reply<std::string>(result ? *result : result.error()));
    }
    if (!page_) return answer(c.reply, Reply<std::string>(std::unexpected(std::string("no page loaded"))));
    answer(c.reply, Reply<std::string>(page_->eval_repl(c.source)));
  }
  void handle(cmd::DebuggerControl& c) {
    namespace vm = core_js::vm;
    if (c.enable) vm::debug_set_enabled(*c.enable);
    if (c.interactive) vm::debug_set_interactive(*c.interactive);
    if (c.pause_on_exceptions) vm::debug_set_pause_on_exceptions(*c.pause_on_exceptions);
    if (c.clear_all) vm::debug_clear_breakpoints();
    if (c.clear_breakpoint) vm::debug_clear_breakpoint(*c.clear_breakpoint);
    if (c.set_breakpoint) vm::debug_set_breakpoint(*c.set_breakpoint);
    if (c.resume) vm::debug_resume();
    answer(c.reply, Reply<Done>(Done{}));
  }
  void handle(cmd::DebuggerState& c) {
    auto record = core_js::vm::debug_snapshot_json();
    answer(c.reply, Reply<std::string>("{\"hits\":" + std::to_string(core_js::vm::debug_hits()) +
                                       ",\"paused\":" + (record ? *record : std::string("null")) + "}"));
  }
  void handle(cmd::DebuggerSources& c) {
    std::string source = "\"\"";
    try {
      source = nlohmann::json(core_js::vm::debug_script_source()).dump();
    } catch (const nlohmann::json::exception&) {
    }
    answer(c.reply, Reply<std::string>("{\"source\":" + source +
                                       ",\"lines\":" + nlohmann::json(core_js::vm::debug_possible_lines()).dump() + "}"));
  }
  // One evaluation of a protocol script: its text, or the failure as a -32603 error.
  std::string cdp_eval(const std::string& script) {
    auto result = page_->session.eval_repl(script);
    if (result) return *result;
    std::string message = "\"eval error\"";
    try {
      message = nlohmann::json(result.error()).dump();
    } catch (const nlohmann::json::exception&) {
    }
    return "{\"error\":{\"code\":-32603,\"message\":" + message + "}}";
  }
  // The page's size as its scripts see it (the root element's scroll width and
  // height), or the painted frame's when the script cannot tell.
  std::pair<std::uint32_t, std::uint32_t> page_size(const core_paint::raster::Framebuffer& frame) {
    std::pair<std::uint32_t, std::uint32_t> size{frame.width, frame.height};
    auto text = page_->session.eval_repl(
        "JSON.stringify([document.documentElement.scrollWidth,document.documentElement.scrollHeight])");
    if (!text) return size;
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_string()) parsed = nlohmann::json::parse(parsed.get<std::string>(), nullptr, false);
    if (!parsed.is_array() || parsed.size() != 2 || !parsed[0].is_number() || !parsed[1].is_number()) return size;
    const double w = parsed[0].get<double>();
    const double h = parsed[1].get<double>();
    if (std::isfinite(w) && w >= 1) size.first = static_cast<std::uint32_t>(std::min(w, 1e6));
    if (std::isfinite(h) && h >= 1) size.second = static_cast<std::uint32_t>(std::min(h, 1e6));
    return size;
  }
  // The page's scroll offset as its scripts see it.
  std::pair<double, double> scroll_offset() {
    auto text = page_->session.eval_repl("JSON.stringify([scrollX, scrollY])");
    if (!text) return {0, 0};
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_string()) parsed = nlohmann::json::parse(parsed.get<std::string>(), nullptr, false);
    if (!parsed.is_array() || parsed.size() != 2 || !parsed[0].is_number() || !parsed[1].is_number()) return {0, 0};
    auto usable = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    return {usable(parsed[0].get<double>()), usable(parsed[1].get<double>())};
  }
  // Page.getLayoutMetrics: the DevTools viewport at the page's scroll offset, the
  // content at least as large as the viewport.
  std::string layout_metrics() {
    auto frame = page_->paint();
    auto [w, h] = page_size(frame);
    const std::string VW = std::to_string(viewport_.first), VH = std::to_string(viewport_.second);
    const std::string W = std::to_string(std::max(w, viewport_.first));
    const std::string H = std::to_string(std::max(h, viewport_.second));
    const auto [sx, sy] = scroll_offset();
    const std::string X = std::to_string(static_cast<long long>(sx)), Y = std::to_string(static_cast<long long>(sy));
    const std::string viewport =
        "{\"pageX\":" + X + ",\"pageY\":" + Y + ",\"clientWidth\":" + VW + ",\"clientHeight\":" + VH + "}";
    const std::string visual = "{\"offsetX\":0,\"offsetY\":0,\"pageX\":" + X + ",\"pageY\":" + Y +
                               ",\"clientWidth\":" + VW + ",\"clientHeight\":" + VH + ",\"scale\":1,\"zoom\":1}";
    const std::string content = "{\"x\":0,\"y\":0,\"width\":" + W + ",\"height\":" + H + "}";
    return "{\"layoutViewport\":" + viewport + ",\"visualViewport\":" + visual + ",\"contentSize\":" + content +
           ",\"cssLayoutViewport\":" + viewport + ",\"cssVisualViewport\":" + visual +
           ",\"cssContentSize\":" + content + "}";
  }
  // Emulation.setDeviceMetricsOverride (a width or height of 0 keeps the
  // default one) and Emulation.clearDeviceMetricsOverride: the page is laid
  // out again at the new viewport.
  std::string set_viewport(const std::string& method, const std::string& params_text) {
    std::pair<std::uint32_t, std::uint32_t> size{CDP_NAV_WIDTH, CDP_NAV_HEIGHT};
    auto params = nlohmann::json::parse(params_text, nullptr, false);
    if (method == "Emulation.setDeviceMetricsOverride" && params.is_object()) {
      auto dimension = [&](const char* key, std::uint32_t fallback) {
        auto it = params.find(key);
        if (it == params.end() || !it->is_number()) return fallback;
        const double v = it->get<double>();
        if (!std::isfinite(v) || v < 1) return fallback;
        return static_cast<std::uint32_t>(std::min(v, 4294967295.0));
      };
      size = {dimension("width", CDP_NAV_WIDTH), dimension("height", CDP_NAV_HEIGHT)};
      if (size.first > MAX_VIEWPORT || size.second > MAX_VIEWPORT)
        return R"({"error":{"code":-32602,"message":"Width and height values must be at most 16384"}})";
    }
    viewport_ = size;
    if (page_) page_->resize(size.first, size.second);
    return "{}";
  }
  // Page.captureScreenshot: the viewport at the top of the page, the whole page
  // (captureBeyondViewport without a clip), or `clip` in page coordinates
  // (scale 1); what lies past the painted page is white. PNG, or JPEG at
  // `quality` (80 when not given).
  std::string screenshot(const std::string& params_text) {
    auto frame = page_->paint();
    const auto [sx, sy] = scroll_offset();
    double x0 = sx, y0 = sy, x1 = sx + viewport_.first, y1 = sy + viewport_.second;
    std::string format = "png";
    bool beyond = false;
    int quality = 80;
    auto params = nlohmann::json::parse(params_text, nullptr, false);
    if (params.is_object()) {
      if (auto f = params.find("format"); f != params.end() && f->is_string()) format = f->get<std::string>();
      if (auto b = params.find("captureBeyondViewport"); b != params.end() && b->is_boolean()) beyond = b->get<bool>();
      if (auto q = params.find("quality"); q != params.end() && q->is_number())
        quality = static_cast<int>(std::clamp(q->get<double>(), 0.0, 100.0));
      auto clip = params.find("clip");
      if (clip != params.end() && clip->is_object()) {
        auto num = [&](const char* key) {
          auto it = clip->find(key);
          return it != clip->end() && it->is_number() ? it->get<double>() : 0.0;
        };
        x0 = num("x");
        y0 = num("y");
        x1 = x0 + num("width");
        y1 = y0 + num("height");
      } else if (beyond) {
        const auto [w, h] = page_size(frame);
        x0 = y0 = 0;
        x1 = std::max(w, viewport_.first);
        y1 = std::max(h, viewport_.second);
      }
    }
    if (format != "png" && format != "jpeg")
      return R"({"error":{"code":-32000,"message":"Unsupported image format"}})";
    auto clamp = [](double v) {
      if (!std::isfinite(v) || v < 0) return std::uint32_t{0};
      return static_cast<std::uint32_t>(std::min(std::round(v), static_cast<double>(MAX_VIEWPORT)));
    };
    const std::uint32_t left = clamp(x0), top = clamp(y0);
    const std::uint32_t cw = std::max<std::uint32_t>(clamp(x1) > left ? clamp(x1) - left : 0, 1);
    const std::uint32_t ch = std::max<std::uint32_t>(clamp(y1) > top ? clamp(y1) - top : 0, 1);
    if (static_cast<std::uint64_t>(cw) * ch > MAX_SHOT_PIXELS)
      return R"({"error":{"code":-32000,"message":"Unable to capture screenshot: area too large"}})";
    core_paint::raster::Framebuffer cut(cw, ch);
    std::fill(cut.pixels.begin(), cut.pixels.end(), std::uint8_t{255});
    if (left < frame.width) {
      const std::size_t count = static_cast<std::size_t>(std::min(cw, frame.width - left)) * 4;
      for (std::uint32_t row = 0; row < ch && top + row < frame.height; ++row) {
        const std::size_t from = (static_cast<std::size_t>(top + row) * frame.width + left) * 4;
        std::copy_n(frame.pixels.begin() + static_cast<std::ptrdiff_t>(from), count,
                    cut.pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row) * cw * 4));
      }
    }
    std::optional<std::vector<std::uint8_t>> bytes;
    if (format == "jpeg") {
      bytes = encode_jpeg(cut.width, cut.height, cut.pixels, quality);
    } else if (auto png = core_paint::png::encode_rgba_deflated(cut.width, cut.height, cut.pixels)) {
      bytes = std::move(*png);
    }
    if (!bytes) return R"({"error":{"code":-32000,"message":"screenshot encoding failed"}})";
    return "{\"data\":\"" + base64(*bytes) + "\"}";
  }
  void handle(cmd::CdpCall& c) {
    if (c.method.starts_with("Emulation.") && c.method.ends_with("DeviceMetricsOverride"))
      return answer(c.reply, Reply<std::string>(set_viewport(c.method, c.params)));
    if (!page_)
      return answer(c.reply,
                    Reply<std::string>(std::string(R"({"error":{"code":-32000,"message":"no page loaded"}})")));
    (void)core_js::vm::take_navigation_request();  // one a click in the window left
    if (c.method == "Page.captureScreenshot") return answer(c.reply, Reply<std::string>(screenshot(c.params)));
    if (c.method == "Page.getLayoutMetrics") return answer(c.reply, Reply<std::string>(layout_metrics()));
    std::string call_params = c.params;
    if (c.method == "DOM.setFileInputFiles") {
      auto with_files = read_input_files(c.params);
      if (!with_files) return answer(c.reply, Reply<std::string>(with_files.error()));
      call_params = std::move(*with_files);
    }
    std::string method = "\"\"";
    std::string params = "\"{}\"";
    try {
      method = nlohmann::json(c.method).dump();
    } catch (const nlohmann::json::exception&) {
    }
    try {
      params = nlohmann::json(call_params).dump();
    } catch (const nlohmann::json::exception&) {
    }
    std::string answer_text = cdp_eval("JSON.stringify((typeof __cdp!=='undefined'&&__cdp)?__cdp.send(" + method +
                                       ",JSON.parse(" + params +
                                       ")):{error:{code:-32000,message:'no __cdp on this page'}})");
    bool pending = false;
    for (int pass = 0; pass < 50; ++pass) {
      auto id = cdp_await_id(answer_text);
      pending = id.has_value();
      if (!pending) break;
      page_->pump();
      answer_text = cdp_eval("JSON.stringify(__cdp.send('Tolvar.takeAwait',{id:" + std::to_string(*id) + "}))");
      pending = cdp_await_id(answer_text).has_value();
    }
    if (pending)
      answer_text = R"x({"exceptionDetails":{"text":"awaitPromise: promise did not settle (timer-bound)"}})x";
    answer(c.reply, Reply<std::string>(navigation_answer(std::move(answer_text))));
  }
  // DOM.setFileInputFiles: the files its `files` names read for the page's
  // dispatcher, as `tolvarFiles` (name, MIME type by the name's extension,
  // bytes in base64). An unreadable file fails the call.
  static std::expected<std::string, std::string> read_input_files(const std::string& params_text) {
    auto fail = [](const std::string& message) {
      return std::unexpected("{\"error\":{\"code\":-32000,\"message\":" +
                             nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                             "}}");
    };
    auto params = nlohmann::json::parse(params_text, nullptr, false);
    if (!params.is_object()) return fail("Invalid parameters");
    auto files = params.find("files");
    if (files == params.end() || !files->is_array()) return fail("Invalid parameters: files");
    nlohmann::json chosen = nlohmann::json::array();
    for (const auto& path : *files) {
      if (!path.is_string()) return fail("Invalid parameters: files");
      const std::filesystem::path file(path.get<std::string>());
      std::ifstream in(file, std::ios::binary);
      std::vector<std::uint8_t> bytes;
      if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (!in && !in.eof()) return fail("Cannot read file: " + file.string());
      chosen.push_back({{"name", file.filename().string()}, {"type", file_type(file)}, {"data", base64(bytes)}});
    }
    params["tolvarFiles"] = std::move(chosen);
    return params.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  // The MIME type a chosen file is sent with, by its name's extension.
  static std::string file_type(const std::filesystem::path& file) {
    static constexpr std::pair<std::string_view, std::string_view> TYPES[] = {
        {".txt", "text/plain"},       {".html", "text/html"},          {".htm", "text/html"},
        {".css", "text/css"},         {".js", "text/javascript"},      {".json", "application/json"},
        {".xml", "text/xml"},         {".csv", "text/csv"},            {".png", "image/png"},
        {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},         {".gif", "image/gif"},
        {".webp", "image/webp"},      {".svg", "image/svg+xml"},       {".pdf", "application/pdf"},
        {".zip", "application/zip"},
    };
    std::string ext = file.extension().string();
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [suffix, type] : TYPES)
      if (ext == suffix) return std::string(type);
    return "application/octet-stream";
  }
  // A navigation the call asked for (a form's entries from the dispatcher, or
  // a script's) goes to the DevTools server in the answer: a GET as
  // "tolvarNavigate" for the server to load; any other method is loaded here
  // and named by "tolvarNavigate" with the kept response's "tolvarKept".
  std::string navigation_answer(std::string answer_text) {
    auto asked = core_js::vm::take_navigation_request();
    const bool submitted = answer_text.find("\"tolvarSubmit\"") != std::string::npos;
    const bool linked = answer_text.find("\"tolvarNavigate\"") != std::string::npos;
    if (!asked && !submitted && !linked) return answer_text;
    auto parsed = nlohmann::json::parse(answer_text, nullptr, false);
    if (!parsed.is_object() || parsed.contains("error")) return answer_text;
    std::optional<core_js::vm::NavigationRequest> target;
    if (auto form = parsed.find("tolvarSubmit"); form != parsed.end()) {
      target = submission_of(*form);
      parsed.erase(form);
    }
    if (auto link = parsed.find("tolvarNavigate"); link != parsed.end()) {
      target.reset();
      if (link->is_string()) expect_navigation(core_js::vm::NavigationRequest::get(link->get<std::string>()));
    }
    else if (!target) target = std::move(asked);
    if (target && target->method != "GET") {
      if (auto loaded = load_posted(*target, true)) {
        fresh_.reset();
        parsed["tolvarNavigate"] = loaded->first;
        parsed["tolvarKept"] = loaded->second;
      }
    } else if (target) {
      expect_navigation(*target);
      parsed["tolvarNavigate"] = target->url;
    }
    return parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  // What a load of a kept response that is gone answers.
  static constexpr std::string_view FORM_GONE =
      "the answer to this form is no longer kept; send the form again to see it";
  // Kept POST responses and form states: the newest this many.
  static constexpr std::size_t KEPT_PAGES = 16;
  std::deque<std::pair<std::uint64_t, engine_shot::KeptPage>> kept_;
  std::uint64_t next_kept_ = 1;
  std::deque<std::pair<std::string, std::string>> form_states_;  // (page URL, form state JSON)
  std::optional<engine_shot::PageSession> page_;
  // The GET the page shown asked for, with that page as its referrer.
  std::optional<core_js::vm::NavigationRequest> nav_from_;
  std::optional<engine_shot::PageSession> fresh_;
  bool devtools_page_ = false;  // page_ was loaded for the DevTools server
  BandView band_;
  // The DevTools viewport: navigations from the DevTools server lay out at it.
  // Bounds that keep a client's sizes from asking for gigabytes of pixels.
  static constexpr std::uint32_t MAX_VIEWPORT = 16384;
  static constexpr std::uint64_t MAX_SHOT_PIXELS = std::uint64_t{1} << 26;
  std::pair<std::uint32_t, std::uint32_t> viewport_{CDP_NAV_WIDTH, CDP_NAV_HEIGHT};
  std::optional<AudioHandle> audio_;  // declared last: dropped first when the thread ends
};

void serve(CommandQueue* queue);

void thread_main(std::shared_ptr<CommandQueue> queue,
                 std::optional<std::pair<std::filesystem::path, std::string>> storage) {
  if (storage) {
    if (auto backend = engine_storage::SqliteBackend::open(storage->first, storage->second))
      core_js::storage_host::set_storage_backend(std::move(backend));
    storage.reset();
  }
  if (engine_shot::gpu_filters::enable())
    std::fprintf(stderr, "engine: GPU filters on (%s)\n", engine_shot::gpu_filters::device_name().value_or("").c_str());
  serve(queue.get());
  // The last sender returns once thread_done is set and the process may end
  // then: the script storage is closed, the scripts' tables are emptied and
  // the GPU device (whose driver may unload with it) and the thread's OpenSSL
  // state are let go first, not
  // while thread-local objects go after that.
  core_js::storage_host::set_storage_backend(nullptr);
  core_js::vm::empty_thread_tables();
  engine_shot::gpu_filters::disable();
  OPENSSL_thread_stop();  // the thread's OpenSSL state (the storage cipher's)
  std::lock_guard guard(queue->mutex);
  queue->thread_done = true;
  queue->ready.notify_all();
}

void serve(CommandQueue* queue) {
  EngineThread engine;
  for (;;) {
    EngineCmd command;
    {
      std::unique_lock guard(queue->mutex);
      queue->ready.wait(guard, [&] { return !queue->items.empty() || queue->senders == 0; });
      if (queue->items.empty()) {
        queue->receiver_gone = true;
        return;
      }
      command = std::move(queue->items.front());
      queue->items.pop_front();
    }
    try {
      engine.run(command);
    } catch (...) {
      // A fault inside the engine ends the thread: this command's waiter and
      // every queued one get "engine reply lost", later senders "engine thread gone".
      std::deque<EngineCmd> dropped;
      {
        std::lock_guard guard(queue->mutex);
        queue->receiver_gone = true;
        dropped.swap(queue->items);
      }
      return;
    }
  }
}

}  // namespace

std::unique_ptr<EngineSession> spawn_engine_session(
    std::optional<std::pair<std::filesystem::path, std::string>> storage) {
  auto queue = std::make_shared<CommandQueue>();
  auto session = std::make_unique<EngineSession>(queue);
  std::thread(thread_main, queue, std::move(storage)).detach();
  return session;
}

}  // namespace browser_lib::engine_bridge
