#pragma once
// Windows and the webviews inside them, known by label in one table. A browser
// window holds its UI webview, which fills it, and above it the tab layer that
// places tab webviews at their rectangles (input elsewhere goes to the UI
// webview). Every function here runs on the main thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace browser_lib::platform {

using Error = std::string;

struct LogicalSize {
  double width = 0;
  double height = 0;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// Logical pixels inside the window.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 1;
  double height = 1;
};

struct WindowParams {
  std::string label;
  std::string title;
  LogicalSize size;
  LogicalSize min_size;
};

// A browser window: an empty client-side title bar (the interface draws its
// own), the given inner and minimum sizes, centred on the screen, shown.
std::expected<void, Error> create_window(const WindowParams& params);
// The window's UI webview: fills the window, loads `start_page` of the asset
// table, never navigates off the asset scheme, is not throttled while hidden,
// and is the only kind of webview with the IPC bridge. On a machine without a
// GPU (see has_gpu_render_node) it draws without the accelerated compositor.
// Whether `dri` (the kernel's DRM device folder) holds a render node
// ("renderD" followed by its number), through which OpenGL reaches a GPU.
// Without one, OpenGL is Mesa's software renderer: WebKit's accelerated
// compositor then compiles each of its shaders with LLVM and draws on the
// processor, which costs the interface's first frame several seconds of
// processor time that drawing without the compositor does not.
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");
std::expected<void, Error> add_ui_webview(std::string_view window, std::string_view label,
                                          std::string_view start_page);

// Automation (WebKit's WebDriver, which starts the program with the inspector
// server's address in its environment): the UI webviews' context accepts an
// automation session, named `app_name` `version`, whose browsing context is
// the UI webview labelled `webview` (built controlled by automation, its
// console messages written to standard error for the driver). Call it
// before that webview is built; without it nothing changes.
void enable_automation(std::string webview, std::string app_name, std::string version);

struct TabWebviewParams {
  std::string label;
  Rect rect;
  bool visible = false;
  bool ephemeral = false;  // a private tab: nothing stored on disk
  void* context = nullptr;  // the WebKitWebContext to use, when not the default one
};
// A tab webview in the window's tab layer; it has no IPC bridge and cannot
// load the asset scheme.
std::expected<void, Error> add_tab_webview(std::string_view window, const TabWebviewParams& params);
std::expected<void, Error> load_uri(std::string_view webview, std::string_view uri);
// Destroys a tab webview and forgets its label.
std::expected<void, Error> close_tab_webview(std::string_view webview);

enum class WebviewKind { ui, tab };
std::optional<WebviewKind> webview_kind(std::string_view webview);
// The window that holds the webview.
std::optional<std::string> webview_window(std::string_view webview);
// The tab webviews of a window, in creation order.
std::vector<std::string> tab_webviews(std::string_view window);
// The toolkit's webview object (WebKitWebView*) for the platform's own code.
void* native_webview(std::string_view webview);

// A window whose close is under way no longer counts here.
bool window_exists(std::string_view window);
// Browser windows, in creation order.
std::vector<std::string> browser_windows();

std::expected<void, Error> show_window(std::string_view window);
std::expected<void, Error> hide_window(std::string_view window);
std::expected<void, Error> unminimize_window(std::string_view window);
std::expected<void, Error> focus_window(std::string_view window);
std::expected<void, Error> minimize_window(std::string_view window);
std::expected<void, Error> toggle_maximize_window(std::string_view window);
std::expected<void, Error> close_window(std::string_view window);
// Starts moving the window with the pointer (the interface's drag region).
std::expected<void, Error> start_window_drag(std::string_view window);
std::expected<void, Error> set_window_title(std::string_view window, std::string_view title);
std::optional<bool> window_visible(std::string_view window);
std::optional<PhysicalSize> window_inner_size(std::string_view window);
std::optional<double> window_scale_factor(std::string_view window);
// "dark" or "light": the desktop theme the window is drawn with.
std::optional<std::string> window_theme(std::string_view window);
// Draws the window (and, since GTK keeps one preference, every window of the
// application) dark or light; nothing returns to the desktop's own preference.
std::expected<void, Error> set_window_theme(std::string_view window, std::optional<bool> dark);
// The browser window that has the keyboard focus, if any.
std::optional<std::string> focused_window();

std::expected<void, Error> set_webview_visible(std::string_view webview, bool visible);
std::expected<void, Error> set_webview_rect(std::string_view webview, const Rect& rect);
// Re-parents a tab webview into another window's tab layer (it keeps its page).
std::expected<void, Error> move_webview(std::string_view webview, std::string_view window);

// The page of UI webview `webview` listens to `event`; events reach a page
// only under the names it listens to, until it unlistens, navigates or its
// window goes. Gives the listener's id, unique in the process.
std::uint64_t listen(std::string_view webview, std::string_view event);
// Ends that listener; an id the webview does not hold for `event` changes nothing.
void unlisten(std::string_view webview, std::string_view event, std::uint64_t id);
bool listens_to(std::string_view webview, std::string_view event);

// Delivers an event to the UI webview labelled `target`, or to every UI
// webview of the window labelled `target`, whose page listens to it; no such
// label reaches no one, nor does a window whose close is under way. The
// payload is JSON text, handed to the page's event shim as an argument.
std::expected<void, Error> emit_to(std::string_view target, std::string_view event, std::string_view payload_json);
// Delivers an event to every UI webview whose page listens to it, outside
// windows whose close is under way (tab webviews hold web pages and never
// receive the interface's events).
void emit_all(std::string_view event, std::string_view payload_json);

struct WindowEvent {
  enum class Kind { resized, close_requested };
  Kind kind;
  std::string window;
  PhysicalSize size;  // resized: the new inner size
};
// Called on the main thread for the events of every window; a close request
// always closes the window after the handler returned, once the window's UI
// webviews have run the events sent to them meanwhile (at most about a second).
void set_window_event_handler(std::function<void(const WindowEvent&)> handler);

}  // namespace browser_lib::platform
