/*
 * Turns Set-Cookie values into cookies kept in a jar and builds the Cookie header for later
 * requests. Storing splits a value into its pair and attributes, settles the domain against the
 * response host and the public suffix list, settles the path, then replaces any stored cookie with
 * the same name, domain and path. Building the header filters that same vector by host, path and
 * scheme. Nothing here takes a lock, so overlapping calls on one jar need outside synchronisation.
 */
#include "core_net/cookie.h"

#include <libpsl.h>

#include <algorithm>
#include <charconv>
#include <mutex>

#include "core_base/text.h"
#include "tls.h"

namespace core_net::cookie {

namespace {

using core_base::trim_white_space;

// Domain and Path stay apart from the cookie because they must first be judged against the
// response URL.
struct Parsed {
  Cookie cookie;
  std::optional<std::string> domain;
  std::optional<std::string> path;
  bool delete_it = false;
};

// A signed 64-bit decimal with an optional sign; nothing otherwise.
std::optional<std::int64_t> parse_max_age(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Stops before the next digit could wrap: up to 922337203685477580, ten times the value plus 9
    // still fits in 64 unsigned bits. The exact signed limit is checked after the loop.
    if (magnitude > (std::uint64_t{1} << 63) / 10) return std::nullopt;
    magnitude = magnitude * 10 + std::uint64_t(c - '0');
  }
  if (magnitude > (negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1)) return std::nullopt;
  // Negating as unsigned avoids signed overflow for 2^63, which has no positive int64 counterpart.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

void apply_attribute(Parsed& parsed, std::string_view piece) {
  piece = trim_white_space(piece);
  if (piece.empty()) return;
  const std::size_t eq = piece.find('=');
  // Without '=' the npos length makes the whole piece the key, so a bare Secure is recognised.
  const std::string key = core_base::to_ascii_lower(trim_white_space(piece.substr(0, eq)));
  const std::string_view value = eq == std::string_view::npos ? "" : trim_white_space(piece.substr(eq + 1));
  if (key == "path") {
    parsed.path = std::string(value);
  } else if (key == "domain") {
    std::string_view domain = value;
    while (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
    parsed.domain = core_base::to_ascii_lower(domain);
  } else if (key == "secure") {
    parsed.cookie.secure = true;
  } else if (key == "max-age") {
    if (const auto seconds = parse_max_age(value); seconds && *seconds <= 0) parsed.delete_it = true;
  }
}

std::optional<Parsed> parse(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t semi = text.find(';', start);
    pieces.push_back(text.substr(start, semi == std::string_view::npos ? text.npos : semi - start));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  const std::string_view pair = trim_white_space(pieces[0]);
  // Splits at the first '=' so that "a=b=c" gives the name "a" and the value "b=c".
  const std::size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  Parsed parsed;
  parsed.cookie.name = std::string(trim_white_space(pair.substr(0, eq)));
  parsed.cookie.value = std::string(trim_white_space(pair.substr(eq + 1)));
  if (parsed.cookie.name.empty()) return std::nullopt;
  for (std::size_t i = 1; i < pieces.size(); ++i) apply_attribute(parsed, pieces[i]);
  return parsed;
}

const psl_ctx_t* public_suffixes() {
  // Loaded once, on first use, and kept for the life of the process. The list may still be null,
  // which is_public_suffix takes as "not a suffix".
  static const psl_ctx_t* list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  return list;
}

bool is_public_suffix(const std::string& domain) {
  const psl_ctx_t* list = public_suffixes();
  // NO_STAR_RULE turns off the implicit "*" rule, under which an unlisted single label such as
  // "localhost" would count as a suffix.
  return list && psl_is_public_suffix2(list, domain.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE);
}

// Fills the cookie's domain from the Domain attribute (RFC 6265 5.3 steps 5
// and 6); false drops the cookie.
bool settle_domain(Parsed& parsed, const std::string& host) {
  Cookie& cookie = parsed.cookie;
  if (!parsed.domain || parsed.domain->empty()) {
    cookie.domain = host;
    cookie.host_only = true;
    return true;
  }
  const std::string& domain = *parsed.domain;
  if (tls::is_ip_literal(host) || (host.size() > 2 && host.front() == '[')) {
    // An address host sets cookies for itself alone.
    if (domain != host) return false;
  } else if (is_public_suffix(domain)) {
    // A suffix may name only itself: host github.io with Domain=github.io gets a host-only cookie,
    // while a.co.uk with Domain=co.uk gets none.
    if (domain != host) return false;
    cookie.domain = host;
    cookie.host_only = true;
    return true;
  }
  if (!domain_matches(host, domain)) return false;
  cookie.domain = domain;
  cookie.host_only = false;
  return true;
}

// host_only is not part of the key, so a host-only cookie and a domain cookie can replace each
// other.
bool same_slot(const Cookie& a, const Cookie& b) {
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

}  // namespace

bool domain_matches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  // The dot test needs the size test before it. It accepts "a.example.com" for "example.com" and
  // refuses "notexample.com".
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool path_matches(std::string_view path, std::string_view cookie_path) {
  if (path == cookie_path) return true;
  if (!path.starts_with(cookie_path)) return false;
  // The path is strictly longer than its prefix here, so the index is in range. "/docs" covers
  // "/docs/a" but not "/docsx".
  return cookie_path.ends_with('/') || path[cookie_path.size()] == '/';
}

// Cuts at the last slash: "/a/b/c" gives "/a/b", and "/a" gives "/".
std::string default_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return "/";
  const std::size_t last = path.rfind('/');
  if (last == 0) return "/";
  return std::string(path.substr(0, last));
}

void CookieJar::store_from(const core_url::Url& url, std::span<const std::string> set_cookie_values) {
  const std::string host = url.hostname();
  const bool secure_origin = url.scheme == "https";
  for (const std::string& text : set_cookie_values) {
    auto parsed = parse(text);
    if (!parsed || !settle_domain(*parsed, host)) continue;
    Cookie& cookie = parsed->cookie;
    // A Secure cookie comes only from a secure response (RFC 6265bis 5.7).
    if (cookie.secure && !secure_origin) continue;
    cookie.path = parsed->path && parsed->path->starts_with('/') ? *parsed->path : default_path(url.pathname());
    auto existing = std::find_if(cookies.begin(), cookies.end(), [&](const Cookie& c) { return same_slot(c, cookie); });
    // A plain response never replaces or deletes a Secure cookie.
    if (existing != cookies.end() && existing->secure && !secure_origin) continue;
    // Removing and appending moves a replaced cookie to the end, which decides its place among
    // equal path lengths in header_for.
    std::erase_if(cookies, [&](const Cookie& c) { return same_slot(c, cookie); });
    if (!parsed->delete_it) cookies.push_back(std::move(cookie));
  }
}

std::optional<std::string> CookieJar::header_for(const core_url::Url& url) const {
  const std::string host = url.hostname();
  std::string path = url.pathname();
  if (path.empty()) path = "/";
  const bool secure = url.scheme == "https";
  std::vector<const Cookie*> applying;
  for (const Cookie& cookie : cookies) {
    const bool host_ok = cookie.host_only ? host == cookie.domain : domain_matches(host, cookie.domain);
    if (host_ok && path_matches(path, cookie.path) && (!cookie.secure || secure)) applying.push_back(&cookie);
  }
  if (applying.empty()) return std::nullopt;
  // Longer paths go first; the stable sort keeps stored order among equal lengths.
  std::stable_sort(applying.begin(), applying.end(),
                   [](const Cookie* a, const Cookie* b) { return a->path.size() > b->path.size(); });
  std::string header;
  for (const Cookie* cookie : applying) {
    if (!header.empty()) header += "; ";
    header += cookie->name + "=" + cookie->value;
  }
  return header;
}

}  // namespace core_net::cookie
