// CSSOM 2.1 serialising idioms, https://drafts.csswg.org/cssom/#common-serializing-idioms
#include "core_css/serialize.h"

namespace core_css {

namespace {

// "Serialize a character as code point": `\`, the lowercase hex digits, a space.
void append_code_point_escape(std::string& out, unsigned char c) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '\\';
  if (c >= 16) out += HEX[c >> 4];
  out += HEX[c & 15];
  out += ' ';
}

}  // namespace

std::string serialize_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0) {
      out += "\xEF\xBF\xBD";
    } else if (c < 0x20 || c == 0x7F) {
      append_code_point_escape(out, c);
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += ch;
    }
  }
  out += '"';
  return out;
}

}  // namespace core_css
