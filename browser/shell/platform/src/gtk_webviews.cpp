// Windows, webviews, the asset scheme, the IPC bridge and event delivery on
// GTK 3 and WebKitGTK 4.1.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <filesystem>
#include <thread>
#include <nlohmann/json.hpp>
#include <vector>

#include "browser_lib/platform/assets.h"
#include "browser_lib/platform/data_dir.h"
#include "browser_lib/platform/ipc.h"
#include "browser_lib/platform/main_thread.h"
#include "browser_lib/platform/webviews.h"
#include "gtk_internal.h"

namespace browser_lib::platform {
namespace {

// Keeps the application's windows and webviews in two label-keyed lists and connects UI pages to
// native code. A UI page loads through serve_asset, calls in through on_script_message, and gets
// its answer through a Resolver; events go out through send_event and deliver. Tab webviews lie
// over the UI view at rectangles that on_child_position reads from the list. A closing window
// stays listed until its UI pages have run their last events. The lists have no lock and belong to
// the GTK main thread; only answers may come from elsewhere, by way of post_to_main.
struct WindowEntry {
  std::string label;
  GtkWidget* window = nullptr;
  GtkWidget* overlay = nullptr;
  // Stays 0 by 0 until the first allocation, which is how on_content_allocated tells the building
  // of the window from a resize.
  PhysicalSize last_size;
  bool closing = false;  // a close request is being handled
};

// The view pointer is borrowed: the widget belongs to its container, so an entry has to leave the
// list when its widget is destroyed. page_loaded and held matter for UI webviews only, rect for
// tab webviews only.
struct WebviewEntry {
  std::string label;
  WebKitWebView* view = nullptr;
  WebviewKind kind = WebviewKind::ui;
  std::string window;
  // A UI page hears events only once it has loaded (its listeners exist
  // then); events sent before are held here, in order.
  bool page_loaded = false;
  std::vector<std::pair<std::string, std::string>> held;
  // A tab webview's rectangle in its window's content area.
  Rect rect;
};

// Events held for a UI page that never finishes loading are bounded.
constexpr std::size_t MAX_HELD_EVENTS = 4096;

// Entries lie in vectors, so a pointer from find_window or find_webview is good only until the
// list next grows or shrinks. Look the label up again after running a callback that may open or
// close windows.
std::vector<WindowEntry> g_windows;
std::vector<WebviewEntry> g_webviews;

gboolean on_child_position(GtkOverlay*, GtkWidget* child, GdkRectangle* alloc, gpointer);

// The events each UI webview's page listens to, by listener id.
struct Listener {
  std::string webview;
  std::string event;
  std::uint64_t id = 0;
};
std::vector<Listener> g_listeners;
std::uint64_t g_next_listener = 1;

// One match is enough, however many listeners a page has: the native side delivers an event once
// per page, and the page's own dispatch hands it to each handler of that name.
bool listens(std::string_view webview, std::string_view event) {
  return std::any_of(g_listeners.begin(), g_listeners.end(),
                     [&](const Listener& l) { return l.webview == webview && l.event == event; });
}

WindowEntry* find_window(std::string_view label);

std::span<const Asset> g_assets;
AssetServer g_asset_server;
// Compared with the key in each call; while it is empty, on_script_message skips the comparison.
std::string g_invoke_key;
InvokeGate g_invoke_gate;
std::vector<InvokeHandler> g_invoke_handlers;
std::function<void(const WindowEvent&)> g_window_events;
WebKitWebContext* g_ui_context = nullptr;
// Shared by the tab webviews that are added without a context, so those tabs share one in-memory
// store.
WebKitWebContext* g_ephemeral_context = nullptr;
// The automation session's view and the name it reports (set: automation on).
struct Automation {
  std::string webview;
  std::string app_name;
  std::string version;
};
std::optional<Automation> g_automation;

WindowEntry* find_window(std::string_view label) {
  for (auto& w : g_windows)
    if (w.label == label) return &w;
  return nullptr;
}

WebviewEntry* find_webview(std::string_view label) {
  for (auto& v : g_webviews)
    if (v.label == label) return &v;
  return nullptr;
}

std::unexpected<Error> no_window(std::string_view label) { return std::unexpected("no window " + std::string(label)); }
std::unexpected<Error> no_webview(std::string_view label) {
  return std::unexpected("no webview " + std::string(label));
}

// ---- Asset scheme -------------------------------------------------------------

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string prefix = std::string(ASSET_ORIGIN) + "/";
  // Reduces the address to a path relative to the origin, without query or fragment: the origin
  // followed by "/a/b.js?v=1#top" gives "a/b.js". An address outside the origin gives an empty
  // path.
  std::string path = uri.starts_with(prefix) ? uri.substr(prefix.size()) : std::string();
  if (auto cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
  // The server, when set, is asked before the asset table and gets the path with a leading slash,
  // so the bare origin arrives as "/". If it returns nothing, the table is searched.
  if (g_asset_server) {
    if (auto served = g_asset_server("/" + path)) {
      auto* body = new std::string(std::move(served->body));
      // The stream owns the body until WebKit has read it.
      GBytes* bytes = g_bytes_new_with_free_func(
          body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      g_bytes_unref(bytes);
      // body is still alive here although bytes was released above, because the stream holds its
      // own reference to the bytes.
      WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
      webkit_uri_scheme_response_set_content_type(response, served->mime.c_str());
      webkit_uri_scheme_response_set_status(response, 200, "OK");
      if (!served->policy.empty()) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", served->policy.c_str());
        // The response takes ownership of the headers, so they are not released here.
        webkit_uri_scheme_response_set_http_headers(response, headers);
      }
      webkit_uri_scheme_request_finish_with_response(request, response);
      g_object_unref(response);
      g_object_unref(stream);
      return;
    }
  }
  // The default page applies to the table lookup only; the server has already been asked for "/".
  if (path.empty()) path = "index.html";
  for (const auto& asset : g_assets) {
    if (asset.path != path) continue;
    // The stream reads the table's bytes in place, without a copy or a free function, so the
    // memory behind g_assets has to outlive every request.
    GInputStream* stream = g_memory_input_stream_new_from_data(asset.bytes.data(), asset.bytes.size(), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, asset.bytes.size());
    const std::string mime(asset.mime);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    return;
  }
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset %s", path.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Each session's browsing context is the automation view (it stays in its
// window; the session drives the interface itself).
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer) {
  // A null return means no view for the session. That happens when the named webview is not open,
  // or when it was created without automation control.
  WebviewEntry* v = g_automation ? find_webview(g_automation->webview) : nullptr;
  return v && webkit_web_view_is_controlled_by_automation(v->view) ? v->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  if (!g_automation) return;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, g_automation->app_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Missing parts stay 0: "2.5" fills two numbers and gives 2.5.0. Text that does not start with a
  // number fills none, and no version is set.
  if (std::sscanf(g_automation->version.c_str(), "%u.%u.%u", &major, &minor, &micro) >= 1)
    webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                        static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), nullptr);
}

