// Tab webviews on WebKitGTK: the web contexts they live in (normal or
// incognito data, both in memory only, with or without tracker blocking in the
// web process extension), their handlers, downloads and script evaluation.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "browser_lib/platform/data_dir.h"
#include "browser_lib/platform/tab_webviews.h"

#ifndef TOLVAR_WEB_EXTENSION_DIR
// Used when the build gives no directory of its own; tab_context hands the value to each context
// it makes.
#define TOLVAR_WEB_EXTENSION_DIR ""
#endif

namespace browser_lib::platform {
namespace {

// Creates the tabs' webviews and turns WebKit's signals into calls on each tab's handlers.
// create_tab_webview picks one of four shared contexts, adds the webview, records a Tab for it in
// g_tabs, connects the signals and only then starts the load. The signal functions find the Tab
// again by the view's pointer and do nothing for a view that has none. Destroying a view drops its
// entry, while a running download keeps the Tab alive through its own reference. The remaining
// public functions look a webview up by label and return an error, or 0 for the process id, when
// there is none.
constexpr const char* BLOCKED_SCHEME = "tolvar-blocked";

// What a failed load leaves to the loads after it: WebKit ends the failed
// load with a finished event and then loads its error page for the failing
// address, which starts and finishes like a page; both end as failed.
enum class Failure { None, Reported, ErrorPageNext, ErrorPageLoading };

// State of one tab, shared between g_tabs and its downloads. on_load_failed writes the failure
// fields, and ends_failed uses them to judge the load events that follow.
struct Tab {
  TabHandlers handlers;
  // Script run after each load that finishes without failure; an empty one turns the probe off.
  std::string favicon_probe;
  // Stays 0 until the web process sends its tolvar-pid message.
  std::uint32_t content_pid = 0;
  Failure failure = Failure::None;
  bool error_page = false;  // the failure is answered with WebKit's error page
  // Compared with the address of the next start, to recognise WebKit's error page.
  std::string failed_uri;
};

// The keys are plain pointers that own nothing; on_view_destroyed removes an entry before its
// pointer goes stale.
std::map<WebKitWebView*, std::shared_ptr<Tab>> g_tabs;

// Returns a shared copy on purpose: if a handler closes its own tab, the map entry goes, but the
// caller's copy keeps the Tab and its handlers alive until the signal function returns. A null
// view simply finds no entry.
std::shared_ptr<Tab> tab_of(WebKitWebView* view) {
  auto it = g_tabs.find(view);
  return it == g_tabs.end() ? nullptr : it->second;
}

std::unexpected<Error> no_webview(std::string_view label) {
  return std::unexpected("no webview " + std::string(label));
}

// May give null for an unknown label, so each caller checks the result or passes it to tab_of,
// which copes with null.
WebKitWebView* view_of(std::string_view label) { return static_cast<WebKitWebView*>(native_webview(label)); }

// A tracker request rewritten by the extension: an empty 204 that pages may read.
void serve_blocked(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 0);
  webkit_uri_scheme_response_set_status(response, 204, "No Content");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The request comes from pages of other origins, and without this header their scripts would see
  // a network error instead of the empty answer.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  // The response takes over the headers, so they are not freed here, unlike the response and the
  // stream below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// ---- Downloads ------------------------------------------------------------------------

struct DownloadState {
  // A shared reference, so a download that outlives its tab can still report its end.
  std::shared_ptr<Tab> tab;
  // Set by the failed signal and read by the finished one, which WebKit sends after it.
  bool failed = false;
};

std::string download_uri(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// Asks the tab's handler where the file should go. TRUE means the destination is set here; FALSE
// leaves the choice to WebKit, which happens without a handler, without a path from it, or when
// the path cannot become a file URI.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  if (!state->tab->handlers.download_requested) return FALSE;
  auto path = state->tab->handlers.download_requested(download_uri(download), suggested ? suggested : "");
  if (!path) return FALSE;  // WebKit's own destination stays
  gchar* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
  if (!uri) return FALSE;
  // The file was created empty to claim its name.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

// Only notes the failure. on_download_finished runs afterwards and makes the single report to the
// handler.
void on_download_failed(WebKitDownload*, GError*, gpointer data) { static_cast<DownloadState*>(data)->failed = true; }

// Reports the address, the local path and the success of a download. The path stays empty if no
// destination was ever set, and a destination that is not a file URI is passed on as it is.
void on_download_finished(WebKitDownload* download, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  std::optional<std::string> path;
  if (const char* destination = webkit_download_get_destination(download)) {
    gchar* file = g_filename_from_uri(destination, nullptr, nullptr);
    path = file ? std::string(file) : std::string(destination);
    g_free(file);
  }
  if (state->tab->handlers.download_finished)
    state->tab->handlers.download_finished(download_uri(download), path, !state->failed);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  auto tab = tab_of(webkit_download_get_web_view(download));
  // Downloads that belong to no known tab get no state and no handlers, so WebKit deals with them
  // alone.
  if (!tab) return;
  auto* state = new DownloadState{tab};
  // Ties the state to the download object, which deletes it at its own end; the raw pointer given
  // to the three signals therefore stays valid whenever they fire.
  g_object_set_data_full(G_OBJECT(download), "tolvar-download", state,
                         [](gpointer p) { delete static_cast<DownloadState*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), state);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), state);
}

// ---- Contexts -----------------------------------------------------------------------------

// Earlier versions kept the tabs' WebKit data (HTTP cache, site storage) in
// these folders of the data folder, in plain files: they go, off the main thread.
void remove_plain_browsing_data() {
  auto dir = app_data_dir();
  if (!dir) return;
  // The folder paths are moved into the closure, because the detached thread may outlive this
  // call. Errors are ignored, so a missing folder does no harm.
  std::thread([old = std::vector<std::filesystem::path>{*dir / "webdata", *dir / "webcache"}] {
    std::error_code ignored;
    for (const auto& folder : old) std::filesystem::remove_all(folder, ignored);
  }).detach();
}

// The history is kept encrypted; WebKit's own stores (the HTTP cache, cookies,
// site storage, HSTS hosts) would keep every visited address and page in plain
// files. So the tabs' data lives in memory only: normal tabs share one store
// for the life of the process, incognito tabs another that they share.
WebKitWebsiteDataManager* data_manager(bool incognito) {
  static WebKitWebsiteDataManager* managers[2] = {};
  WebKitWebsiteDataManager*& slot = managers[incognito ? 1 : 0];
  // Each manager is made on first use and kept. The clean-up therefore starts at most once, with
  // the first normal tab; a session with incognito tabs only does not start it.
  if (!slot) {
    slot = webkit_website_data_manager_new_ephemeral();
    if (!incognito) remove_plain_browsing_data();
  }
  return slot;
}

// Returns one of four contexts, made on first use and kept for the process. The data manager
// depends on ephemeral alone, so tabs with and without tracker blocking still share cookies and
// site storage within their kind.
WebKitWebContext* tab_context(bool ephemeral, bool block_trackers) {
  static WebKitWebContext* contexts[2][2] = {};
  WebKitWebContext*& slot = contexts[ephemeral ? 1 : 0][block_trackers ? 1 : 0];
  if (slot) return slot;
  // The data manager can only be given while the context is being constructed, hence g_object_new
  // with a property.
  slot = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager(ephemeral), nullptr));
  webkit_web_context_set_web_extensions_directory(slot, TOLVAR_WEB_EXTENSION_DIR);
  // The extension reads this value as its web process starts, so it has to be set before any
  // webview uses the context. It is also why blocking needs separate contexts.
  webkit_web_context_set_web_extensions_initialization_user_data(slot, g_variant_new_boolean(block_trackers));
  webkit_web_context_register_uri_scheme(slot, BLOCKED_SCHEME, serve_blocked, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(slot);
  // Without this, an HTTPS page would have its rewritten requests stopped as mixed content; the
  // next call likewise lets cross-origin requests use the scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, BLOCKED_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, BLOCKED_SCHEME);
  // Connected once per context, since a context already made returns early above; a second
  // connection would report each download twice.
  g_signal_connect(slot, "download-started", G_CALLBACK(on_download_started), nullptr);
  return slot;
}

