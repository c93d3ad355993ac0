/*
 * Reports on request blocking to the rest of the browser: the engine's counters, rule totals and
 * blocked requests go into one plain struct that converts to JSON. shields_state pulls from the
 * engine and passes its list through recent_blocked. The to_json overloads are found by
 * nlohmann::json through the namespace, so the entries nested in the state convert without further
 * code. Both refresh functions hold one mutex while the engine works and share refresh_lines for
 * their result text.
 */
#include "browser_lib/net/shields.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "core_net/shields.h"
#include "engine_shot/shields.h"

namespace browser_lib::shields {

// Copies from the back of the list, so the last entry comes out first and a list longer than
// RECENT_BLOCKED loses its front.
std::vector<Blocked> recent_blocked(std::span<const core_net::shields::BlockedRequest> list) {
  std::vector<Blocked> out;
  for (auto it = list.rbegin(); it != list.rend() && out.size() < RECENT_BLOCKED; ++it)
    out.push_back({it->url, it->rule, it->kind});
  return out;
}

ShieldsState shields_state() {
  ShieldsState state;
  const auto stats = engine_shot::shields::stats();
  const auto [blocked, allowed] = engine_shot::shields::counts();
  state.enabled = engine_shot::shields::is_enabled();
  const auto list = engine_shot::shields::blocked();
  state.network_rules = stats.network_rules;
  state.hiding_rules = stats.hiding_rules;
  state.lists = stats.lists;
  state.blocked = blocked;
  state.allowed = allowed;
  state.recent = recent_blocked(list);
  return state;
}

// One line per result: the error text if there is one, otherwise whole kilobytes rounded down, so
// 2047 bytes reads "1 KB".
std::vector<std::string> refresh_lines(std::span<const engine_shot::shields::RefreshResult> results) {
  std::vector<std::string> lines;
  for (const auto& result : results)
    lines.push_back(result.name + ": " + (result.error ? *result.error : std::to_string(result.bytes / 1024) + " KB"));
  return lines;
}

namespace {
// One refresh at a time: each one writes the same list files.
std::mutex& refresh_mutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

std::vector<std::string> shields_refresh() {
  std::lock_guard guard(refresh_mutex());
  return refresh_lines(engine_shot::shields::refresh_lists());
}

std::vector<std::string> shields_refresh_from(std::span<const engine_shot::shields::Subscription> table) {
  std::lock_guard guard(refresh_mutex());
  return refresh_lines(engine_shot::shields::refresh_lists_from(table));
}

void to_json(nlohmann::ordered_json& out, const Blocked& entry) {
  // Assigning a fresh object drops whatever the value held, and the ordered type keeps the keys as
  // inserted here.
  out = nlohmann::ordered_json::object();
  out["url"] = entry.url;
  out["rule"] = entry.rule;
  out["type"] = entry.type;
}

void to_json(nlohmann::ordered_json& out, const ShieldsState& state) {
  out = nlohmann::ordered_json::object();
  out["enabled"] = state.enabled;
  out["network_rules"] = state.network_rules;
  out["hiding_rules"] = state.hiding_rules;
  out["lists"] = state.lists;
  out["blocked"] = state.blocked;
  out["allowed"] = state.allowed;
  out["recent"] = state.recent;
}

}  // namespace browser_lib::shields
