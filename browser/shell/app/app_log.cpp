/*
 * Writes log lines to standard output and, once init has opened it, to a file in the given folder.
 * One mutex guards the shared file handle, so lines from several threads do not mix. Lines written
 * before init, or after it failed, reach standard output alone.
 */
#include "browser_lib/app/app_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <mutex>

#include "browser_lib/platform/data_dir.h"

namespace browser_lib::app_log {
namespace {

std::mutex g_mutex;
std::FILE* g_file = nullptr;

}  // namespace

void init(const std::filesystem::path& dir) {
  // The log folder lies in the data folder; both, and the log, are the user's alone.
  if (dir.has_parent_path() && !platform::make_private_dir(dir.parent_path())) return;
  if (!platform::make_private_dir(dir)) return;
  const auto file = dir / "Tolvar Browser.log";
  if (!platform::make_private_file(file)) return;
  std::lock_guard guard(g_mutex);
  // A second call keeps the file that is already open; append mode keeps the lines of earlier
  // runs.
  if (!g_file) g_file = std::fopen(file.c_str(), "a");
}

void write(Level level, std::string_view target, std::string_view message) {
  // Indexed by the numeric value of the level, so the names must stand in the order of those
  // values.
  static constexpr const char* kNames[] = {"ERROR", "WARN", "INFO"};
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%F %T", &utc);
  const std::string line = "[" + std::string(stamp) + "][" + kNames[static_cast<int>(level)] + "][" +
                           std::string(target) + "] " + std::string(message) + "\n";
  std::lock_guard guard(g_mutex);
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  if (g_file) {
    std::fputs(line.c_str(), g_file);
    std::fflush(g_file);
  }
}

}  // namespace browser_lib::app_log
