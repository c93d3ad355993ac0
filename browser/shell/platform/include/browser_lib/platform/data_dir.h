#pragma once
// The application data directory: $XDG_DATA_HOME/<identifier>, or
// ~/.local/share/<identifier> when XDG_DATA_HOME is unset or not absolute,
// unless the process was given a folder of its own (`set_app_data_dir`).
// Everything in it is the user's alone: the folder is 0700 and its files 0600.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace browser_lib::platform {

// The application identifier (reverse-domain name); also the keychain service
// of the database key. It belongs to the application configuration.
inline constexpr std::string_view APP_IDENTIFIER = "com.tolvar.browser";

std::expected<std::filesystem::path, std::string> app_data_dir();

// Makes `dir` the data directory of this process (a tool's or a test's own
// folder): every later `app_data_dir` answers it. nullopt restores the default.
void set_app_data_dir(std::optional<std::filesystem::path> dir);
// False while a folder given with `set_app_data_dir` is in force.
bool app_data_dir_is_default();

// Creates `dir` (its missing parents as usual) with mode 0700; an existing
// directory of this user with wider permissions is narrowed to 0700.
std::expected<void, std::string> make_private_dir(const std::filesystem::path& dir);

// Creates the file `file` empty with mode 0600 when it is missing; an existing
// file of this user with wider permissions is narrowed to 0600. Symbolic links
// are not followed.
std::expected<void, std::string> make_private_file(const std::filesystem::path& file);

// Narrows an existing file or directory of this user to owner-only access
// (0600 or 0700); a missing one is left alone.
void narrow_to_owner(const std::filesystem::path& path);

}  // namespace browser_lib::platform
