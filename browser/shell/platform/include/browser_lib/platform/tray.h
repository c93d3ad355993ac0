#pragma once
// The tray icon: a status-notifier item (libayatana-appindicator3) with one
// menu. Its image is written as a PNG file under the user's runtime directory;
// the tooltip is the indicator's title. While a status-notifier host shows the
// icon, the application keeps running without any window.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace browser_lib::platform {

struct TrayItem {
  std::string id;
  std::string text;
};

struct TrayParams {
  std::string id;
  std::string_view png;  // the image file's bytes
  std::string tooltip;
  std::vector<TrayItem> items;
};

// Whether the bytes decode as a PNG image.
bool png_decodes(std::string_view png);

// Builds the one tray icon; a chosen item goes to the menu-event handlers
// (menu_bar.h) with its id.
std::expected<void, std::string> create_tray(const TrayParams& params);
bool tray_exists(std::string_view id);
std::expected<void, std::string> set_tray_image(std::string_view id, std::string_view png);

}  // namespace browser_lib::platform
