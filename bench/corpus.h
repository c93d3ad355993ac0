#pragma once
// Corpus loading shared by the benchmarks that read a folder of real pages.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tolvar_bench {

// The folder named by the environment variable `var`, or `fallback` when the
// variable is unset or empty.
inline std::string corpus_dir(const char* var, const char* fallback) {
  const char* env = std::getenv(var);
  return env && *env ? env : fallback;
}

// Every regular .html file below `dir`, sorted by path. A folder that cannot be
// read ends the walk without an error: the caller sees fewer (or no) files.
inline std::vector<std::filesystem::path> html_files(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<fs::path> paths;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".html") paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace tolvar_bench
