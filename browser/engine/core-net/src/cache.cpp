/*
 * Keeps complete 200 responses in memory by key and decides from their Cache-Control lifetime
 * whether one can be reused without asking the server. A caller tries get_fresh first, sends
 * conditional_headers when that gives nothing, then passes the answer to refresh_on_304 or store.
 * The time comes from the caller, so one clock reading can serve a whole exchange.
 */
#include "core_net/cache.h"

#include <random>

#include "core_base/fx_hash.h"
#include "core_base/text.h"
#include "net_text.h"

namespace core_net::cache {

// Matching is case-sensitive, so the value must already be lower-case, as store() makes it. In
// "public, max-age=60" the second piece starts at 7, is trimmed, and gives 60 seconds.
std::optional<std::chrono::seconds> max_age_of(std::string_view value) {
  if (value.find("no-cache") != std::string_view::npos || value.find("must-revalidate") != std::string_view::npos) {
    return std::nullopt;
  }
  std::size_t start = 0;
  // A trailing comma leaves start equal to the size, where substr still gives a valid empty piece.
  while (start <= value.size()) {
    const std::size_t comma = value.find(',', start);
    const std::string_view piece = core_base::trim_white_space(
        value.substr(start, comma == std::string_view::npos ? value.npos : comma - start));
    if (piece.starts_with("max-age=")) {
      const auto seconds = parse_dec_u64(core_base::trim_white_space(piece.substr(8)));
      // Lifetimes beyond what the clock can add are held at its limit.
      constexpr std::uint64_t LIMIT = std::uint64_t{1} << 40;
      if (seconds) return std::chrono::seconds(static_cast<std::int64_t>(std::min(*seconds, LIMIT)));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return std::nullopt;
}

HttpCache::HttpCache() : entries_(0, KeyHash{(std::uint64_t{std::random_device{}()} << 32) | std::random_device{}()}) {}

std::size_t HttpCache::KeyHash::operator()(const std::string& key) const {
  core_base::FxHasher hasher;
  hasher.write_u64(seed);
  hasher.write_str(key);
  return static_cast<std::size_t>(hasher.finish());
}

// The pointer leads into the map, so it must not be held across store(), which can erase the
// entry.
const Entry* HttpCache::entry(std::string_view key) const {
  auto it = entries_.find(std::string(key));
  return it == entries_.end() ? nullptr : &it->second;
}

std::optional<Response> HttpCache::get_fresh(std::string_view key, Clock::time_point now) const {
  const Entry* found = entry(key);
  if (!found || !found->max_age) return std::nullopt;
  // A time before stored_at counts as age zero rather than a negative age.
  const auto age = now > found->stored_at ? now - found->stored_at : Clock::duration::zero();
  if (age > *found->max_age) return std::nullopt;
  return found->response;
}

std::pair<std::optional<std::string>, std::optional<std::string>> HttpCache::conditional_headers(
    std::string_view key) const {
  const Entry* found = entry(key);
  if (!found) return {};
  return {found->etag, found->last_modified};
}

// Only the stored time restarts; the lifetime, headers and body stay those of the stored response.
std::optional<Response> HttpCache::refresh_on_304(std::string_view key, Clock::time_point now) {
  auto it = entries_.find(std::string(key));
  if (it == entries_.end()) return std::nullopt;
  it->second.stored_at = now;
  return it->second.response;
}

void HttpCache::store(std::string_view key, const Response& response, Clock::time_point now) {
  // A body that stopped short is never kept; an earlier complete copy stays.
  if (response.incomplete) return;
  const std::string name(key);
  // An answer that cannot be kept also removes the older copy, which it has superseded.
  if (response.status != 200 || response.body.size() > MAX_ENTRY_BODY) {
    entries_.erase(name);
    return;
  }
  const std::string control = core_base::to_ascii_lower(response.header("cache-control").value_or(""));
  if (control.find("no-store") != std::string::npos || control.find("private") != std::string::npos) {
    entries_.erase(name);
    return;
  }
  // An entry without a lifetime is still worth keeping: its validators allow a conditional
  // request.
  Entry entry{response, response.header("etag"), response.header("last-modified"), now, max_age_of(control)};
  entries_.insert_or_assign(name, std::move(entry));
}

}  // namespace core_net::cache