// Earlier versions left the interface's storage in WebKit's default folders
// under the home folder, named after the program: its preferences move into
// the data folder once, and its disk cache (site icons, in plain files) goes,
// off the main thread. A folder given to the process (a tool's, a test's)
// leaves the home folder alone.
void adopt_default_ui_folders(const std::filesystem::path& ui) {
  const char* program = g_get_prgname();
  if (!app_data_dir_is_default() || !program || !*program) return;
  std::error_code ec;
  const auto old_data = std::filesystem::path(g_get_user_data_dir()) / program;
  // The move happens only while the new folder does not exist, so later runs never overwrite it. A
  // failed rename is ignored, and the interface then starts with new storage.
  if (!std::filesystem::exists(ui, ec) && std::filesystem::is_directory(old_data, ec))
    std::filesystem::rename(old_data, ui, ec);
  auto old_cache = std::filesystem::path(g_get_user_cache_dir()) / program;
  // The detached thread owns its copy of the path, since this function may return before the
  // removal ends.
  if (std::filesystem::exists(old_cache, ec))
    std::thread([old_cache = std::move(old_cache)] {
      std::error_code ignored;
      std::filesystem::remove_all(old_cache, ignored);
    }).detach();
}

// The interface's own storage (its preferences in local storage) in the data
// folder, never under the home folder's default WebKit folders; without a data
// folder, in memory.
WebKitWebsiteDataManager* ui_data_manager() {
  auto dir = app_data_dir();
  if (!dir || !make_private_dir(*dir)) return webkit_website_data_manager_new_ephemeral();
  const auto ui = *dir / "ui";
  // Has to run before the ui folder is made on the next line, because an existing ui folder rules
  // out the move.
  adopt_default_ui_folders(ui);
  if (!make_private_dir(ui)) return webkit_website_data_manager_new_ephemeral();
  const std::string data = ui.string();
  const std::string cache = (ui / "cache").string();
  return WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                  data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
}

// Builds the context on first use and returns the same one afterwards. Everything read here, above
// all g_automation, therefore has to be set before the first UI webview or other caller asks for
// the context.
WebKitWebContext* ui_context() {
  if (g_ui_context) return g_ui_context;
  g_ui_context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", ui_data_manager(), nullptr));
  // The interface comes from memory; what it shows from the web (site icons)
  // is kept off the disk: no disk cache, no back-forward cache.
  webkit_web_context_set_cache_model(g_ui_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (g_automation) {
    webkit_web_context_set_automation_allowed(g_ui_context, TRUE);
    g_signal_connect(g_ui_context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  const std::string scheme(ASSET_SCHEME);
  webkit_web_context_register_uri_scheme(g_ui_context, scheme.c_str(), serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(g_ui_context);
  // Registering the scheme as secure lets pages on it use features that WebKit keeps for secure
  // contexts, and the CORS registration lets them make cross-origin requests to it.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return g_ui_context;
}

// The slash in the prefix makes the origin match as a whole: the origin itself and any path below
// it pass, but a longer host name that merely begins with the same characters does not.
bool on_asset_origin(std::string_view uri) {
  const std::string prefix = std::string(ASSET_ORIGIN) + "/";
  return uri.starts_with(prefix) || uri == ASSET_ORIGIN;
}

// A UI webview stays on the asset scheme (its frames too) and opens no windows.
gboolean ui_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves a decision to WebKit's default handling. TRUE means it was settled here, which in
  // this function is always a refusal.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri ? uri : "";
  if (!on_asset_origin(target) && target != "about:blank") {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// ---- IPC ------------------------------------------------------------------------

constexpr const char* SHIM = R"JS((() => {
  if (window.__TOLVAR__) return;
  const bridge = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tolvar;
  const invoke = (cmd, args) => {
    if (!bridge) return Promise.reject('no IPC bridge');
    const message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args, key: KEY });
    return bridge.postMessage(message).then((text) => {
      const answer = JSON.parse(text);
      if ('err' in answer) throw answer.err;
      return answer.ok;
    });
  };
  // A listener takes events as soon as it is made; the shell delivers them
  // once its listen call is handled, and the promise gives the unlisten function.
  let nextHandler = 1;
  const handlers = new Map();
  const listen = (event, callback) => {
    const name = String(event);
    const handler = nextHandler++;
    handlers.set(handler, { name, callback });
    return invoke('plugin:event|listen', { event: name, target: { kind: 'Any' }, handler }).then(
      (eventId) => () => {
        if (!handlers.delete(handler)) return;
        invoke('plugin:event|unlisten', { event: name, eventId }).catch(() => {});
      },
      (error) => {
        handlers.delete(handler);
        throw error;
      });
  };
  const dispatch = (event, payload) => {
    const value = JSON.parse(payload);
    for (const [handler, entry] of Array.from(handlers)) {
      if (entry.name !== event || !handlers.has(handler)) continue;
      try { entry.callback({ event, payload: value }); } catch (e) { console.error(e); }
    }
  };
  Object.defineProperty(window, '__TOLVAR__', {
    value: Object.freeze({ invoke, listen, dispatch, label: LABEL, windowLabel: WINDOW }),
  });
})();)JS";

}  // namespace

