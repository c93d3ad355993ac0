// The global functions that read text: parseInt, parseFloat, isNaN, isFinite
// (ECMAScript 19.2) and escape, unescape (ECMAScript B.2.1).
#include <cmath>
#include <string>

#include "core_base/utf8.h"
#include "core_js/binops.h"
#include "core_js/boot_globals.h"
#include "core_js/number_text.h"
#include "core_js/vm.h"

namespace core_js::boot_globals {

namespace {

// StrWhiteSpaceChar: WhiteSpace and LineTerminator (ECMAScript 7.1.4.1).
bool is_str_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

int digit_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A' + 10);
  return 99;
}

// The value of the digits in the radix: base 10 through the correctly rounded
// decimal reader, other radices digit by digit.
double digits_value(std::u32string_view digits, int radix) {
  if (radix == 10) {
    std::string text;
    for (char32_t c : digits) text += static_cast<char>(c);
    return vm::decimal_to_double(text).value_or(NAN);
  }
  double value = 0;
  for (char32_t c : digits) value = value * radix + digit_value(c);
  return value;
}

bool in_escape_unescaped_set(char16_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::u16string_view(u"@*_+-./").find(c) != std::u16string_view::npos;
}

void append_hex(std::string& out, unsigned value, int width) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) out += HEX[(value >> shift) & 0xF];
}

// The escape at `i` ("%uXXXX" or "%XX") as a Unicode scalar value with its
// length, or nothing.
std::optional<std::pair<char32_t, std::size_t>> escape_at(std::u32string_view text, std::size_t i) {
  if (i + 6 <= text.size() && text[i + 1] == 'u') {
    auto v = hex_run_value(text.substr(i + 2, 4));
    if (v && (*v < 0xD800 || *v > 0xDFFF)) return std::pair{static_cast<char32_t>(*v), std::size_t{6}};
  }
  if (i + 3 <= text.size()) {
    if (auto v = hex_run_value(text.substr(i + 1, 2))) return std::pair{static_cast<char32_t>(*v), std::size_t{3}};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> hex_run_value(std::u32string_view run) {
  if (run.empty() || run.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char32_t c : run) {
    const int d = digit_value(c);
    if (d > 15) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  return value;
}

// ECMAScript 19.2.5.
NativeResult parse_int(const Value&, std::span<const Value> args) {
  const std::u32string text = core_base::decode_utf8(arg(args, 0).display_string());
  std::size_t i = 0;
  while (i < text.size() && is_str_white_space(text[i])) ++i;
  double sign = 1;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) sign = text[i++] == '-' ? -1 : 1;
  int radix = binops::to_int32(arg(args, 1).to_number());
  bool strip_prefix = true;
  if (radix != 0) {
    if (radix < 2 || radix > 36) return Value::number(NAN);
    strip_prefix = radix == 16;
  } else {
    radix = 10;
  }
  if (strip_prefix && i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    i += 2;
    radix = 16;
  }
  std::size_t end = i;
  while (end < text.size() && digit_value(text[end]) < radix) ++end;
  if (end == i) return Value::number(NAN);
  return Value::number(sign * digits_value(std::u32string_view(text).substr(i, end - i), radix));
}

NativeResult parse_float_native(const Value&, std::span<const Value> args) {
  return Value::number(vm::parse_float(arg(args, 0).display_string()));
}

NativeResult is_nan(const Value&, std::span<const Value> args) {
  return Value::boolean(std::isnan(arg(args, 0).to_number()));
}

NativeResult is_finite(const Value&, std::span<const Value> args) {
  return Value::boolean(std::isfinite(arg(args, 0).to_number()));
}

// ECMAScript B.2.1.1, over the UTF-16 code units of the text.
NativeResult escape(const Value&, std::span<const Value> args) {
  const std::u16string units = core_base::utf8_to_utf16(arg(args, 0).display_string());
  std::string out;
  for (char16_t c : units) {
    if (in_escape_unescaped_set(c)) {
      out += static_cast<char>(c);
    } else if (c < 256) {
      out += '%';
      append_hex(out, c, 2);
    } else {
      out += "%u";
      append_hex(out, c, 4);
    }
  }
  return Value::string(std::move(out));
}

// ECMAScript B.2.1.2 over code points.
// DEPARTURE: an escape that spells a surrogate code unit is kept as written,
// since strings here hold Unicode scalar values only.
NativeResult unescape(const Value&, std::span<const Value> args) {
  const std::u32string text = core_base::decode_utf8(arg(args, 0).display_string());
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '%') {
      if (auto esc = escape_at(text, i)) {
        core_base::append_utf8(out, esc->first);
        i += esc->second;
        continue;
      }
    }
    core_base::append_utf8(out, text[i++]);
  }
  return Value::string(std::move(out));
}

}  // namespace core_js::boot_globals
