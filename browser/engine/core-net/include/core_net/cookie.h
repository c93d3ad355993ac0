#pragma once
// The in-memory cookie jar of the HTTP client: a subset of RFC 6265 (domain
// and path matching, host-only cookies, the default path, Secure), with
// public-suffix Domain attributes refused. Expires, HttpOnly and SameSite are
// not interpreted; Max-Age only deletes.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core_url/url.h"

namespace core_net::cookie {

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // the setting host (host-only) or the Domain attribute
  std::string path;    // always begins with "/"
  bool secure = false;
  bool host_only = false;
  bool operator==(const Cookie&) const = default;
};

class CookieJar {
 public:
  // Stores the Set-Cookie values of a response from `url`; unusable values
  // are skipped.
  void store_from(const core_url::Url& url, std::span<const std::string> set_cookie_values);
  // The Cookie header value for a request to `url`, or nothing.
  std::optional<std::string> header_for(const core_url::Url& url) const;

  std::vector<Cookie> cookies;  // insertion order; unique by (name, domain, path)
};

// Whether host `host` domain-matches `domain` (RFC 6265 5.1.3).
bool domain_matches(std::string_view host, std::string_view domain);
// Whether request path `path` path-matches cookie path `cookie_path` (RFC 6265 5.1.4).
bool path_matches(std::string_view path, std::string_view cookie_path);
// The default path of a request path (RFC 6265 5.1.4).
std::string default_path(std::string_view path);

}  // namespace core_net::cookie
