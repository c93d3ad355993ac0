// Plain X11 windows for the GPU preview, and main-loop tasks and timers.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "browser_lib/platform/native_window.h"
#include "gtk_internal.h"

namespace browser_lib::platform {
namespace {

using Task = std::function<void()>;
using Tick = std::function<bool()>;

gboolean run_task(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}
void drop_task(gpointer data) { delete static_cast<Task*>(data); }

gboolean run_tick(gpointer data) { return (*static_cast<Tick*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; }
void drop_tick(gpointer data) { delete static_cast<Tick*>(data); }

}  // namespace

std::expected<NativeWindow, std::string> create_plain_window(std::string_view label, std::string_view title,
                                                             int width, int height) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::unexpected(std::string("no display"));
  if (!GDK_IS_X11_DISPLAY(display)) return std::unexpected(std::string("the display is not an X11 display"));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (GtkApplication* app = gtk::application()) gtk_window_set_application(GTK_WINDOW(window), app);
  const std::string title_text(title);
  const std::string label_text(label);
  gtk_window_set_title(GTK_WINDOW(window), title_text.c_str());
  gtk_widget_set_name(window, label_text.c_str());
  g_object_set_data_full(G_OBJECT(window), "tolvar-label", g_strdup(label_text.c_str()), g_free);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_widget_set_app_paintable(window, TRUE);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_widget_set_double_buffered(window, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  gtk_widget_show(window);
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) {
    gtk_widget_destroy(window);
    return std::unexpected(std::string("the window has no X11 window"));
  }
  return NativeWindow{gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(gdk_window)};
}

bool post_task_to_main(std::function<void()> work) {
  // Always queued on the default context, so only the thread that iterates it
  // (the main thread) runs the task; g_main_context_invoke would run it at
  // once on the calling thread whenever that thread could acquire the context
  // (between iterations of a loop driven by iterate_main_loop).
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, new Task(std::move(work)), drop_task);
  g_source_attach(source, nullptr);
  g_source_unref(source);
  return true;
}

void add_main_loop_timer(unsigned interval_ms, std::function<bool()> tick) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, interval_ms, run_tick, new Tick(std::move(tick)), drop_tick);
}

bool iterate_main_loop(bool may_block) { return g_main_context_iteration(nullptr, may_block); }

}  // namespace browser_lib::platform