// The single answer owed to one call. Every copy of a Resolver shares this state, so a handler may
// keep a copy and answer later, from another thread if need be. It holds either a reply with its
// context or a sink.
struct Resolver::State {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;  // makes the answer's value
  std::atomic<bool> answered{false};
  std::function<void(std::string)> sink;  // set: answers go there instead

  void answer(std::string text) {
    // The atomic exchange lets exactly one caller through; a second resolve or reject, even a
    // simultaneous one on another thread, is dropped.
    if (answered.exchange(true)) return;
    if (sink) {
      // A sink runs at once on the answering thread, while a page's reply below is sent on the
      // main thread.
      sink(std::move(text));
      return;
    }
    WebKitScriptMessageReply* r = reply;
    JSCContext* c = context;
    reply = nullptr;
    context = nullptr;
    // WebKit and JavaScriptCore objects must be used on the main thread. The lambda takes over
    // both references and does not touch this State, so it can still run after the State is gone,
    // including when the destructor posted it.
    post_to_main([r, c, text = std::move(text)] {
      // The answer is one JSON text: {"ok": value} or {"err": text}.
      JSCValue* value = jsc_value_new_string(c, text.c_str());
      webkit_script_message_reply_return_value(r, value);
      g_object_unref(value);
      g_object_unref(c);
      webkit_script_message_reply_unref(r);
    });
  }
  // When the last Resolver copy goes without an answer, the caller gets an error, so the promise
  // in the page does not stay pending.
  ~State() {
    if (!answered.load()) answer(nlohmann::json{{"err", "no answer"}}.dump());
  }
};

