#pragma once
// The desktop services behind the plugins: opening addresses and revealing
// files with the desktop's handlers, launch at login (an XDG autostart file)
// and restarting this executable.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace browser_lib::platform {

// Only http:, https: and mailto: addresses, handed to the desktop's default
// handler (never to a shell).
std::expected<void, std::string> open_url(std::string_view url);
// The user's downloads directory.
std::filesystem::path downloads_dir();
// Shows a file in the file manager; only paths inside `allowed_root`.
std::expected<void, std::string> reveal_path(const std::filesystem::path& path, const std::filesystem::path& allowed_root);
// Opens a file with the desktop's default handler for its type (never through a shell).
std::expected<void, std::string> open_file(const std::filesystem::path& path);

// $XDG_CONFIG_HOME/autostart/<app_id>.desktop
std::filesystem::path autostart_file(std::string_view app_id);
std::expected<void, std::string> set_launch_at_login(std::string_view app_id, bool enabled);
bool launch_at_login_enabled(std::string_view app_id);
// The Exec value of a desktop file for `program` (quoted by the Desktop Entry rules).
std::string desktop_exec_value(std::string_view program);

// Starts this executable again (same arguments) and ends this process.
[[noreturn]] void restart_process();

}  // namespace browser_lib::platform
