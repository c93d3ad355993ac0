#pragma once
// HTTP Strict Transport Security (RFC 6797): the hosts that must be reached
// over TLS, from Strict-Transport-Security headers and a built-in preload list,
// and the upgrade of "http" and "ws" URLs of such hosts. In memory only; time is
// passed in by the caller as whole seconds since the Unix epoch.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core_url/url.h"

namespace core_security::hsts {

// Registrable domains pinned with every subdomain and without expiry. Searched
// by binary search in byte order, so it must stay sorted.
inline constexpr std::array<std::string_view, 6> PRELOAD_LIST = {
    "facebook.com", "github.com", "google.com", "paypal.com", "twitter.com", "wikipedia.org",
};
static_assert(std::is_sorted(PRELOAD_LIST.begin(), PRELOAD_LIST.end()));

// The key of a host: white space trimmed, trailing dots removed, surrounding
// brackets removed (IPv6), ASCII letters lower-cased.
std::string normalize(std::string_view host);

struct Entry {
  std::uint64_t expiry = 0;  // seconds since the epoch after which it no longer counts
  bool include_subdomains = false;
};

class HstsStore {
 public:
  // An empty store (the preload list is always there).
  HstsStore() = default;

  // Records (or, for max-age 0, removes) the host's entry from a
  // Strict-Transport-Security value received over a secure connection.
  void note(std::string_view host, std::string_view header, bool secure, std::uint64_t now);

  bool is_pinned(std::string_view host, std::uint64_t now) const;

  // An "http" or "ws" URL of a pinned host as "https" or "wss" (port 80
  // dropped); nothing when no upgrade applies.
  std::optional<core_url::Url> maybe_upgrade(const core_url::Url& url, std::uint64_t now) const;

  const Entry* entry(std::string_view key) const;

 private:
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>> entries_;
};

}  // namespace core_security::hsts
