#pragma once
// The application data directory: $XDG_DATA_HOME/<identifier>, or
// ~/.local/share/<identifier> when XDG_DATA_HOME is unset or not absolute.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace browser_lib::platform {

// The application identifier (reverse-domain name); also the keychain service
// of the database key. It belongs to the application configuration.
inline constexpr std::string_view APP_IDENTIFIER = "com.tolvar.browser";

std::expected<std::filesystem::path, std::string> app_data_dir();

}  // namespace browser_lib::platform
