// The tray icon on libayatana-appindicator3.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "browser_lib/platform/application.h"
#include "browser_lib/platform/menu_bar.h"
#include "browser_lib/platform/tray.h"
#include "gtk_internal.h"

namespace browser_lib::platform {
namespace {

// Puts one tray icon with a menu on the desktop and passes each menu click to dispatch_menu_event.
// create_tray writes the PNG to a per-process runtime folder, builds the menu and the indicator,
// and records them in g_tray, which the id checks and set_tray_image then read. on_connection
// keeps the application held for as long as a host shows the icon. g_tray is set once and never
// cleared, so a second create_tray fails.
struct Tray {
  std::string id;
  AppIndicator* indicator = nullptr;
  bool held = false;  // the application is held while a host shows the icon
  std::string image;  // the image file in use
};

Tray* g_tray = nullptr;
std::atomic<unsigned> g_image_serial{0};

// The indicator takes its image from a file: a new name for every image, so
// that the host reloads it.
std::expected<std::string, std::string> write_image(std::string_view id, std::string_view png) {
  // The bytes are decoded once as a trial, so an image that cannot be read is refused before any
  // file is written.
  std::string error;
  if (GdkPixbuf* check = gtk::pixbuf_from_png(png, &error)) {
    g_object_unref(check);
  } else {
    return std::unexpected("tray image: " + error);
  }
  const char* runtime = g_get_user_runtime_dir();
  std::filesystem::path dir = std::filesystem::path(runtime) / ("tolvar-browser-" + std::to_string(getpid()));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected("tray image: " + ec.message());
  const auto stem = std::string(id) + "-" + std::to_string(g_image_serial++);
  const auto file = dir / (stem + ".png");
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  // Closing before the check brings buffered write errors, such as a full disk, into the stream
  // state.
  out.close();
  if (!out) return std::unexpected("tray image: cannot write " + file.string());
  return file.string();
}

void on_item(GtkMenuItem* item, gpointer) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tolvar-id"));
  if (id) dispatch_menu_event(id);
}

void on_connection(AppIndicator*, gboolean connected, gpointer) {
  // Holds must balance: a signal that repeats the recorded state is dropped, so two "connected"
  // signals in a row hold the application once.
  if (!g_tray || static_cast<bool>(connected) == g_tray->held) return;
  g_tray->held = connected;
  hold_application(connected);
}

}  // namespace

bool png_decodes(std::string_view png) {
  GdkPixbuf* image = gtk::pixbuf_from_png(png);
  if (image) g_object_unref(image);
  return image != nullptr;
}

std::expected<void, std::string> create_tray(const TrayParams& params) {
  if (g_tray) return std::unexpected("a tray icon already exists");
  auto image = write_image(params.id, params.png);
  if (!image) return std::unexpected(image.error());
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : params.items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
    // The entry owns this copy of the id, because the params are gone by the time a click arrives.
    g_object_set_data_full(G_OBJECT(entry), "tolvar-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(entry, "activate", G_CALLBACK(on_item), nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_widget_show_all(menu);
  AppIndicator* indicator =
      app_indicator_new(("tolvar-browser-" + params.id).c_str(), image->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(indicator, params.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  // Set before the signal is connected, since on_connection does nothing without g_tray.
  g_tray = new Tray{params.id, indicator, false, *image};
  g_signal_connect(indicator, "connection-changed", G_CALLBACK(on_connection), nullptr);
  return {};
}

bool tray_exists(std::string_view id) { return g_tray && g_tray->id == id; }

std::expected<void, std::string> set_tray_image(std::string_view id, std::string_view png) {
  if (!tray_exists(id)) return std::unexpected("no tray icon " + std::string(id));
  auto image = write_image(id, png);
  if (!image) return std::unexpected(image.error());
  app_indicator_set_icon_full(g_tray->indicator, image->c_str(), g_tray->id.c_str());
  std::error_code ec;
  // The old file goes only after the indicator has switched to the new one; failing to remove it
  // is ignored.
  std::filesystem::remove(g_tray->image, ec);
  g_tray->image = *image;
  return {};
}

}  // namespace browser_lib::platform