Resolver::Resolver(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Makes a Resolver that has no page behind it. The sink gets the same JSON text a page would, at
// most once.
Resolver make_resolver(std::function<void(std::string answer)> sink) {
  auto state = std::make_shared<Resolver::State>();
  state->sink = std::move(sink);
  return Resolver(std::move(state));
}

// The argument has to be valid JSON text, as it is pasted in unchanged: 42 becomes {"ok":42}, and
// a string must arrive with its quotes.
void Resolver::resolve(std::string json) const { state_->answer("{\"ok\":" + json + "}"); }

void Resolver::reject(std::string error) const {
  // Error texts may hold bytes that are not UTF-8. The replace mode swaps those for a replacement
  // character, where the default mode would throw.
  state_->answer(nlohmann::json{{"err", error}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Handlers are tried in the order they are added, and the first to return true ends the search, so
// an earlier handler wins when two know the same command.
void add_invoke_handler(InvokeHandler handler) { g_invoke_handlers.push_back(std::move(handler)); }

namespace {

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  const std::string label = static_cast<const char*>(data);
  // The reply and the context are referenced because the answer may be sent long after this signal
  // handler returns. The matching releases are in State::answer, or in the wrong-key branch below.
  auto state = std::make_shared<Resolver::State>();
  state->reply = webkit_script_message_reply_ref(reply);
  state->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  Resolver resolver(state);
  // Only a UI webview still showing the asset scheme may call.
  WebviewEntry* caller = find_webview(label);
  const char* uri = caller ? webkit_web_view_get_uri(caller->view) : nullptr;
  // The address is read from the view at the time of the call, so what counts is the page showing
  // now, not the one the webview was opened with.
  if (!caller || caller->kind != WebviewKind::ui || !uri || !on_asset_origin(uri)) {
    resolver.reject("not allowed");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    resolver.reject("malformed call");
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  // With exceptions off, broken JSON gives a discarded value, which fails the is_object test
  // below. ordered_json keeps the argument keys in the order the page wrote them.
  auto message = nlohmann::ordered_json::parse(text, nullptr, false);  // the arguments as sent
  g_free(text);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    resolver.reject("malformed call");
    return TRUE;
  }
  // Arguments are passed on as JSON text, with "{}" standing in when the page sent none. The copy
  // of the resolver in the call is what lets a handler answer after this function has returned.
  Invocation call{message["cmd"].get<std::string>(),
                  message.contains("args") ? message["args"].dump() : std::string("{}"), caller->label,
                  caller->window, resolver, uri};
  // A call without this run's invocation key gets no answer at all.
  if (!g_invoke_key.empty() &&
      (!message.contains("key") || !message["key"].is_string() || message["key"].get<std::string>() != g_invoke_key)) {
    std::fprintf(stderr, "ipc: a call from %s carries a wrong invocation key\n", caller->label.c_str());
    // Marking the state answered first keeps its destructor from sending "no answer". As answer()
    // will not run now, the two references it would have released are released here.
    state->answered = true;
    webkit_script_message_reply_unref(state->reply);
    g_object_unref(state->context);
    state->reply = nullptr;
    state->context = nullptr;
    return TRUE;
  }
  // The gate sees the parsed call before any handler does. A returned text refuses the call and
  // becomes the page's error; an empty result lets the call through.
  if (g_invoke_gate) {
    if (auto refusal = g_invoke_gate(call, uri)) {
      resolver.reject(std::move(*refusal));
      return TRUE;
    }
  }
  // A handler that returns true has taken the call, whether it has answered yet or not.
  for (const auto& handler : g_invoke_handlers)
    if (handler(call)) return TRUE;
  resolver.reject("unknown command " + call.command);
  return TRUE;
}

// Frees the label copy given to a signal connection, once GLib drops the closure.
void free_label(gpointer data, GClosure*) { g_free(data); }

// A new page in a UI webview starts without listeners; events for it are held
// again until it has loaded.
void on_ui_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  const std::string_view label = static_cast<const char*>(data);
  WebviewEntry* v = find_webview(label);
  if (event == WEBKIT_LOAD_STARTED && v) v->page_loaded = false;
  if (event == WEBKIT_LOAD_FINISHED && v) v->page_loaded = true;
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // Listeners go at commit, when the new page replaces the old one. Until then the old page is
  // still showing and keeps its events. Held events are left alone, for the new page to collect
  // through listen.
  std::erase_if(g_listeners, [&](const Listener& l) { return l.webview == label; });
}

// ---- Window events -------------------------------------------------------------

void on_content_allocated(GtkWidget* overlay, GdkRectangle* alloc, gpointer) {
  for (auto& w : g_windows) {
    if (w.overlay != overlay) continue;
    const int scale = gtk_widget_get_scale_factor(overlay);
    // GTK allocates in logical pixels while the event carries physical ones: 800 by 600 at scale 2
    // is reported as 1600 by 1200.
    const PhysicalSize size{static_cast<std::uint32_t>(alloc->width * scale),
                            static_cast<std::uint32_t>(alloc->height * scale)};
    // GTK may allocate the same size again, for instance when a child asks for a new layout; only
    // a real change is reported.
    if (size.width == w.last_size.width && size.height == w.last_size.height) return;
    const bool first = w.last_size.width == 0 && w.last_size.height == 0;
    w.last_size = size;
    // The first allocation is the window being built, not a resize.
    if (!first && g_window_events) g_window_events({WindowEvent::Kind::resized, w.label, size});
    return;
  }
}

// A close in progress: the window is destroyed once each of its UI webviews
// has run everything sent to it before (a no-op script call behind the
// events, answered in order), or after CLOSE_WAIT_MS, whichever comes first.
constexpr guint CLOSE_WAIT_MS = 1000;

// Shared by the timer and by every fence call, each of which owns a heap-allocated shared_ptr to
// it, so it lives until the last of them has run or been dropped.
struct CloseHold {
  GtkWidget* window = nullptr;
  int pending = 0;  // fence calls not yet answered
  bool done = false;
  guint timer = 0;

  void finish() {
    if (done) return;
    done = true;
    // Removing the timer also frees the timer's shared_ptr. The caller's own copy keeps this
    // object alive meanwhile.
    if (timer) g_source_remove(timer);
    timer = 0;
    // The window may have gone meanwhile (the application ended it).
    for (const auto& w : g_windows) {
      // The reference taken in on_delete keeps this address from being reused by a newer window,
      // so comparing pointers identifies the right one. A window no longer in the list has already
      // been destroyed and needs only the release below.
      if (w.window != window) continue;
      gtk_widget_destroy(window);
      break;
    }
    g_object_unref(window);
  }
};

// Runs once for each fence, whether the script succeeded or failed. A failed call gives a null
// value and still counts as answered, so a page that has crashed does not use up the whole wait.
void on_fence_answered(GObject* view, GAsyncResult* result, gpointer data) {
  auto* hold = static_cast<std::shared_ptr<CloseHold>*>(data);
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
    g_object_unref(value);
  // With two UI webviews, pending goes 2, 1, 0 and the second answer closes the window. An answer
  // that comes after the timeout still counts down, but finish() then returns at once.
  if (--(*hold)->pending == 0) (*hold)->finish();
  delete hold;
}

// The timer id is cleared before finish(), which would otherwise remove the source that is running
// at this moment; returning G_SOURCE_REMOVE ends it.
gboolean on_close_wait_over(gpointer data) {
  auto* hold = static_cast<std::shared_ptr<CloseHold>*>(data);
  (*hold)->timer = 0;
  (*hold)->finish();
  return G_SOURCE_REMOVE;
}

// Returning TRUE stops GTK from destroying the window itself, and finish() does so later. FALSE is
// returned only for a window not in the list, which GTK may then destroy in the usual way.
gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer) {
  auto entry = [&]() -> WindowEntry* {
    for (auto& w : g_windows)
      if (w.window == window) return &w;
    return nullptr;
  };
  WindowEntry* w = entry();
  if (!w) return FALSE;
  if (w->closing) return TRUE;  // already closing
  const std::string label = w->label;
  // The handler still counts this window as open; from then on it is gone for
  // the rest of the application, though its pages still take events.
  if (g_window_events) g_window_events({WindowEvent::Kind::close_requested, label, {}});
  // The entry is looked up again because the event handler may have opened or closed windows,
  // which moves or removes list entries.
  w = entry();
  if (!w) return TRUE;
  w->closing = true;
  // The close is never prevented, only held until the window's interface has
  // run the events its close sent (a page dies with its window).
  auto hold = std::make_shared<CloseHold>();
  hold->window = GTK_WIDGET(g_object_ref(window));
  for (const auto& v : g_webviews) {
    if (v.kind != WebviewKind::ui || v.window != label) continue;
    // Counted before the call is made. The answers arrive through the main loop, so none can come
    // in before the loop is done and bring the count to 0 too early.
    ++hold->pending;
    webkit_web_view_call_async_javascript_function(v.view, "return 0;", -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_fence_answered, new std::shared_ptr<CloseHold>(hold));
  }
  // Without a UI page there is nothing to wait for, so the window goes right away.
  if (hold->pending == 0) {
    hold->finish();
    return TRUE;
  }
  // The limit for a page that never answers, for example one stuck in a script. If the fences
  // finish first, finish() removes this timer.
  hold->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, CLOSE_WAIT_MS, on_close_wait_over,
                                   new std::shared_ptr<CloseHold>(hold),
                                   [](gpointer data) { delete static_cast<std::shared_ptr<CloseHold>*>(data); });
  return TRUE;
}

// The one place where a window and its webviews leave the lists, whichever way the window was
// destroyed.
void on_destroy(GtkWidget* window, gpointer) {
  auto it = std::find_if(g_windows.begin(), g_windows.end(), [&](const WindowEntry& w) { return w.window == window; });
  if (it == g_windows.end()) return;
  const std::string label = it->label;
  g_windows.erase(it);
  // Listeners go before the webviews, because finding a listener's window needs its webview's
  // entry. Listeners whose webview is already gone are dropped as well.
  std::erase_if(g_listeners, [&](const Listener& l) {
    const WebviewEntry* v = find_webview(l.webview);
    return !v || v->window == label;
  });
  std::erase_if(g_webviews, [&](const WebviewEntry& v) { return v.window == label; });
}

// Starts the page's dispatch without waiting for a result. Name and payload travel as script
// arguments and are not pasted into the source, so quotes or line breaks in them need no escaping;
// dispatch parses the payload as JSON.
void deliver(WebKitWebView* view, std::string_view event, std::string_view payload) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  const std::string name(event);
  const std::string body(payload);
  g_variant_dict_insert(&args, "name", "s", name.c_str());
  g_variant_dict_insert(&args, "payload", "s", body.c_str());
  webkit_web_view_call_async_javascript_function(
      view, "if (window.__TOLVAR__) window.__TOLVAR__.dispatch(name, payload);", -1, g_variant_dict_end(&args),
      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// An event for a UI page that does not listen to it yet is held while the page
// is still loading (its listeners are made by its first scripts) and handed
// over when it starts to listen; once loaded, a page hears only what it listens to.
void send_event(WebviewEntry& v, std::string_view event, std::string_view payload) {
  const WindowEntry* w = find_window(v.window);
  // Events for a closing window are dropped. Its fence calls have been queued by then, and a later
  // event would not be waited for.
  if (!w || w->closing) return;
  // Listening comes before the load state: a page that has made its listener while still loading
  // gets the event directly.
  if (listens(v.label, event)) return deliver(v.view, event, payload);
  if (v.page_loaded) return;
  // When the queue is full the oldest event goes, so that the newest 4096 are kept.
  if (v.held.size() >= MAX_HELD_EVENTS) v.held.erase(v.held.begin());
  v.held.emplace_back(std::string(event), std::string(payload));
}

}  // namespace

// ---- Assets ---------------------------------------------------------------------

void set_asset_table(std::span<const Asset> table) { g_assets = table; }

void set_asset_server(AssetServer server) { g_asset_server = std::move(server); }

// add_ui_webview copies the key into the page's script, so it has to be set before the first UI
// webview is added. After a change, the calls of webviews already open no longer match.
void set_invoke_key(std::string key) { g_invoke_key = std::move(key); }

void set_invoke_gate(InvokeGate gate) { g_invoke_gate = std::move(gate); }

// Call this before the UI context and the automated webview are created: the context allows
// automation, and the view accepts control, only at creation.
void enable_automation(std::string webview, std::string app_name, std::string version) {
  g_automation = Automation{std::move(webview), std::move(app_name), std::move(version)};
}

std::string asset_url(std::string_view path) { return std::string(ASSET_ORIGIN) + "/" + std::string(path); }

// Chooses by the end of the path, with case taken into account: "lib/a.min.js" is text/javascript,
// while "A.PNG" falls through to application/octet-stream. No listed ending is the tail of
// another, so their order does not matter.
std::string_view mime_for_path(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},       {".js", "text/javascript"},  {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},        {".jpg", "image/jpeg"},      {".webp", "image/webp"},
      {".woff2", "font/woff2"},     {".woff", "font/woff"},      {".ttf", "font/ttf"},
      {".ico", "image/x-icon"},     {".txt", "text/plain"},
  };
  for (const auto& [ext, type] : kTypes)
    if (path.ends_with(ext)) return type;
  return "application/octet-stream";
}

