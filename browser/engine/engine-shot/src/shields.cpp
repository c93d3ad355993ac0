// Installation of the filter lists: the built-in lists and the files of the
// filter directory go once per process into the network blocker and the
// element-hiding store; the forwarding queries of the blocker.
#include "engine_shot/shields.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "core_base/env.h"
#include "core_base/file_read.h"
#include "core_base/utf8.h"
#include "engine_shot/switches.h"

namespace engine_shot::shields {

OnceCell<core_adblock::cosmetic::CosmeticRules> COSMETIC;
OnceCell<Stats> STATS;

namespace {

// A filter file larger than this is skipped (the published lists are a few MiB).
constexpr std::size_t MAX_LIST_FILE_BYTES = std::size_t{64} << 20;

// The paths of the directory's entries whose extension is exactly ".txt".
// std::filesystem::path::extension gives nothing for a name whose only dot is
// its first character, so ".txt" alone is not taken while ".x.txt" is.
std::vector<std::filesystem::path> txt_entries(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return paths;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (it->path().extension() == ".txt") paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());  // component by component
  return paths;
}

void debug_installed(std::size_t installed, std::size_t skipped, std::size_t hiding, std::size_t lists) {
  if (!env_text("TOLVAR_SHIELDS_DEBUG")) return;
  std::fprintf(stderr, "[shields] %zu network rules (%zu skipped), %zu hiding rules, %zu lists\n", installed, skipped,
               hiding, lists);
}

}  // namespace

std::optional<std::filesystem::path> list_dir() {
  if (auto dir = env_text("TOLVAR_FILTERS")) return std::filesystem::path(*dir);
  if (auto home = core_base::env_value("HOME")) {
    return std::filesystem::path(*home) / "Library/Application Support/Tolvar/filters";
  }
  return std::nullopt;
}

std::vector<std::string> read_list_files(const std::filesystem::path& dir) {
  std::vector<std::string> texts;
  for (const std::filesystem::path& path : txt_entries(dir)) {
    auto text = core_base::read_regular_file(path.string(), MAX_LIST_FILE_BYTES);
    if (text && core_base::is_valid_utf8(*text)) texts.push_back(std::move(*text));
  }
  return texts;
}

bool ensure_installed() {
  if (env_text("TOLVAR_NO_SHIELDS")) return false;
  if (COSMETIC.get() != nullptr) return true;

  std::vector<std::string> lists{std::string(builtin_network_list()), std::string(builtin_hiding_list())};
  if (auto dir = list_dir()) {
    for (std::string& text : read_list_files(*dir)) lists.push_back(std::move(text));
  }
  const auto [installed, skipped] = core_net::shields::install(lists);
  auto rules = core_adblock::cosmetic::CosmeticRules::from_lists(std::span<const std::string>(lists));
  debug_installed(installed, skipped, rules.rule_count, lists.size());
  STATS.set(Stats{installed, rules.rule_count, lists.size()});
  COSMETIC.set(std::move(rules));
  return true;
}

Stats stats() {
  const Stats* s = STATS.get();
  return s != nullptr ? *s : Stats{};
}

bool is_enabled() { return core_net::shields::is_enabled(); }
void set_enabled(bool enabled) { core_net::shields::set_enabled(enabled); }
std::pair<std::size_t, std::uint64_t> counts() { return core_net::shields::counts(); }
std::vector<core_net::shields::BlockedRequest> blocked() { return core_net::shields::blocked(); }

}  // namespace engine_shot::shields
