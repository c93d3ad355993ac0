#pragma once
// The blocking HTTP client: one request on the caller's thread, redirects
// followed, with HSTS upgrades, request shields, capture and replay, the
// network log, cookies, and (for the cached fetches) the caller's HTTP cache.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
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
// A redirect that core_net::request is about to follow, shown to the caller
// after the redirect rules chose the next hop's method and before anything of
// that hop is sent: the redirect response, the URL it answered (before its
// HSTS upgrade), the resolved next URL, and the headers of the next hop, which
// the caller may change.
struct Redirect {
  const Response& response;
  const core_url::Url& from;
  const core_url::Url& to;
  std::string_view method;
  HeaderList& headers;
};
// An error text ends the call with that text in place of following.
using RedirectCheck = std::function<std::optional<std::string>(Redirect&)>;
// core_net::request with `check` asked before every redirect it follows.
std::expected<Response, std::string> request(const core_url::Url& url, const RequestInit& init,
                                             cookie::CookieJar& jar, const RedirectCheck& check);
// Receives a response body piece by piece as it arrives; false stops the
// transfer, which then fails with "body refused by the consumer".
using BodySink = std::function<bool(std::span<const std::uint8_t>)>;
// core_net::request with the final response's body handed to `sink` as it
// arrives instead of being held (the returned response's body is empty): over
// HTTP/1.1 memory stays at one read buffer, over HTTP/2 at a few MiB, whatever
// the body's size. A body
// in a coding this client decodes is gathered within the body cap, decoded and
// handed over once; redirect bodies are dropped. Streamed bodies are not
// recorded by capture.
std::expected<Response, std::string> request_streaming(const core_url::Url& url, const RequestInit& init,
                                                       cookie::CookieJar& jar, const BodySink& sink);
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