// ---- Windows ---------------------------------------------------------------------

// Without a compositor GTK draws the client-side frame solid: the theme's 4 px
// resize edge plus a 1 px border on every side. The border goes, so the frame is
// the 4 px edge alone.
static void install_frame_style() {
  static bool installed = false;
  GdkScreen* screen = gdk_screen_get_default();
  // Without a screen the flag stays unset, so the next window tries again. Once installed, the
  // rule holds for the whole screen and must not be added twice.
  if (installed || !screen) return;
  installed = true;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, ".solid-csd decoration { border-width: 0; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

std::expected<void, Error> create_window(const WindowParams& params) {
  GtkApplication* app = gtk::application();
  if (!app) return std::unexpected("the application is not running");
  if (WindowEntry* old = find_window(params.label); old && old->closing) {
    // Destroying runs on_destroy before it returns, which takes the old entry out of the list and
    // frees the label for the check below. The old window's CloseHold later finds it unlisted and
    // only drops its reference.
    gtk_widget_destroy(old->window);  // a window of that label closing: it goes now
  }
  if (find_window(params.label)) return std::unexpected("a window labelled " + params.label + " already exists");
  install_frame_style();
  GtkWidget* window = gtk_application_window_new(app);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
  gtk_window_set_title(GTK_WINDOW(window), params.title.c_str());
  // An empty client-side title bar: the interface draws its own bar.
  // A hidden title bar widget keeps the window client-side decorated without
  // any bar of its own.
  GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  // Keeps the show_all call at the end of this function from making the title bar visible.
  gtk_widget_set_no_show_all(titlebar, TRUE);
  gtk_window_set_titlebar(GTK_WINDOW(window), titlebar);
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(params.size.width),
                              static_cast<int>(params.size.height));
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), gtk::skip_taskbar());
  if (GdkPixbuf* icon = gtk::default_icon()) gtk_window_set_icon(GTK_WINDOW(window), icon);
  GtkWidget* overlay = gtk_overlay_new();
  // The minimum is requested for the content, not the window, so the frame comes on top of it.
  gtk_widget_set_size_request(overlay, static_cast<int>(params.min_size.width), static_cast<int>(params.min_size.height));
  gtk_container_add(GTK_CONTAINER(window), overlay);
  g_signal_connect(overlay, "size-allocate", G_CALLBACK(on_content_allocated), nullptr);
  g_signal_connect(overlay, "get-child-position", G_CALLBACK(on_child_position), nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
  g_object_set_data_full(G_OBJECT(window), "tolvar-label", g_strdup(params.label.c_str()), g_free);
  // Listed before the window is shown, because the size and close handlers find the window through
  // this list.
  g_windows.push_back({params.label, window, overlay, {}});
  gtk_widget_show_all(window);
  return {};
}

