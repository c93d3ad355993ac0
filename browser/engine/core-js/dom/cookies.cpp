// The script cookie jar behind document.cookie: a per-page ordered list that
// only scripts fill (it is not the network stack's jar), and the member rows of
// the document's `cookie` and the window's storage objects.
#include <algorithm>
#include <charconv>

#include "core_base/text.h"
#include "core_js/host/page_state.h"
#include "core_js/webio/net.h"
#include "core_js/bridges/storage.h"
#include "core_js/dom/cookies.h"

namespace core_js::vm {

namespace {

// A signed 64-bit decimal: an optional sign and digits only; none on overflow.
std::optional<std::int64_t> read_i64(std::string_view text) {
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  const std::string_view digits = !plus && text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Whether the attributes after the cookie pair ask for its deletion
// (RFC 6265 5.2.2 Max-Age of zero or less; an expiry in 1970).
bool deletes(std::string_view attributes) {
  while (!attributes.empty()) {
    const std::size_t semi = attributes.find(';');
    const std::string piece = core_base::to_ascii_lower(core_base::trim_white_space(attributes.substr(0, semi)));
    attributes = semi == std::string_view::npos ? std::string_view() : attributes.substr(semi + 1);
    if (piece.size() < 8) continue;
    if (piece.starts_with("max-age=")) {
      const auto age = read_i64(core_base::trim_white_space(std::string_view(piece).substr(8)));
      if (age && *age <= 0) return true;
    } else if (piece.starts_with("expires=") && piece.find("1970") != std::string::npos) {
      return true;
    }
  }
  return false;
}

std::optional<Value> cookie_row(const DomRead& r) {
  if (!r.is_document) return std::nullopt;
  return Value::string(cookie_read());
}

std::optional<Value> local_storage_row(const DomRead& r) {
  if (!r.is_document) return std::nullopt;
  return make_storage(true);
}

std::optional<Value> session_storage_row(const DomRead& r) {
  if (!r.is_document) return std::nullopt;
  return make_storage(false);
}

constexpr DomMemberRow ROWS[] = {
    {"cookie", &cookie_row},
    {"localStorage", &local_storage_row},
    {"sessionStorage", &session_storage_row},
};

}  // namespace

void cookie_write(std::string_view text) {
  const std::size_t semi = text.find(';');
  const std::string_view pair = text.substr(0, semi);
  const std::size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return;
  const std::string name(core_base::trim_white_space(pair.substr(0, eq)));
  if (name.empty()) return;
  std::string value(core_base::trim_white_space(pair.substr(eq + 1)));
  auto& jar = page_registries().COOKIE_JAR;
  if (semi != std::string_view::npos && deletes(text.substr(semi + 1))) {
    std::erase_if(jar, [&](const auto& cookie) { return cookie.first == name; });
    return;
  }
  auto it = std::find_if(jar.begin(), jar.end(), [&](const auto& cookie) { return cookie.first == name; });
  if (it != jar.end()) it->second = std::move(value);
  else jar.emplace_back(name, std::move(value));
}

std::string cookie_read() {
  std::string out;
  for (const auto& [name, value] : page_registries().COOKIE_JAR) {
    if (!out.empty()) out += "; ";
    out += name + "=" + value;
  }
  return out;
}

std::span<const DomMemberRow> web_net_member_rows() { return ROWS; }

}  // namespace core_js::vm
