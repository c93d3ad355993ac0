// Percent-encoding (ECMAScript 19.2.6), without URIError: malformed input is
// kept or repaired.
#include "core_js/builtins/uri.h"

#include "core_base/utf8.h"
#include "core_js/front/text_units.h"

namespace core_js::vm {

namespace {

bool is_unreserved(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_reserved(unsigned char c) {
  return c != 0 && std::string_view("#$&+,/:;=?@").find(static_cast<char>(c)) != std::string_view::npos;
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string uri_encode(std::string_view given, KeepReserved keep) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  // Text leaving for a URL is UTF-8: a lone surrogate is encoded as U+FFFD.
  const std::string repaired = text_units::has_lone_surrogate(given) ? text_units::well_formed(given) : std::string();
  const std::string_view text = repaired.empty() ? given : std::string_view(repaired);
  std::string out;
  out.reserve(text.size() * 3 / 2);
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c) || (keep == KeepReserved::Yes && is_reserved(c))) {
      out += ch;
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

// DEPARTURE: decodeURI decodes reserved characters too and never throws
// URIError; invalid UTF-8 becomes U+FFFD.
std::string uri_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(static_cast<unsigned char>(text[i + 1]));
      int lo = hex_value(static_cast<unsigned char>(text[i + 2]));
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  if (core_base::is_valid_utf8(bytes)) return bytes;
  // Lone surrogates written in the string itself (WTF-8) pass through as they
  // are; an encoded surrogate (%ED%A0%80) is malformed UTF-8 like any other.
  if (text_units::has_lone_surrogate(text) && core_base::is_valid_utf8(text_units::well_formed(bytes))) return bytes;
  return core_base::sanitize_utf8(bytes);
}

}  // namespace core_js::vm
