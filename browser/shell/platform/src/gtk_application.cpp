// The GtkApplication, the main thread and the application-wide window policy.
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "browser_lib/platform/application.h"
#include "browser_lib/platform/main_thread.h"
#include "browser_lib/platform/webviews.h"
#include "gtk_internal.h"

namespace browser_lib::platform {
namespace {

// Until init_toolkit or run_application stores an id, this matches no running thread and
// on_main_thread answers false.
std::atomic<std::thread::id> g_main_thread{};
GtkApplication* g_app = nullptr;
GdkPixbuf* g_icon = nullptr;
bool g_skip_taskbar = false;
int g_exit_status = 0;
ApplicationHooks g_hooks;

gboolean run_posted(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  (*work)();
  // The function object was allocated by post_to_main and is owned here; G_SOURCE_REMOVE makes the
  // work run once.
  delete work;
  return G_SOURCE_REMOVE;
}

void run_setup() {
  if (g_hooks.setup) {
    auto done = g_hooks.setup();
    if (!done) {
      std::fprintf(stderr, "tolvar-browser: setup failed: %s\n", done.error().c_str());
      std::fflush(stderr);
      // _Exit skips exit handlers and static destructors, so a failed setup ends the process at
      // once with status 101.
      std::_Exit(101);
    }
  }
}

int on_command_line(GApplication* app, GApplicationCommandLine* cmdline, gpointer) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  if (!g_application_command_line_get_is_remote(cmdline)) {
    // The first launch: set up once the event loop runs; hold the
    // application until then so that it does not end without a window.
    g_application_hold(app);
    post_to_main([app] {
      run_setup();
      g_application_release(app);
    });
    return 0;
  }
  const gchar* cwd = g_application_command_line_get_cwd(cmdline);
  // A later launch is forwarded to this first process, so the arguments and working directory are
  // those of the other process.
  if (g_hooks.second_instance) g_hooks.second_instance(args, cwd ? cwd : "");
  return 0;
}

}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread.load(); }

void post_to_main(std::function<void()> work) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)),
                             nullptr);
}

bool init_toolkit() {
  g_main_thread = std::this_thread::get_id();
  // Must come before gtk_init_check, which opens the display. X11 is tried first and Wayland is
  // the fallback.
  gdk_set_allowed_backends("x11,wayland");
  return gtk_init_check(nullptr, nullptr);
}

int run_application(std::string_view app_id, int argc, char** argv, ApplicationHooks hooks) {
  g_main_thread = std::this_thread::get_id();
  g_hooks = std::move(hooks);
  const std::string id(app_id);
  g_app = gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(g_app, "command-line", G_CALLBACK(on_command_line), nullptr);
  const int status = g_application_run(G_APPLICATION(g_app), argc, argv);
  g_object_unref(g_app);
  g_app = nullptr;
  // An error from GApplication wins; otherwise the status given to quit_application is returned. A
  // run that ends with 0 after quit_application(3) yields 3.
  return status != 0 ? status : g_exit_status;
}

void quit_application(int status) {
  g_exit_status = status;
  if (g_app) g_application_quit(G_APPLICATION(g_app));
}

void hold_application(bool held) {
  if (!g_app) return;
  // Holds are counted, not switched: two calls with true need two with false before the
  // application may end for lack of windows.
  if (held) {
    g_application_hold(G_APPLICATION(g_app));
  } else {
    g_application_release(G_APPLICATION(g_app));
  }
}

void set_activation_policy(ActivationPolicy policy) {
  // Remembered even when no application exists yet, so that skip_taskbar can report it later;
  // windows already open are updated below.
  g_skip_taskbar = policy == ActivationPolicy::accessory;
  if (!g_app) return;
  for (GList* w = gtk_application_get_windows(g_app); w; w = w->next) {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w->data), g_skip_taskbar);
  }
}

namespace {

void use_default_icon(GdkPixbuf* icon) {
  // Takes over the caller's reference to the new icon and drops the one held on the previous icon.
  if (g_icon) g_object_unref(g_icon);
  g_icon = icon;
  gtk_window_set_default_icon(icon);
  if (!g_app) return;
  for (GList* w = gtk_application_get_windows(g_app); w; w = w->next) gtk_window_set_icon(GTK_WINDOW(w->data), icon);
}

}  // namespace

void set_default_window_icon(std::string_view png) {
  // Bytes that do not decode leave the current icon in place.
  if (GdkPixbuf* icon = gtk::pixbuf_from_png(png)) use_default_icon(icon);
}

void set_default_window_icon_rgba(std::span<const std::uint8_t> rgba, int width, int height) {
  // Expects tightly packed rows of four bytes per pixel: 32 by 32 needs exactly 4096 bytes.
  // Widening before multiplying keeps the product from overflowing int.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    return;
  use_default_icon(gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4,
                                            nullptr, nullptr));
}

namespace gtk {

GtkApplication* application() { return g_app; }
GdkPixbuf* default_icon() { return g_icon; }
bool skip_taskbar() { return g_skip_taskbar; }

GdkPixbuf* pixbuf_from_png(std::string_view png, std::string* error) {
  GError* err = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &err);
  GdkPixbuf* out = nullptr;
  if (loader && gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &err) &&
      gdk_pixbuf_loader_close(loader, &err)) {
    // The loader owns this pixbuf, so an extra reference is taken before the loader is released;
    // the caller must unref the result.
    out = gdk_pixbuf_loader_get_pixbuf(loader);
    if (out) g_object_ref(out);
  } else if (loader) {
    // A loader has to be closed before its last reference goes, also after a failed write; the
    // first error is kept by passing null here.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  if (!out && error) *error = err ? err->message : "not an image";
  if (err) g_error_free(err);
  if (loader) g_object_unref(loader);
  return out;
}

}  // namespace gtk
}  // namespace browser_lib::platform
