/*
 * Looks up response headers and turns the body or a text into something printable. header()
 * returns the first match, ignoring ASCII case.
 */
#include "core_net/response.h"

#include <cstdio>

#include "core_base/text.h"
#include "core_base/utf8.h"

namespace core_net {

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (core_base::eq_ignore_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

std::string Response::body_text() const {
  return core_base::sanitize_utf8(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

// Escapes by code point, so that a multi-byte character is kept whole.
std::string quoted(std::string_view value) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < value.size()) {
    const std::size_t start = pos;
    // Advances pos past the character; start keeps its first byte for the copy below.
    const char32_t cp = core_base::decode_utf8_at(value, pos);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
          out += buffer;
        } else {
          out.append(value.substr(start, pos - start));
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace core_net
