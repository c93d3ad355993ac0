// The global functions that read text: parseInt, parseFloat, isNaN, isFinite
// (ECMAScript 19.2) and escape, unescape (ECMAScript B.2.1).
#include <cmath>
#include <string>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_js/front/text_units.h"
#include "core_js/values/binops.h"
#include "core_js/builtins/boot_globals.h"
#include "core_js/values/native_conversions.h"
#include "core_js/builtins/number_natives.h"
#include "core_js/builtins/number_text.h"
#include "core_js/builtins/uri.h"
#include "core_js/values/vm.h"
#include "builtins_internal.h"

namespace core_js::boot_globals {

namespace {

int digit_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A' + 10);
  return 99;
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

namespace {

// ECMAScript 19.2.5: the radix is ToInt32 of the second argument; 0 (or none)
// means 10, or 16 when the text after its sign starts "0x" / "0X", which is then
// skipped, as it is for an explicit 16; any other radix outside 2 to 36 gives NaN.
NativeResult parse_int_body(const Value&, std::span<const Value> args) {
  const std::int32_t r = args.size() >= 2 ? binops::to_int32(args[1].to_number()) : 0;
  if (r != 0 && (r < 2 || r > 36)) return Value::number(NAN);
  const std::string text = arg(args, 0).display_string();
  std::uint32_t radix = r == 0 ? 10 : static_cast<std::uint32_t>(r);
  if (r == 0) {
    std::string_view rest = core_base::trim_white_space(text);
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.remove_prefix(1);
    if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) radix = 16;
  }
  return Value::number(vm::parse_int(text, radix));
}

NativeResult parse_float_native_body(const Value&, std::span<const Value> args) {
  return Value::number(vm::parse_float(arg(args, 0).display_string()));
}

NativeResult is_nan_body(const Value&, std::span<const Value> args) {
  return Value::boolean(std::isnan(arg(args, 0).to_number()));
}

NativeResult is_finite_body(const Value&, std::span<const Value> args) {
  return Value::boolean(std::isfinite(arg(args, 0).to_number()));
}

// ECMAScript B.2.1.1, over the UTF-16 code units of the text.
// A lone surrogate has no UTF-8 form: URIError, as ECMAScript 19.2.6.5 says.
NativeResult encode_uri_text(std::span<const Value> args, vm::KeepReserved keep) {
  const std::string text = arg(args, 0).display_string();
  if (text_units::has_lone_surrogate(text)) return std::unexpected(vm::error_value("URIError", "URI malformed"));
  return Value::string(vm::uri_encode(text, keep));
}

NativeResult encode_uri_component_body(const Value&, std::span<const Value> args) {
  return encode_uri_text(args, vm::KeepReserved::No);
}

NativeResult encode_uri_body(const Value&, std::span<const Value> args) { return encode_uri_text(args, vm::KeepReserved::Yes); }

NativeResult decode_uri_component_body(const Value&, std::span<const Value> args) {
  return Value::string(vm::uri_decode(arg(args, 0).display_string()));
}

NativeResult escape_body(const Value&, std::span<const Value> args) {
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
NativeResult unescape_body(const Value&, std::span<const Value> args) {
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

}  // namespace

// The natives convert their arguments first (ToString of the text, ToNumber of
// a number or radix), running what script an object argument has.
NativeResult parse_int(const Value& self, std::span<const Value> args) {
  return vm::conv::with_converted_args(&parse_int_body, self, args, "SN");
}

NativeResult parse_float_native(const Value& self, std::span<const Value> args) {
  return vm::conv::with_converted_args(&parse_float_native_body, self, args, "S");
}

NativeResult is_nan(const Value& self, std::span<const Value> args) {
  return vm::conv::with_converted_args(&is_nan_body, self, args, "N");
}

NativeResult is_finite(const Value& self, std::span<const Value> args) {
  return vm::conv::with_converted_args(&is_finite_body, self, args, "N");
}

NativeResult encode_uri_component(const Value& self, std::span<const Value> args) {
  return vm::conv::with_converted_args(&encode_uri_component_body, self, args, "S");
}

NativeResult encode_uri(const Value& self, std::span<const Value> args) {
  return vm::conv::with_converted_args(&encode_uri_body, self, args, "S");
}

NativeResult decode_uri_component(const Value& self, std::span<const Value> args) {
  return vm::conv::with_converted_args(&decode_uri_component_body, self, args, "S");
}

NativeResult escape(const Value& self, std::span<const Value> args) {
  return vm::conv::with_converted_args(&escape_body, self, args, "S");
}

NativeResult unescape(const Value& self, std::span<const Value> args) {
  return vm::conv::with_converted_args(&unescape_body, self, args, "S");
}

}  // namespace core_js::boot_globals
