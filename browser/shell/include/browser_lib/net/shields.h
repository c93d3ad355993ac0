#pragma once
// The content blocker's state as the user interface shows it, read from the
// engine's blocker, and the report lines of a filter-list refresh.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace core_net::shields {
struct BlockedRequest;
}

namespace engine_shot::shields {
struct RefreshResult;
struct Subscription;
}

namespace browser_lib::shields {

struct Blocked {
  std::string url;
  std::string rule;
  std::string type;  // the request's resource type name
};

struct ShieldsState {
  bool enabled = false;
  std::uint64_t network_rules = 0;
  std::uint64_t hiding_rules = 0;
  std::uint64_t lists = 0;
  std::uint64_t blocked = 0;  // the blocker's list length (at most 512 a page)
  std::uint64_t allowed = 0;
  std::vector<Blocked> recent;  // at most 50, newest first
};

inline constexpr std::size_t RECENT_BLOCKED = 50;

// The last RECENT_BLOCKED of a list kept oldest first, newest first.
std::vector<Blocked> recent_blocked(std::span<const core_net::shields::BlockedRequest> list);
// Four separate reads of the blocker (stats, counts, switch, list).
ShieldsState shields_state();
// Downloads the subscribed lists again: "{name}: {n} KB" or "{name}: {error}" per list.
// One refresh runs at a time.
std::vector<std::string> shields_refresh();
// The same over another subscription table (tests point it at loopback).
std::vector<std::string> shields_refresh_from(std::span<const engine_shot::shields::Subscription> table);
std::vector<std::string> refresh_lines(std::span<const engine_shot::shields::RefreshResult> results);

void to_json(nlohmann::ordered_json& out, const Blocked& entry);
void to_json(nlohmann::ordered_json& out, const ShieldsState& state);

}  // namespace browser_lib::shields
