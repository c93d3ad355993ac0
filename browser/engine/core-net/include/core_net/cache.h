#pragma once
// An in-memory HTTP cache owned by its caller (a subset of RFC 9111): status
// 200 only, max-age as the only lifetime, validators for revalidation.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core_net/response.h"

namespace core_net::cache {

using Clock = std::chrono::system_clock;

// A response whose body is larger is not kept, so that a large download is
// never held twice (once by the cache, once by its consumer).
inline constexpr std::size_t MAX_ENTRY_BODY = std::size_t{32} << 20;

struct Entry {
  Response response;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  Clock::time_point stored_at;
  std::optional<std::chrono::seconds> max_age;  // absent: revalidate before every use
};

class HttpCache {
 public:
  // An empty cache with its own random hash keys.
  HttpCache();

  std::optional<Response> get_fresh(std::string_view key, Clock::time_point now) const;
  // (ETag, Last-Modified) of the key's entry.
  std::pair<std::optional<std::string>, std::optional<std::string>> conditional_headers(std::string_view key) const;
  std::optional<Response> refresh_on_304(std::string_view key, Clock::time_point now);
  // Keeps a complete 200 response within MAX_ENTRY_BODY that allows storing;
  // any other answer drops the key's entry (an incomplete one leaves it).
  void store(std::string_view key, const Response& response, Clock::time_point now);

  const Entry* entry(std::string_view key) const;
  std::size_t size() const { return entries_.size(); }

 private:
  struct KeyHash {
    std::uint64_t seed = 0;
    std::size_t operator()(const std::string& key) const;
  };
  std::unordered_map<std::string, Entry, KeyHash> entries_;
};

// The max-age lifetime of a lower-cased Cache-Control value, or nothing.
std::optional<std::chrono::seconds> max_age_of(std::string_view cache_control);

}  // namespace core_net::cache
