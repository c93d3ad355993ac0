#pragma once
// The tab webviews' privacy settings as the user interface sends them, the
// script line that hands them to a tab's page, and the count of tracker
// requests the tab webviews answered with an empty response.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "browser_lib/ipc_json/ipc_json.h"

namespace browser_lib::privacy {

// Requests for known trackers answered empty; never reset while running.
extern std::atomic<std::uint64_t> BLOCKED_COUNT;

struct PrivacyConfig {
  bool block_trackers = false;
  bool fingerprint_resistance = false;
  bool https_only = false;
  ipc_json::Json permissions;  // the per-origin policy, passed on unchanged; null when absent
  double seed = 0;             // the fingerprint noise seed
  bool test_hooks = false;
};

// Required: blockTrackers, fingerprintResistance, httpsOnly, seed (reported
// missing in that order); permissions defaults to null, testHooks to false
// (and may be left off the end of the array form).
ipc_json::Result<PrivacyConfig> read_privacy_config(const ipc_json::Json& value);
void to_json(ipc_json::Json& out, const PrivacyConfig& config);
// "try { window.__tolvarCfg = {json}; } catch (e) {}"
std::string update_script(const PrivacyConfig& config);

// The built-in tracker list: bare host names, then host-plus-path prefixes.
std::span<const std::string_view> tracker_list();
// The URL (ASCII letters lower-cased) after its first "://" is the rest; its
// host runs to the first "/", "?" or "#" (user information and port kept). A
// path entry matches anywhere in the rest, a host entry the host itself or
// any name below it.
bool is_tracker(std::string_view url);
// The script installed at document start in every tab page: tracker blocking
// in the page, the per-site permission policy and the fingerprint noise, with
// the list and `config` embedded.
std::string build_init_script(const PrivacyConfig& config);

}  // namespace browser_lib::privacy
