#pragma once
// The logging plugin: lines at level Info and above, to standard output and to
// a log file in the application data directory's logs/.
#include <filesystem>
#include <string_view>

namespace browser_lib::app_log {

enum class Level { error, warn, info };

// Opens the log file (`dir` / "Tolvar Browser.log"); before that, lines go to
// standard output only.
void init(const std::filesystem::path& dir);
void write(Level level, std::string_view target, std::string_view message);
inline void warn(std::string_view message) { write(Level::warn, "browser_lib", message); }

}  // namespace browser_lib::app_log