// ---- Handlers -------------------------------------------------------------------------

void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
  auto tab = tab_of(view);
  const char* title = webkit_web_view_get_title(view);
  if (tab && tab->handlers.title_changed) tab->handlers.title_changed(title ? title : "");
}

// Looks only at the first ten characters, ignoring case, so Attachment; filename=a.zip counts and
// inline does not. Responses without HTTP headers are never attachments.
bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  return disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

// Settles three kinds of decision: a response may become a download, a new window is reported and
// refused, and a plain navigation is put to the handler. TRUE means decided here, FALSE leaves
// WebKit's default in place.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  auto tab = tab_of(view);
  if (!tab) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    const guint status = webkit_uri_response_get_status_code(response);
    // Only the page's own main response can turn into a download, not a frame or an image. Error
    // answers are left out, so a 404 sent as an attachment saves no file; a response without an
    // HTTP status reports 0 and passes.
    if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision) && status < 400 &&
        (!webkit_response_policy_decision_is_mime_type_supported(response_decision) || is_attachment(response))) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The handler gets the address and decides what to open; this view itself stays where it is.
    if (tab->handlers.new_window) tab->handlers.new_window(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // A tab without a navigation handler allows every address.
  if (tab->handlers.navigation && !tab->handlers.navigation(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// window.open: reported, and no webview is made for it.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  auto tab = tab_of(view);
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (tab && tab->handlers.new_window) tab->handlers.new_window(raw ? raw : "");
  return nullptr;
}

// WebKit answers every failure with its error page except these, which end
// the load and show nothing (a newer navigation, a refused one, a download).
bool shows_error_page(const GError* error) {
  return !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
         !g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
         !g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

// Runs before WebKit's own handler, which starts the error page.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer) {
  auto tab = tab_of(view);
  if (!tab) return FALSE;
  // The load-changed events that follow carry no error, so what ends_failed needs is stored now.
  // Returning FALSE below lets WebKit go on to show its error page.
  tab->failure = Failure::Reported;
  tab->error_page = shows_error_page(error);
  tab->failed_uri = failing_uri ? failing_uri : "";
  return FALSE;
}

// Whether this start or finish belongs to a failed load or to its error page.
bool ends_failed(Tab& tab, bool finished, const std::string& uri) {
  switch (tab.failure) {
    case Failure::None:
      return false;
    case Failure::Reported:
      if (!finished) break;  // no finish came: a new load
      // With no error page to come, the sequence ends here and the next start is ordinary.
      tab.failure = tab.error_page ? Failure::ErrorPageNext : Failure::None;
      return true;
    case Failure::ErrorPageNext:
      // A start for another address means the user or the page has moved on before the error page
      // came.
      if (finished || uri != tab.failed_uri) break;
      tab.failure = Failure::ErrorPageLoading;
      return false;  // the error page starts as an ordinary load
    case Failure::ErrorPageLoading:
      if (!finished) break;
      tab.failure = Failure::None;
      return true;
  }
  tab.failure = Failure::None;
  return false;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  auto tab = tab_of(view);
  // Redirects and commits are left out; ends_failed knows only starts and finishes, and its states
  // would be upset by others.
  if (!tab || (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED)) return;
  const char* raw = webkit_web_view_get_uri(view);
  const std::string uri = raw ? raw : "";
  const bool finished = event == WEBKIT_LOAD_FINISHED;
  if (ends_failed(*tab, finished, uri)) {
    // A load ended without an error page (a newer navigation, a download)
    // leaves the page it came from: its address.
    if (tab->handlers.load_failed) tab->handlers.load_failed(tab->error_page ? tab->failed_uri : uri);
    return;
  }
  if (tab->handlers.load_changed) tab->handlers.load_changed(finished, uri);
  // Reached only when the load did not fail, so error pages are not probed. The handler is tested
  // here, and the callback below relies on that, as handlers do not change after creation.
  if (finished && !tab->favicon_probe.empty() && tab->handlers.favicon_probed) {
    // The result comes later, perhaps after the tab has closed. A weak pointer does not prolong
    // the Tab's life, and a late result is dropped.
    std::weak_ptr<Tab> weak = tab;
    (void)evaluate_script_on(view, tab->favicon_probe, [weak](std::string json) {
      if (auto t = weak.lock()) t->handlers.favicon_probed(json);
    });
  }
}

// Receives messages from the extension in the web process: its process id, and one message for
// each blocked tracker. TRUE marks a message as handled.
gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
  auto tab = tab_of(view);
  if (!tab) return FALSE;
  const char* name = webkit_user_message_get_name(message);
  if (name && std::strcmp(name, "tolvar-pid") == 0) {
    GVariant* value = webkit_user_message_get_parameters(message);
    // The type is checked first because reading a variant as the wrong type is an error in GLib;
    // the old id is then kept.
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) tab->content_pid = g_variant_get_uint32(value);
    return TRUE;
  }
  if (name && std::strcmp(name, "tolvar-blocked") == 0) {
    if (tab->handlers.tracker_blocked) tab->handlers.tracker_blocked();
    return TRUE;
  }
  return FALSE;
}

