#pragma once
// Shared state of the GTK backends (only the platform layer's .cpp files).
#include <gtk/gtk.h>

#include <string>
#include <string_view>

namespace browser_lib::platform::gtk {

// The running GtkApplication (null before `run_application`).
GtkApplication* application();
// The web context of the UI webviews (asset scheme registered on it only).
struct _WebKitWebContext* ui_web_context();
// The window's icon set by `set_default_window_icon` (null: none).
GdkPixbuf* default_icon();
// Whether browser windows skip the task bar (accessory policy).
bool skip_taskbar();
// PNG bytes as a pixbuf (null when they are no image); the caller owns it.
GdkPixbuf* pixbuf_from_png(std::string_view png, std::string* error = nullptr);

}  // namespace browser_lib::platform::gtk
