/*
 * Writes timestamped UTC log lines to standard output and, once init has opened it, to a log file
 * too. One mutex guards the file pointer and the output, so lines from different threads do not
 * mix, and calling init again keeps the file already open.
 */
#include "browser_lib/app_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <mutex>

namespace browser_lib::app_log {
namespace {

std::mutex g_mutex;
std::FILE* g_file = nullptr;

}  // namespace

void init(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::lock_guard guard(g_mutex);
  // On failure g_file stays null and write goes on with standard output alone.
  if (!ec && !g_file) g_file = std::fopen((dir / "Tolvar Browser.log").c_str(), "a");
}

void write(Level level, std::string_view target, std::string_view message) {
  // Indexed by the number behind Level, so the order here must match the enum's.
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
