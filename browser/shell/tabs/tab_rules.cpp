// The rules the tab webviews' handlers apply: reserved tab ids, the
// HTTPS-only exemptions and the naming of downloaded files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <array>
#include <cstring>
#include <optional>

#include "browser_lib/tabs/tabs.h"

namespace browser_lib::tabs {

bool reserved_tab_id(std::string_view tab_id) { return tab_id == "chrome" || tab_id.starts_with("chrome-"); }

namespace {

// A dotted quad as the URL parser writes IPv4 hosts: four numbers of 0 to 255.
std::optional<std::array<int, 4>> ipv4(std::string_view host) {
  std::array<int, 4> parts{};
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (at >= host.size() || host[at] != '.') return std::nullopt;
      ++at;
    }
    const std::size_t start = at;
    int value = 0;
    while (at < host.size() && at - start < 3 && host[at] >= '0' && host[at] <= '9') value = value * 10 + (host[at++] - '0');
    if (at == start || value > 255) return std::nullopt;
    parts[static_cast<std::size_t>(i)] = value;
  }
  if (at != host.size()) return std::nullopt;
  return parts;
}

// Loopback, private (10/8, 172.16/12, 192.168/16), link-local (169.254/16) and,
// in brackets, the IPv6 loopback, unique-local (fc00::/7) and link-local (fe80::/10).
bool local_address(std::string_view host) {
  if (auto q = ipv4(host)) {
    const int a = (*q)[0], b = (*q)[1];
    return a == 127 || a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || (a == 169 && b == 254);
  }
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  const std::string_view v6 = host.substr(1, host.size() - 2);
  if (v6 == "::1") return true;
  const std::size_t colon = v6.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 4) return false;
  unsigned first = 0;
  for (char c : v6.substr(0, colon)) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    first = first * 16 + static_cast<unsigned>(digit);
  }
  return (first & 0xfe00U) == 0xfc00U || (first & 0xffc0U) == 0xfe80U;
}

}  // namespace

bool needs_https_upgrade(std::string_view scheme, std::string_view host) {
  if (scheme != "http") return false;
  const bool exempt = host == "localhost" || host.ends_with(".localhost") || host.ends_with(".onion") ||
                      local_address(host);
  return !exempt;
}

namespace {

constexpr std::size_t NAME_MAX_BYTES = 255;

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
void cut_utf8(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

}  // namespace

std::string download_name(std::string_view proposed_name, std::string_view url_last_segment) {
  std::string_view chosen = !proposed_name.empty()     ? proposed_name
                            : !url_last_segment.empty() ? url_last_segment
                                                        : std::string_view("download");
  std::string name;
  for (char c : chosen) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || u < 0x20 || u == 0x7F) continue;
    name.push_back(c);
  }
  cut_utf8(name, NAME_MAX_BYTES);
  if (name.empty() || name == "." || name == "..") name = "download";
  return name;
}

std::expected<std::string, std::string> claim_download_path(const std::string& dir, const std::string& name) {
  // Stem and extension as the last "." splits them; a leading "." is no
  // extension ("download" stands for a missing stem).
  const auto dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot > 0;
  std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : std::string();
  if (stem.empty()) stem = "download";
  for (std::uint64_t n = 0;; ++n) {
    std::string file = name;
    if (n > 0) {
      const std::string suffix = " (" + std::to_string(n) + ")" + ext;
      std::string base = stem;
      cut_utf8(base, suffix.size() < NAME_MAX_BYTES ? NAME_MAX_BYTES - suffix.size() : 0);
      file = base + suffix;
    }
    const std::string path = dir + "/" + file;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return std::unexpected("cannot create " + path + ": " + std::strerror(errno));
  }
}

}  // namespace browser_lib::tabs