// A folder that is missing or cannot be read sets ec, so the loop does not run and the answer is
// false.
bool has_gpu_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // "renderD" is 7 characters long and at least one digit has to follow: "renderD128" counts,
    // while "renderD" and "card0" do not.
    if (name.size() > 7 && name.starts_with("renderD") &&
        name.find_first_not_of("0123456789", 7) == std::string::npos)
      return true;
  }
  return false;
}

std::expected<void, Error> add_ui_webview(std::string_view window, std::string_view label,
                                          std::string_view start_page) {
  WindowEntry* w = find_window(window);
  if (!w) return no_window(window);
  if (find_webview(label)) return std::unexpected("a webview labelled " + std::string(label) + " already exists");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // JSON dumps serve as JavaScript string literals here, so quotes or backslashes in a label are
  // escaped and cannot break the script.
  const std::string prelude = "const LABEL = " + nlohmann::json(label).dump() +
                              ", WINDOW = " + nlohmann::json(window).dump() +
                              ", KEY = " + nlohmann::json(g_invoke_key).dump() + ";\n";
  // The outer braces make a block scope: LABEL, WINDOW and KEY are seen by the shim but do not
  // become names that the page's own scripts can read.
  const std::string shim = "{\n" + prelude + SHIM + "\n}";
  WebKitUserScript* script =
      webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tolvar", nullptr);
  // The handler gets its own copy of the label rather than a pointer to the list entry, which may
  // move. free_label releases the copy with the connection.
  g_signal_connect_data(content, "script-message-with-reply-received::tolvar", G_CALLBACK(on_script_message),
                        g_strndup(label.data(), label.size()), free_label, GConnectFlags(0));
  const gboolean automated = g_automation && g_automation->webview == label;
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ui_context(), "user-content-manager",
                                            content, "is-controlled-by-automation", automated, nullptr));
  // The view holds its own reference to the content manager, so the one from its creation is given
  // up.
  g_object_unref(content);
  // Software OpenGL: the compositor's first frame costs far more than drawing
  // without it (the tab webviews never use it).
  static const bool gpu = has_gpu_render_node();
  if (!gpu)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The driver reads the automated page's console (policy violations, errors)
  // where WebKit writes it: the program's standard error.
  if (automated) webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(ui_decide_policy), nullptr);
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_ui_load_changed), g_strndup(label.data(), label.size()),
                        free_label, GConnectFlags(0));
  gtk_container_add(GTK_CONTAINER(w->overlay), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  // Listed before the load starts, since the load and message handlers look the webview up by
  // label and ignore or refuse one they cannot find.
  g_webviews.push_back({std::string(label), view, WebviewKind::ui, w->label, false, {}});
  webkit_web_view_load_uri(view, asset_url(start_page).c_str());
  return {};
}

namespace {

// The tab layer gives a tab webview exactly its rectangle (at least 1 by 1):
// left to its own size request, the overlay would keep a webview at its
// natural size, larger than a small rectangle.
gboolean on_child_position(GtkOverlay*, GtkWidget* child, GdkRectangle* alloc, gpointer) {
  for (const auto& v : g_webviews) {
    // Any other child returns FALSE below and so gets the overlay's default placement.
    if (GTK_WIDGET(v.view) != child || v.kind != WebviewKind::tab) continue;
    alloc->x = static_cast<int>(v.rect.x);
    alloc->y = static_cast<int>(v.rect.y);
    // Fractions are cut off, and the lower limit covers collapsed rectangles: a width of 0.6
    // becomes 0 and is then raised to 1.
    alloc->width = std::max(1, static_cast<int>(v.rect.width));
    alloc->height = std::max(1, static_cast<int>(v.rect.height));
    return TRUE;
  }
  return FALSE;
}

// Sets the size request only; the position comes from on_child_position, which reads the entry's
// rect.
void place_tab(GtkWidget* view, const Rect& rect) {
  gtk_widget_set_halign(view, GTK_ALIGN_START);
  gtk_widget_set_valign(view, GTK_ALIGN_START);
  gtk_widget_set_size_request(view, std::max(1, static_cast<int>(rect.width)),
                              std::max(1, static_cast<int>(rect.height)));
}

}  // namespace

