#pragma once
// The network-level content blocker: one process-wide filter engine with the
// state of the page being loaded (per load, or process-wide without one). Decides for every request about to be sent
// whether it is refused, looking behind the CNAME aliases of other sites'
// hosts, and honouring the always-refused hosts of TOLVAR_BLOCK_HOSTS.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_adblock/engine.h"
#include "core_url/url.h"

namespace core_net::shields {

// One refused request of the current page.
struct BlockedRequest {
  std::string url;   // the request URL as serialised
  std::string rule;  // the rule text, plus " (via CNAME <alias>)" when an alias was refused
  std::string kind;  // label of the resource type ("script", "image", "xhr", ...)
  bool operator==(const BlockedRequest&) const = default;
};

// The blocker's state of one page: the process-wide one below, or a load's own
// (core_net::LoadContext).
struct PageState {
  std::string page_host;  // lower-cased; empty until set_page
  std::string page_url;   // serialised; empty until set_page
  std::vector<BlockedRequest> blocked;  // at most MAX_BLOCKED_RECORDS, in refusal order
  std::uint64_t allowed = 0;
  std::uint32_t uncloak_budget = UNCLOAK_BUDGET;

  static constexpr std::size_t MAX_BLOCKED_RECORDS = 512;
  static constexpr std::uint32_t UNCLOAK_BUDGET = 16;  // CNAME lookups per page
};

// The process-wide blocker state (one instance, behind one mutex): the engine,
// the switch, and the page of threads without a current load.
struct Shields : PageState {
  core_adblock::engine::Engine engine;
  bool enabled = true;
};

// Builds an engine from the lists and puts a fresh, enabled state in place of
// any previous one; returns (rule_count, skipped) of the engine.
std::pair<std::size_t, std::size_t> install(std::span<const std::string> lists);
// Switches blocking; does nothing before install.
void set_enabled(bool enabled);
bool is_enabled();
// The page functions below (set_page, the recording of check, counts and
// blocked) act on the calling thread's current load's page when a load is
// current (core_net/load_context.h), else on the process-wide page; the engine
// and the switch are the process's.

// Starts a new page: its refusals, allowed count and lookup budget start
// afresh. Does nothing before install.
void set_page(const core_url::Url& page);
// Absent when the request may go, else the refusing rule's text.
std::optional<std::string> check(const core_url::Url& request, std::uint8_t type);
// A request's resource-type code from its path's extension, else its Accept value.
std::uint8_t classify(const core_url::Url& request, std::string_view accept);
// (refusals recorded, requests allowed) of the current page; (0, 0) before install.
std::pair<std::size_t, std::uint64_t> counts();
// A copy of the current page's refusals; empty before install.
std::vector<BlockedRequest> blocked();

// The label of a resource-type code.
std::string_view kind_label(std::uint8_t type);

// `href` with `alias` in place of the request host: scheme, user information,
// a port written after the request host, path, query and fragment kept.
std::string alias_url(std::string_view href, std::string_view request_host, std::string_view alias);

namespace hard_blocked {
// The host names of a TOLVAR_BLOCK_HOSTS value: split at ",", trimmed, leading
// dots removed, empty pieces passed over, lower-cased.
std::vector<std::string> parse(std::string_view value);
// The list from the environment, built once per process.
const std::vector<std::string>& list();
}  // namespace hard_blocked

}  // namespace core_net::shields
