// RFC 6797: 6.1 Strict-Transport-Security response header field, 8.1 noting a
// known HSTS host, 8.2 known HSTS host domain name matching, 8.3 URI loading.
#include "core_security/hsts.h"

#include <limits>

#include "core_base/text.h"

namespace core_security::hsts {
namespace {

std::string_view trim(std::string_view s) { return core_base::trim_white_space(s); }

// An unsigned decimal integer that fits in 64 bits, with at most one leading "+".
std::optional<std::uint64_t> parse_max_age(std::string_view value) {
  // Drops one sign at most: a lone "+" then fails the empty check, and in "++5" the second sign
  // fails the digit test.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t result = 0;
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, because unsigned arithmetic would wrap silently. With result at
    // 1844674407370955161, a digit of 5 gives exactly MAX and passes, while a 6 lowers the bound
    // by one and is refused.
    if (result > (MAX - digit) / 10) return std::nullopt;
    result = result * 10 + digit;
  }
  return result;
}

// What one header says. With invalid unset, an empty max_age means that no max-age directive was
// present; note() stores nothing in either case.
struct Directives {
  bool include_subdomains = false;
  std::optional<std::uint64_t> max_age;
  bool invalid = false;
};

// Reads the directives; only the first max-age counts, and a bad one voids the
// whole header.
Directives read_directives(std::string_view header) {
  Directives out;
  bool max_age_seen = false;
  std::size_t start = 0;
  // Once no ';' is left, start becomes size() + 1, which ends the loop. A header that ends in ';'
  // yields one last empty piece, which is skipped.
  while (start <= header.size()) {
    std::size_t semi = header.find(';', start);
    if (semi == std::string_view::npos) semi = header.size();
    std::string_view piece = trim(header.substr(start, semi - start));
    start = semi + 1;
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    // Without a '=', eq is npos and substr takes the whole piece, so a bare "includeSubDomains"
    // still yields its name.
    std::string_view name = trim(piece.substr(0, eq));
    std::optional<std::string_view> value;
    if (eq != std::string_view::npos) {
      std::string_view v = trim(piece.substr(eq + 1));
      while (!v.empty() && v.front() == '"') v.remove_prefix(1);
      while (!v.empty() && v.back() == '"') v.remove_suffix(1);
      value = trim(v);
    }
    if (core_base::eq_ignore_ascii_case(name, "includesubdomains")) {
      out.include_subdomains = true;
    } else if (core_base::eq_ignore_ascii_case(name, "max-age") && !max_age_seen) {
      max_age_seen = true;
      out.max_age = value ? parse_max_age(*value) : std::nullopt;
      if (!out.max_age) out.invalid = true;
    }
  }
  return out;
}

bool preloaded(std::string_view key) {
  // A binary search, so PRELOAD_LIST must stay sorted in string_view order, with names in the form
  // normalize() produces; otherwise hosts are missed.
  return std::binary_search(PRELOAD_LIST.begin(), PRELOAD_LIST.end(), key);
}

}  // namespace

// note() and is_pinned() both build their keys here, so "Example.COM." and "example.com" share one
// entry and "[::1]" becomes "::1". The result can be empty, as for ".", and both callers check for
// that.
std::string normalize(std::string_view host) {
  host = trim(host);
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  auto bracket = [](char c) { return c == '[' || c == ']'; };
  while (!host.empty() && bracket(host.front())) host.remove_prefix(1);
  while (!host.empty() && bracket(host.back())) host.remove_suffix(1);
  return core_base::to_ascii_lower(host);
}

void HstsStore::note(std::string_view host, std::string_view header, bool secure,
                     std::uint64_t now) {
  if (!secure) return;
  std::string key = normalize(host);
  if (key.empty()) return;
  Directives directives = read_directives(header);
  if (directives.invalid || !directives.max_age) return;
  // Zero makes the store forget the host, though a preloaded name stays pinned because is_pinned()
  // also consults that list.
  if (*directives.max_age == 0) {
    entries_.erase(key);
    return;
  }
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Compares by subtraction so that the sum cannot wrap: with now at max - 10 and a max-age of
  // 100, expiry is capped at max.
  const std::uint64_t expiry = *directives.max_age > max - now ? max : now + *directives.max_age;
  entries_.insert_or_assign(std::move(key), Entry{expiry, directives.include_subdomains});
}

const Entry* HstsStore::entry(std::string_view key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

bool HstsStore::is_pinned(std::string_view host, std::uint64_t now) const {
  const std::string key = normalize(host);
  if (key.empty()) return false;
  const std::string_view whole = key;
  if (!entries_.empty()) {
    // An own entry that has expired does not end the search, since a parent may still cover the
    // host. An entry stops counting at the moment now equals its expiry.
    const Entry* own = entry(whole);
    if (own && own->expiry > now) return true;
    // Parents from the longest to the shortest.
    for (std::size_t dot = whole.find('.'); dot != std::string_view::npos;
         dot = whole.find('.', dot + 1)) {
      const Entry* parent = entry(whole.substr(dot + 1));
      if (parent && parent->include_subdomains && parent->expiry > now) return true;
    }
  }
  // The preload list carries neither expiry nor subdomain flag, so a listed name covers its
  // subdomains too.
  if (preloaded(whole)) return true;
  for (std::size_t dot = whole.find('.'); dot != std::string_view::npos;
       dot = whole.find('.', dot + 1)) {
    if (preloaded(whole.substr(dot + 1))) return true;
  }
  return false;
}

std::optional<core_url::Url> HstsStore::maybe_upgrade(const core_url::Url& url,
                                                      std::uint64_t now) const {
  std::string_view secure_scheme;
  if (url.scheme == "http") secure_scheme = "https";
  else if (url.scheme == "ws") secure_scheme = "wss";
  else return std::nullopt;
  if (!is_pinned(url.hostname(), now)) return std::nullopt;
  core_url::Url upgraded = url;
  upgraded.scheme = std::string(secure_scheme);
  // An explicit port 80 belongs to the old scheme and is dropped so that the new scheme's default
  // applies; a port such as 8080 is kept.
  if (upgraded.port == 80) upgraded.port.reset();
  return upgraded;
}

}  // namespace core_security::hsts
