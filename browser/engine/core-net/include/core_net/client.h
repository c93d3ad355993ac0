#pragma once
// The blocking HTTP client: one request on the caller's thread, redirects
// followed, with HSTS upgrades, request shields, capture and replay, the
// network log, cookies, and (for the cached fetches) the caller's HTTP cache.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core_net/cache.h"
#include "core_net/cookie.h"
#include "core_net/response.h"
#include "core_url/url.h"

namespace core_net {

inline constexpr std::string_view DOCUMENT_ACCEPT =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8";
// As the Fetch standard and browsers allow: a chain makes at most 21 requests.
inline constexpr int MAX_REDIRECTS = 20;

std::expected<Response, std::string> request(const core_url::Url& url, const RequestInit& init,
                                             cookie::CookieJar& jar);
std::expected<Response, std::string> fetch(const core_url::Url& url);
std::expected<Response, std::string> fetch_with_jar(const core_url::Url& url, cookie::CookieJar& jar);
std::expected<Response, std::string> fetch_cached(const core_url::Url& url, cookie::CookieJar& jar,
                                                  cache::HttpCache& cache);
std::expected<Response, std::string> fetch_cached_accept_referrer(const core_url::Url& url, cookie::CookieJar& jar,
                                                                  cache::HttpCache& cache, std::string_view accept,
                                                                  std::optional<std::string_view> referer);
// Exactly one GET exchange: no redirects, no cookie storing.
std::expected<Response, std::string> fetch_once_full(const core_url::Url& url, cookie::CookieJar& jar,
                                                     std::optional<std::string_view> if_none_match,
                                                     std::optional<std::string_view> if_modified_since,
                                                     std::string_view accept,
                                                     std::optional<std::string_view> referer);

}  // namespace core_net
