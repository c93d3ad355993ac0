// The rules the tab webviews' handlers apply: reserved tab ids, the
// HTTPS-only exemptions and the naming of downloaded files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "browser_lib/tabs.h"

namespace browser_lib::tabs {

bool reserved_tab_id(std::string_view tab_id) { return tab_id == "chrome" || tab_id.starts_with("chrome-"); }

bool needs_https_upgrade(std::string_view scheme, std::string_view host) {
  if (scheme != "http") return false;
  const bool exempt = host == "localhost" || host.ends_with(".localhost") || host == "127.0.0.1" ||
                      host.ends_with(".onion");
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
