#include "vector_num.h"

#include <charconv>
#include <system_error>

#include "core_base/text.h"
#include "core_base/utf8.h"

namespace core_layout::vec_detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<float> parse_f32(std::string_view text) {
  std::size_t i = 0, n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::size_t body = i;
  std::size_t digits = 0;
  while (i < n && is_digit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  bool exp_negative = false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    std::size_t exp_digits = 0;
    while (i < n && is_digit(text[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  // from_chars takes no '+' sign; the sign is applied afterwards.
  std::string_view digits_text = text.substr(body);
  float value = 0.0f;
  auto [ptr, ec] = std::from_chars(digits_text.data(), digits_text.data() + digits_text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    double wide = 0.0;
    auto [p2, ec2] = std::from_chars(digits_text.data(), digits_text.data() + digits_text.size(), wide);
    (void)p2;
    if (ec2 == std::errc())
      value = static_cast<float>(wide);
    else
      value = exp_negative ? 0.0f : INFINITY;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::vector<std::string_view> split_ws_comma(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0, pos = 0;
  while (pos < text.size()) {
    std::size_t cp_start = pos;
    char32_t cp = core_base::decode_utf8_at(text, pos);
    if (cp == ',' || core_base::is_white_space(cp)) {
      if (cp_start > start) out.push_back(text.substr(start, cp_start - start));
      start = pos;
    }
  }
  if (text.size() > start) out.push_back(text.substr(start));
  return out;
}

std::size_t after_last_white_space(std::string_view text) {
  std::size_t pos = 0, after = 0;
  while (pos < text.size()) {
    char32_t cp = core_base::decode_utf8_at(text, pos);
    if (core_base::is_white_space(cp)) after = pos;
  }
  return after;
}

}  // namespace core_layout::vec_detail
