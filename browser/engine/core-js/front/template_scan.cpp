// The scanner of template substitutions: from just after "${" to the "}" that
// closes it, over code points or over UTF-8 bytes (a byte is copied as it
// stands), minding strings, comments, regular expressions and nested templates.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core_base/text.h"
#include "core_base/unicode_props.h"
#include "core_base/utf8.h"
#include "core_js/front/lexer.h"
#include "lexer_chars.h"

namespace core_js::lexer {

namespace {

void copy_cp(std::string& out, char32_t c) {
  if (c < 0x80) out += static_cast<char>(c);
  else core_base::append_utf8(out, c);
}
void copy_cp(std::string& out, unsigned char c) { out += static_cast<char>(c); }

// The last code point of `out` that is not white space, or 0 when there is none.
char32_t last_significant(const std::string& out) {
  std::size_t end = out.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(out[start]) & 0xC0) == 0x80) --start;
    std::size_t p = start;
    const char32_t cp = core_base::decode_utf8_at(out, p);
    if (!is_js_white_space(cp) && !core_base::is_white_space(cp)) return cp;
    end = start;
  }
  return 0;
}

bool slash_starts_regex(const std::string& out) {
  const char32_t last = last_significant(out);
  if (last == 0) return true;
  if (core_base::is_alphabetic(last) || core_base::is_numeric(last)) return false;
  switch (last) {
    case '"': case '$': case '\'': case ')': case ']': case '_': case '`': case '}':
      return false;
    default:
      return true;
  }
}

}  // namespace

// scan_interpolation that also answers the deepest template nesting it met
// (0 when the substitution holds no template).
template <typename Unit>
std::uint32_t scan_interpolation_nesting(const Unit* c, std::size_t n, std::size_t& i, std::string& out) {
  // A stack of open contexts: a positive entry is a substitution with that brace
  // depth, 0 a nested template. The outermost substitution is the bottom entry.
  std::vector<std::uint32_t> stack{1};
  std::uint32_t templates = 0, deepest = 0;
  while (i < n) {
    const Unit ch = c[i];
    std::uint32_t& top = stack.back();
    if (top == 0) {  // inside a nested template
      if (ch == '\\') {
        copy_cp(out, ch);
        if (i + 1 < n) copy_cp(out, c[i + 1]);
        i += 2;
      } else if (ch == '`') {
        copy_cp(out, ch);
        ++i;
        stack.pop_back();
        --templates;
      } else if (ch == '$' && i + 1 < n && c[i + 1] == '{') {
        out += "${";
        i += 2;
        stack.push_back(1);
      } else {
        copy_cp(out, ch);
        ++i;
      }
      continue;
    }
    if (ch == '"' || ch == '\'') {
      copy_cp(out, ch);
      ++i;
      while (i < n) {
        const Unit s = c[i];
        copy_cp(out, s);
        ++i;
        if (s == '\\') {
          if (i < n) copy_cp(out, c[i++]);
        } else if (s == ch) {
          break;
        }
      }
      continue;
    }
    if (ch == '/') {
      const Unit next = i + 1 < n ? c[i + 1] : 0;
      if (slash_starts_regex(out)) {
        copy_cp(out, ch);
        ++i;
        bool in_class = false;
        while (i < n && c[i] != '\n') {
          const Unit r = c[i];
          copy_cp(out, r);
          ++i;
          if (r == '\\') {
            if (i < n) copy_cp(out, c[i++]);
          } else if (r == '[') {
            in_class = true;
          } else if (r == ']') {
            in_class = false;
          } else if (r == '/' && !in_class) {
            while (i < n && is_ascii_letter(c[i])) copy_cp(out, c[i++]);
            break;
          }
        }
      } else if (next == '*') {
        out += "/*";
        i += 2;
        while (i < n) {
          if (c[i] == '*' && i + 1 < n && c[i + 1] == '/') {
            out += "*/";
            i += 2;
            break;
          }
          copy_cp(out, c[i++]);
        }
      } else if (next == '/') {
        while (i < n && c[i] != '\n') copy_cp(out, c[i++]);
      } else {
        copy_cp(out, ch);
        ++i;
      }
      continue;
    }
    if (ch == '`') {
      copy_cp(out, ch);
      ++i;
      stack.push_back(0);
      deepest = std::max(deepest, ++templates);
      continue;
    }
    if (ch == '{') {
      ++top;
      out += '{';
      ++i;
      continue;
    }
    if (ch == '}') {
      if (top == 1) {
        stack.pop_back();
        if (stack.empty()) return deepest;  // i stays on the closing brace
        out += '}';
        ++i;
        continue;
      }
      --top;
      out += '}';
      ++i;
      continue;
    }
    copy_cp(out, ch);
    ++i;
  }
  i = n;
  return deepest;
}

void scan_interpolation(const char32_t* c, std::size_t n, std::size_t& i, std::string& out) {
  scan_interpolation_nesting(c, n, i, out);
}

template std::uint32_t scan_interpolation_nesting(const unsigned char* c, std::size_t n, std::size_t& i, std::string& out);
template std::uint32_t scan_interpolation_nesting(const char32_t* c, std::size_t n, std::size_t& i, std::string& out);

}  // namespace core_js::lexer