// Zoom keys: Ctrl with +/= enlarges, with - reduces, with 0 resets.
gboolean on_key(GtkWidget* widget, GdkEventKey* event, gpointer) {
  // Without Ctrl the key goes on to the page.
  if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  const double level = webkit_web_view_get_zoom_level(view);
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      // Steps multiply, so two enlargements from 1.0 give 1.21 and two reductions lead back to
      // 1.0.
      webkit_web_view_set_zoom_level(view, level * 1.1);
      return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      webkit_web_view_set_zoom_level(view, level / 1.1);
      return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      webkit_web_view_set_zoom_level(view, 1.0);
      return TRUE;
    default:
      return FALSE;
  }
}

// Drops only the map's reference; downloads still running hold their own.
void on_view_destroyed(GtkWidget* widget, gpointer) { g_tabs.erase(WEBKIT_WEB_VIEW(widget)); }

struct Evaluation {
  std::function<void(std::string)> done;
};

// Takes ownership of the Evaluation at once, so it is freed on every path. The callback always
// gets JSON text: a script error, an undefined result and a value that cannot be turned into JSON
// all arrive as null, the same as a real null.
void on_evaluated(GObject* object, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
  std::string text = "null";
  if (value) {
    if (!jsc_value_is_undefined(value)) {
      if (gchar* json = jsc_value_to_json(value, 0)) {
        text = json;
        g_free(json);
      }
    }
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  if (evaluation->done) evaluation->done(std::move(text));
}

}  // namespace

