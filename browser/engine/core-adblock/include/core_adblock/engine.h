#pragma once
// Whole filter lists as an indexed rule set that answers, for one request,
// whether a block rule or an exception rule applies. Built once, then only read:
// any number of checks may run on one engine at once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core_adblock/rule.h"

namespace core_adblock::engine {

using rule::NetworkRule;

// Token -> the rules filed under it, each list in insertion order.
struct Index {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::vector<NetworkRule>, Hash, std::equal_to<>> map;

  void insert(std::string_view token, NetworkRule rule);
  const std::vector<NetworkRule>* find(std::string_view token) const;
  bool empty() const { return map.empty(); }
};

struct NoMatch {
  bool operator==(const NoMatch&) const = default;
};
struct Blocked {
  std::string rule;  // the block rule's text
  bool operator==(const Blocked&) const = default;
};
struct Allowed {
  std::string rule;  // the exception rule's text
  bool operator==(const Allowed&) const = default;
};
using Decision = std::variant<NoMatch, Blocked, Allowed>;

// Which applying rule `first_match` looks for.
enum class Want { Any, Important };

// One request as the rules see it: the lower-cased URL, its host and tokens,
// its type, its third-party flag and the lower-cased page host.
struct RequestView {
  std::string_view url;
  std::string_view host;
  std::span<const std::string_view> tokens;
  std::uint8_t type = 0;
  bool third_party = false;
  std::string_view page_host;
};

struct Engine {
  Index blocks;
  Index exceptions;
  std::vector<NetworkRule> generic_blocks;      // block rules without a token, in list order
  std::vector<NetworkRule> generic_exceptions;  // exception rules without a token, in list order
  std::size_t rule_count = 0;                   // network rules retained
  std::size_t skipped = 0;                      // network-looking lines not retained

  static Engine from_lists(std::span<const std::string> lists);
  static Engine from_lists(std::span<const std::string_view> lists);

  // The verdict for a request URL made by a page of `page_host`, of this type.
  Decision check(std::string_view url, std::string_view page_host, std::uint8_t type) const;

  // The first rule of `index` (under the URL's tokens, in URL order) and then of
  // `generic` that applies; with Want::Important only rules carrying `important`
  // count.
  static const NetworkRule* first_match(const Index& index, const std::vector<NetworkRule>& generic,
                                        const RequestView& request, Want want = Want::Any);
};

// Runs of at least three bytes that start with an ASCII letter or digit and go
// on over letters, digits and "%", in order, as slices of the text.
std::vector<std::string_view> tokenize(std::string_view text);

// The host of a URL text (possibly empty): scheme, path, userinfo and a
// numeric port dropped.
std::string host_of(std::string_view url);

// Whether a request to `request_host` from a page of `page_host` (both
// lower-cased) is third-party.
bool is_third_party(std::string_view request_host, std::string_view page_host);

}  // namespace core_adblock::engine
