// The script cookie jar behind document.cookie: a per-page ordered list that
// only scripts fill (it is not the network stack's jar), and the member rows of
// the document's `cookie` and the window's storage objects.
#include <algorithm>
#include <charconv>
#include <chrono>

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

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// An Expires value read as RFC 6265 5.1.1 reads a cookie date: the tokens
// between delimiters give the first time (h:m:s), day of month, month name and
// year found; milliseconds since 1970, none when a part is missing or invalid.
std::optional<double> cookie_date(std::string_view text) {
  const auto delimiter = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
           (u >= 0x7B && u <= 0x7E);
  };
  static constexpr std::string_view MONTHS[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                "jul", "aug", "sep", "oct", "nov", "dec"};
  std::optional<int> hour, minute, second, day, month, year;
  const auto digits_of = [](std::string_view t, std::size_t at, std::size_t lo, std::size_t hi, int& out,
                            std::size_t& used) {
    std::size_t n = 0;
    out = 0;
    while (at + n < t.size() && n < hi && t[at + n] >= '0' && t[at + n] <= '9') out = out * 10 + (t[at + n++] - '0');
    used = n;
    return n >= lo && n <= hi;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && delimiter(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !delimiter(text[j])) ++j;
    const std::string_view token = text.substr(i, j - i);
    i = j;
    if (token.empty()) continue;
    int a = 0, b = 0, c = 0;
    std::size_t used = 0, at = 0;
    if (!hour && digits_of(token, 0, 1, 2, a, used) && used < token.size() && token[used] == ':' &&
        digits_of(token, at = used + 1, 1, 2, b, used) && at + used < token.size() && token[at + used] == ':' &&
        digits_of(token, at = at + used + 1, 1, 2, c, used)) {
      hour = a, minute = b, second = c;
      continue;
    }
    if (!day && digits_of(token, 0, 1, 2, a, used) && (used == token.size() || token[used] < '0' || token[used] > '9')) {
      day = a;
      continue;
    }
    if (!month && token.size() >= 3) {
      const std::string lower = core_base::to_ascii_lower(token.substr(0, 3));
      bool named = false;
      for (int m = 0; m < 12; ++m)
        if (MONTHS[m] == lower) month = m + 1, named = true;
      if (named) continue;
    }
    if (!year && digits_of(token, 0, 2, 4, a, used) && (used == token.size() || token[used] < '0' || token[used] > '9')) {
      year = a;
      continue;
    }
  }
  if (!hour || !day || !month || !year) return std::nullopt;
  int y = *year;
  if (y >= 70 && y <= 99) y += 1900;
  else if (y >= 0 && y <= 69) y += 2000;
  if (*day < 1 || *day > 31 || y < 1601 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const std::int64_t days = days_from_civil(y, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  return static_cast<double>(((days * 24 + *hour) * 60 + *minute) * 60 + *second) * 1000.0;
}

// Whether an Expires date lies in the past of the wall clock (the clock of
// Date.now); a date that does not read leaves the cookie alone.
bool expired(std::string_view date) {
  const std::optional<double> when = cookie_date(date);
  if (!when) return false;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return *when <= static_cast<double>(now.count());
}

// Whether the attributes after the cookie pair ask for its deletion
// (RFC 6265 5.2.2 Max-Age of zero or less; RFC 6265 5.2.1 an Expires date
// already past).
bool deletes(std::string_view attributes) {
  while (!attributes.empty()) {
    const std::size_t semi = attributes.find(';');
    const std::string_view raw = core_base::trim_white_space(attributes.substr(0, semi));
    const std::string piece = core_base::to_ascii_lower(raw);
    attributes = semi == std::string_view::npos ? std::string_view() : attributes.substr(semi + 1);
    if (piece.size() < 8) continue;
    if (piece.starts_with("max-age=")) {
      const auto age = read_i64(core_base::trim_white_space(std::string_view(piece).substr(8)));
      if (age && *age <= 0) return true;
    } else if (piece.starts_with("expires=")) {
      if (expired(core_base::trim_white_space(raw.substr(8)))) return true;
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