// Success means only that the script was handed to WebKit; its result arrives later through done.
// With an empty done no completion function is set, and both the result and any script error are
// dropped.
std::expected<void, Error> evaluate_script_on(void* native, std::string_view script,
                                              std::function<void(std::string json)> done) {
  auto* view = static_cast<WebKitWebView*>(native);
  if (!view) return std::unexpected("no webview");
  const std::string text(script);
  if (done) {
    // The length is passed along, so the text need not end at its first zero byte. on_evaluated
    // frees the Evaluation made here.
    webkit_web_view_evaluate_javascript(view, text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr,
                                        nullptr, on_evaluated, new Evaluation{std::move(done)});
  } else {
    webkit_web_view_evaluate_javascript(view, text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  return {};
}

std::expected<void, Error> create_tab_webview(std::string_view window, TabSetup setup) {
  // A webview's context is fixed when it is created, so it must be chosen before add_tab_webview
  // runs.
  setup.params.context = tab_context(setup.params.ephemeral, setup.block_trackers);
  if (auto added = add_tab_webview(window, setup.params); !added) return added;
  WebKitWebView* view = view_of(setup.params.label);
  if (!view) return no_webview(setup.params.label);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_user_agent(settings, setup.user_agent.c_str());
  // Every window.open reaches the new-window handler, which answers it.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  // Runs in the top frame only and before the page's own scripts, because it is injected at
  // document start.
  WebKitUserScript* script =
      webkit_user_script_new(setup.script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager keeps its own reference, so this one can go.
  webkit_user_script_unref(script);
  // Stored before the signals are connected and the load begins, as the signal functions ignore
  // views that have no Tab. The closing 0 is the still unknown process id.
  g_tabs[view] = std::make_shared<Tab>(Tab{std::move(setup.handlers), std::move(setup.favicon_probe), 0});
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), nullptr);
  // Comes last, so the first load already has its user agent, script, Tab and handlers.
  webkit_web_view_load_uri(view, setup.uri.c_str());
  return {};
}

std::expected<void, Error> reload_webview(std::string_view webview) {
  WebKitWebView* view = view_of(webview);
  if (!view) return no_webview(webview);
  webkit_web_view_reload(view);
  return {};
}

std::expected<void, Error> focus_webview(std::string_view webview) {
  WebKitWebView* view = view_of(webview);
  if (!view) return no_webview(webview);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return {};
}

std::expected<void, Error> set_webview_zoom(std::string_view webview, double factor) {
  WebKitWebView* view = view_of(webview);
  if (!view) return no_webview(webview);
  // Sets the same level that the zoom keys change, so it overrides what the user chose with them;
  // 1.0 is the normal size.
  webkit_web_view_set_zoom_level(view, factor);
  return {};
}

std::expected<std::string, Error> webview_uri(std::string_view webview) {
  WebKitWebView* view = view_of(webview);
  if (!view) return no_webview(webview);
  const char* uri = webkit_web_view_get_uri(view);
  // A view that has loaded nothing yet has no address, and is reported as about:blank.
  return std::string(uri ? uri : "about:blank");
}

// If the webview is missing, the error is returned and done is never called.
std::expected<void, Error> evaluate_script(std::string_view webview, std::string_view script,
                                           std::function<void(std::string json)> done) {
  WebKitWebView* view = view_of(webview);
  if (!view) return no_webview(webview);
  return evaluate_script_on(view, script, std::move(done));
}

std::optional<std::string> user_downloads_dir() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // Gives no value when the desktop names no folder; unlike downloads_dir, it makes up no default.
  if (!dir || !*dir) return std::nullopt;
  return std::string(dir);
}

// Gives 0 both for an unknown webview and for one whose web process has not yet sent its id.
std::uint32_t content_process_id(std::string_view webview) {
  auto tab = tab_of(view_of(webview));
  return tab ? tab->content_pid : 0;
}

}  // namespace browser_lib::platform
