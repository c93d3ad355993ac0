#include "browser_lib/platform/data_dir.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace browser_lib::platform {

namespace {
std::expected<std::filesystem::path, std::string> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::filesystem::path(home);
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir == '/')
    return std::filesystem::path(entry->pw_dir);
  return std::unexpected(std::string("unknown path: no home directory"));
}
}  // namespace

std::expected<std::filesystem::path, std::string> app_data_dir() {
  // The XDG base directory rules ignore a relative XDG_DATA_HOME.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
    return std::filesystem::path(data) / APP_IDENTIFIER;
  auto home = home_dir();
  if (!home) return std::unexpected(home.error());
  return *home / ".local" / "share" / APP_IDENTIFIER;
}

}  // namespace browser_lib::platform