std::expected<void, Error> add_tab_webview(std::string_view window, const TabWebviewParams& params) {
  WindowEntry* w = find_window(window);
  if (!w) return no_window(window);
  if (find_webview(params.label)) return std::unexpected("a webview labelled " + params.label + " already exists");
  // Without a context of the caller's, a tab keeps its data in memory: the
  // default context would write it under the home folder.
  WebKitWebContext* context = nullptr;
  // A given context has to be a WebKitWebContext, passed as an untyped pointer.
  if (params.context) {
    context = WEBKIT_WEB_CONTEXT(params.context);
  } else {
    if (!g_ephemeral_context) g_ephemeral_context = webkit_web_context_new_ephemeral();
    context = g_ephemeral_context;
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  // The accelerated compositor does not follow a webview re-parented into
  // another window (it stays blank there); tabs move between windows.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  place_tab(GTK_WIDGET(view), params.rect);
  gtk_overlay_add_overlay(GTK_OVERLAY(w->overlay), GTK_WIDGET(view));
  gtk_widget_set_visible(GTK_WIDGET(view), params.visible);
  // The rect is stored with the entry because on_child_position reads it from there at every
  // layout, not from the widget.
  g_webviews.push_back({params.label, view, WebviewKind::tab, w->label, false, {}, params.rect});
  return {};
}

std::expected<void, Error> load_uri(std::string_view webview, std::string_view uri) {
  WebviewEntry* v = find_webview(webview);
  if (!v) return no_webview(webview);
  webkit_web_view_load_uri(v->view, std::string(uri).c_str());
  return {};
}

std::expected<void, Error> close_tab_webview(std::string_view webview) {
  auto it = std::find_if(g_webviews.begin(), g_webviews.end(), [&](const WebviewEntry& v) { return v.label == webview; });
  if (it == g_webviews.end()) return no_webview(webview);
  if (it->kind != WebviewKind::tab) return std::unexpected("not a tab webview " + std::string(webview));
  // The widget pointer is saved first, as erasing makes the iterator invalid. The entry goes
  // before the widget, so anything that runs during the destruction no longer finds it.
  GtkWidget* view = GTK_WIDGET(it->view);
  g_webviews.erase(it);
  gtk_widget_destroy(view);
  return {};
}

std::optional<WebviewKind> webview_kind(std::string_view webview) {
  if (WebviewEntry* v = find_webview(webview)) return v->kind;
  return std::nullopt;
}

std::optional<std::string> webview_window(std::string_view webview) {
  if (WebviewEntry* v = find_webview(webview)) return v->window;
  return std::nullopt;
}

std::vector<std::string> tab_webviews(std::string_view window) {
  std::vector<std::string> out;
  for (const auto& v : g_webviews)
    if (v.kind == WebviewKind::tab && v.window == window) out.push_back(v.label);
  return out;
}

// The pointer is borrowed: it gains no reference and is good only while the webview stays open. An
// unknown label gives null.
void* native_webview(std::string_view webview) {
  WebviewEntry* v = find_webview(webview);
  return v ? v->view : nullptr;
}

// A window waiting for its last events counts as gone here and in browser_windows, although
// find_window still finds it and its label stays listed until it is destroyed.
bool window_exists(std::string_view window) {
  const WindowEntry* w = find_window(window);
  return w && !w->closing;
}

std::vector<std::string> browser_windows() {
  std::vector<std::string> out;
  for (const auto& w : g_windows)
    if (!w.closing) out.push_back(w.label);
  return out;
}

namespace {

// Runs op on the GTK window of that label, or returns the "no window" error. It does not look at
// closing, so operations still reach a window that is waiting to close.
template <typename F>
std::expected<void, Error> with_window(std::string_view label, F op) {
  WindowEntry* w = find_window(label);
  if (!w) return no_window(label);
  op(GTK_WINDOW(w->window));
  return {};
}

}  // namespace

std::expected<void, Error> show_window(std::string_view window) {
  return with_window(window, [](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
}
std::expected<void, Error> hide_window(std::string_view window) {
  return with_window(window, [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
}
std::expected<void, Error> unminimize_window(std::string_view window) {
  return with_window(window, [](GtkWindow* w) { gtk_window_deiconify(w); });
}
std::expected<void, Error> focus_window(std::string_view window) {
  return with_window(window, [](GtkWindow* w) { gtk_window_present(w); });
}
std::expected<void, Error> minimize_window(std::string_view window) {
  return with_window(window, [](GtkWindow* w) { gtk_window_iconify(w); });
}
std::expected<void, Error> toggle_maximize_window(std::string_view window) {
  return with_window(window, [](GtkWindow* w) {
    if (gtk_window_is_maximized(w)) {
      gtk_window_unmaximize(w);
    } else {
      gtk_window_maximize(w);
    }
  });
}
// Asks for the close as the title bar button would, so it goes through on_delete with its event
// and its wait, and the window may still exist on return.
std::expected<void, Error> close_window(std::string_view window) {
  return with_window(window, [](GtkWindow* w) { gtk_window_close(w); });
}
std::expected<void, Error> start_window_drag(std::string_view window) {
  return with_window(window, [](GtkWindow* w) {
    // The call arrives after the press: the drag starts where the pointer is.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w)));
    // If there is no seat or pointer, the drag starts at 0, 0. The 1 passed below is the primary
    // mouse button, and the coordinates are relative to the screen's root, not to the window.
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
  });
}
std::expected<void, Error> set_window_title(std::string_view window, std::string_view title) {
  const std::string text(title);
  return with_window(window, [&](GtkWindow* w) { gtk_window_set_title(w, text.c_str()); });
}

std::optional<bool> window_visible(std::string_view window) {
  WindowEntry* w = find_window(window);
  if (!w) return std::nullopt;
  return gtk_widget_get_visible(w->window) != FALSE;
}

// Measures the overlay, so the frame is left out, and uses the same logical-to-physical conversion
// as on_content_allocated; both report equal numbers for equal sizes.
std::optional<PhysicalSize> window_inner_size(std::string_view window) {
  WindowEntry* w = find_window(window);
  if (!w) return std::nullopt;
  const int scale = gtk_widget_get_scale_factor(w->overlay);
  return PhysicalSize{static_cast<std::uint32_t>(gtk_widget_get_allocated_width(w->overlay) * scale),
                      static_cast<std::uint32_t>(gtk_widget_get_allocated_height(w->overlay) * scale)};
}

// GTK 3 scale factors are whole numbers, so the result is 1.0 or 2.0, for example, and never 1.5.
std::optional<double> window_scale_factor(std::string_view window) {
  WindowEntry* w = find_window(window);
  if (!w) return std::nullopt;
  return static_cast<double>(gtk_widget_get_scale_factor(w->window));
}

std::optional<std::string> focused_window() {
  for (const auto& w : g_windows)
    if (gtk_window_is_active(GTK_WINDOW(w.window))) return w.label;
  return std::nullopt;
}

std::expected<void, Error> set_webview_visible(std::string_view webview, bool visible) {
  WebviewEntry* v = find_webview(webview);
  if (!v) return no_webview(webview);
  gtk_widget_set_visible(GTK_WIDGET(v->view), visible);
  return {};
}

std::expected<void, Error> set_webview_rect(std::string_view webview, const Rect& rect) {
  WebviewEntry* v = find_webview(webview);
  if (!v) return no_webview(webview);
  if (v->kind != WebviewKind::tab) return std::unexpected("not a tab webview " + std::string(webview));
  // Stored before the layout is asked for, since on_child_position takes both position and size
  // from here.
  v->rect = rect;
  place_tab(GTK_WIDGET(v->view), rect);
  // place_tab passes on width and height only. A rectangle that has moved without changing size
  // needs this request for the overlay to ask for its position again.
  if (GtkWidget* layer = gtk_widget_get_parent(GTK_WIDGET(v->view))) gtk_widget_queue_resize(layer);
  return {};
}

std::expected<void, Error> move_webview(std::string_view webview, std::string_view window) {
  WebviewEntry* v = find_webview(webview);
  if (!v) return no_webview(webview);
  if (v->kind != WebviewKind::tab) return std::unexpected("not a tab webview " + std::string(webview));
  WindowEntry* target = find_window(window);
  if (!target) return no_window(window);
  // Moving a webview to the window it is already in does nothing and succeeds.
  if (v->window == target->label) return {};
  GtkWidget* view = GTK_WIDGET(v->view);
  // Removing the view from its old overlay drops that container's reference, which could be the
  // last; this one keeps the view and its page alive until the new overlay holds it.
  g_object_ref(view);
  gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(view)), view);
  gtk_overlay_add_overlay(GTK_OVERLAY(target->overlay), view);
  g_object_unref(view);
  v->window = target->label;
  return {};
}

// Registers the listener first and then hands over what was held under that name, oldest first.
// With a, b, a held, listening to a delivers both a events and leaves b waiting. Ids count up from
// 1 and are not reused.
std::uint64_t listen(std::string_view webview, std::string_view event) {
  const std::uint64_t id = g_next_listener++;
  g_listeners.push_back({std::string(webview), std::string(event), id});
  if (WebviewEntry* v = find_webview(webview)) {
    std::vector<std::pair<std::string, std::string>> due;
    // The matching events are taken out of the queue before any is delivered, so a second listener
    // for the same name does not cause them to be sent again.
    std::erase_if(v->held, [&](auto& h) {
      if (h.first != event) return false;
      due.push_back(std::move(h));
      return true;
    });
    for (const auto& [name, payload] : due) deliver(v->view, name, payload);
  }
  return id;
}

// Id, webview and event name all have to match, so a page cannot remove another page's listener by
// its id. Without a match nothing changes.
void unlisten(std::string_view webview, std::string_view event, std::uint64_t id) {
  std::erase_if(g_listeners, [&](const Listener& l) { return l.id == id && l.webview == webview && l.event == event; });
}

bool listens_to(std::string_view webview, std::string_view event) { return listens(webview, event); }

// The target may be a webview's label or a window's, the latter reaching every UI webview in that
// window. A webview that matches both ways gets the event once. Having no match is not an error,
// and tab webviews are passed over.
std::expected<void, Error> emit_to(std::string_view target, std::string_view event, std::string_view payload_json) {
  for (auto& v : g_webviews) {
    if (v.kind != WebviewKind::ui) continue;
    if (v.label == target || v.window == target) send_event(v, event, payload_json);
  }
  return {};
}

void emit_all(std::string_view event, std::string_view payload_json) {
  for (auto& v : g_webviews)
    if (v.kind == WebviewKind::ui) send_event(v, event, payload_json);
}

void set_window_event_handler(std::function<void(const WindowEvent&)> handler) {
  g_window_events = std::move(handler);
}

namespace gtk {
// Creates the context if no UI webview has been added yet, so the settings that ui_context reads
// must be in place before this call too.
WebKitWebContext* ui_web_context() { return ui_context(); }
}  // namespace gtk

}  // namespace browser_lib::platform

namespace browser_lib::platform {

// The theme belongs to the whole application, so the label only decides whether there is an
// answer: every open window gets the same one, and an unknown or closing window gets none.
std::optional<std::string> window_theme(std::string_view window) {
  if (!window_exists(window)) return std::nullopt;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return std::string("light");
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  // Either sign is enough: the preference flag, or a theme name such as "Adwaita-dark". The name
  // can be null, hence the test before its ending is read.
  const bool dark = prefer_dark || (name && (g_str_has_suffix(name, "-dark") || g_str_has_suffix(name, "-Dark")));
  g_free(name);
  return std::string(dark ? "dark" : "light");
}

// The setting is shared by the process: naming one window changes the theme of all of them.
std::expected<void, Error> set_window_theme(std::string_view window, std::optional<bool> dark) {
  if (!window_exists(window)) return std::unexpected("window not found");
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return std::unexpected("no desktop settings");
  // The desktop's own preference, read before the first change, is what "no theme" returns to.
  static const gboolean desktop_prefers_dark = [settings] {
    gboolean prefer = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer, nullptr);
    return prefer;
  }();
  // Three cases: true forces dark, false forces light, and no value restores the saved desktop
  // preference.
  const gboolean wanted = dark ? (*dark ? TRUE : FALSE) : desktop_prefers_dark;
  g_object_set(settings, "gtk-application-prefer-dark-theme", wanted, nullptr);
  return {};
}

}  // namespace browser_lib::platform
