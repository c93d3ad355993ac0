// The embedded asset table: serving every asset once (lookup and Brotli
// decoding) beside Debian's `brotli -d` decoding the same stored files, in the
// same run. Goal: serve / brotli -d at most 1.0.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser_lib/ui_host/app_context.h"
#include "browser_lib/ui_host/assets.h"

extern char** environ;

namespace {

void BM_ServeEveryAsset(benchmark::State& state) {
  const auto& table = browser_lib::assets::embedded();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& entry : table.entries()) {
      auto served = table.serve(entry.path, browser_lib::app_context::CONTENT_SECURITY_POLICY);
      bytes += served->body.size();
      benchmark::DoNotOptimize(served);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ServeEveryAsset)->Unit(benchmark::kMillisecond);

// `brotli -d -c FILE > /dev/null` for every stored blob (TOLVAR_BROTLI names
// another copy of the tool) (the tool's own process
// start included, as a caller of the tool pays it).
void BM_BrotliToolEveryAsset(benchmark::State& state) {
  const char* tool = std::getenv("TOLVAR_BROTLI") ? std::getenv("TOLVAR_BROTLI") : "/usr/bin/brotli";
  if (access(tool, X_OK) != 0) {
    state.SkipWithError("brotli is not installed (scripts/deps.sh installs it)");
    return;
  }
  const auto dir = std::filesystem::temp_directory_path() / ("assets_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::string> files;
  for (const auto& entry : browser_lib::assets::embedded().entries()) {
    files.push_back((dir / (std::to_string(files.size()) + ".br")).string());
    std::ofstream(files.back(), std::ios::binary).write(entry.stored.data(), static_cast<std::streamsize>(entry.stored.size()));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    for (const auto& file : files) {
      char* args[] = {const_cast<char*>("brotli"), const_cast<char*>("-d"), const_cast<char*>("-c"),
                      const_cast<char*>(file.c_str()), nullptr};
      pid_t pid = 0;
      if (posix_spawn(&pid, tool, &actions, nullptr, args, environ) != 0) {
        state.SkipWithError("brotli could not be started");
        break;
      }
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BrotliToolEveryAsset)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
