// The syntax check behind the SyntaxError of the selector query natives: a
// recursive-descent reading of the CSS Selectors grammar (selector lists,
// combinators, compounds, attribute selectors, An+B, the functional
// pseudo-classes) with the pseudo-class and pseudo-element names a browser
// accepts. A valid selector the matcher does not support yet passes; only
// texts a browser refuses fail, so libraries that probe with their own
// extensions (":contains", ":visible", ":eq(0)") get the throw they expect.
#include <algorithm>
#include <array>

#include "core_base/text.h"
#include "core_js/dom/core.h"

namespace core_js::vm {

namespace {

constexpr std::array<std::string_view, 66> PSEUDO_CLASSES = {
    "active", "any-link", "autofill", "checked", "current", "default", "defined", "disabled", "empty",
    "enabled", "first-child", "first-of-type", "focus", "focus-visible", "focus-within", "fullscreen",
    "future", "hover", "in-range", "indeterminate", "invalid", "last-child", "last-of-type", "link", "modal",
    "only-child", "only-of-type", "open", "optional", "out-of-range", "past", "picture-in-picture",
    "placeholder-shown", "popover-open", "read-only", "read-write", "required", "root", "scope", "target",
    "user-invalid", "user-valid", "valid", "visited", "xr-overlay", "-webkit-any-link", "-webkit-autofill",
    "-webkit-full-screen", "-webkit-full-screen-ancestor", "-webkit-drag", "window-inactive", "horizontal",
    "vertical", "decrement", "increment", "start", "end", "double-button", "single-button", "no-button",
    "corner-present", "target-current",
    // The pseudo-elements that keep their single-colon spelling.
    "before", "after", "first-line", "first-letter"};

constexpr std::array<std::string_view, 14> PSEUDO_ELEMENTS = {
    "before", "after", "first-line", "first-letter", "marker", "placeholder", "selection", "backdrop",
    "file-selector-button", "target-text", "spelling-error", "grammar-error", "cue", "view-transition"};

bool known(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool is_name(char c) { return is_name_start(c) || is_digit(c) || c == '-'; }

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  // The whole text is a selector list (unforgiving, not relative).
  bool whole_list() { return list(false, false) && at_end(); }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  int depth_ = 0;

  bool at_end() const { return i_ >= s_.size(); }
  char peek(std::size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

  // Skips white space and comments; true when any white space was skipped.
  bool skip_ws() {
    bool any = false;
    while (!at_end()) {
      if (is_ws(peek())) {
        any = true;
        ++i_;
      } else if (peek() == '/' && peek(1) == '*') {
        const std::size_t end = s_.find("*/", i_ + 2);
        i_ = end == std::string_view::npos ? s_.size() : end + 2;
      } else {
        break;
      }
    }
    return any;
  }

  // A backslash not followed by a line feed (the end of the text included).
  bool valid_escape(std::size_t at) const {
    return at < s_.size() && s_[at] == '\\' && (at + 1 >= s_.size() || s_[at + 1] != '\n');
  }

  bool starts_ident(std::size_t at) const {
    if (at >= s_.size()) return false;
    const char c = s_[at];
    if (c == '-') {
      if (at + 1 >= s_.size()) return false;
      const char n = s_[at + 1];
      return is_name_start(n) || n == '-' || valid_escape(at + 1);
    }
    return is_name_start(c) || valid_escape(at);
  }

  void escape() {
    ++i_;  // the backslash
    if (at_end()) return;
    if (is_hex(peek())) {
      for (int n = 0; n < 6 && !at_end() && is_hex(peek()); ++n) ++i_;
      if (!at_end() && is_ws(peek())) ++i_;
    } else {
      ++i_;
    }
  }

  // An identifier; its ASCII-lowered text (escapes kept raw) goes to `out`.
  bool ident(std::string* out = nullptr) {
    if (!starts_ident(i_)) return false;
    const std::size_t start = i_;
    while (!at_end()) {
      if (peek() == '\\' && valid_escape(i_)) escape();
      else if (is_name(peek())) ++i_;
      else break;
    }
    if (out) *out = core_base::to_ascii_lower(s_.substr(start, i_ - start));
    return true;
  }

  bool string() {
    const char quote = peek();
    ++i_;
    while (!at_end()) {
      const char c = peek();
      if (c == quote) {
        ++i_;
        return true;
      }
      if (c == '\n') return false;
      if (c == '\\') i_ += 2;
      else ++i_;
    }
    i_ = s_.size();
    return true;  // the end of the text closes a string
  }

  // A closing parenthesis; the end of the text closes it too.
  bool close_paren() {
    skip_ws();
    if (at_end()) return true;
    if (peek() != ')') return false;
    ++i_;
    return true;
  }

  // Skips balanced content: up to and past the ")" closing a function
  // (`item` false; a stray "]" fails it), or up to the top-level "," or ")"
  // that ends one item of a forgiving list (`item` true), left unread.
  bool skip_balanced(bool item) {
    int depth = 0;
    while (!at_end()) {
      const char c = peek();
      if (c == '"' || c == '\'') {
        if (!string()) return false;
        continue;
      }
      if (c == '\\') {
        escape();
        continue;
      }
      if (depth == 0 && (c == ')' || (item && c == ','))) return item || (++i_, true);
      if (c == '(' || c == '[') ++depth;
      if (c == ')' || c == ']') {
        if (depth == 0 && !item) return false;
        --depth;
      }
      ++i_;
    }
    return true;
  }

  bool list(bool relative, bool forgiving) {
    if (++depth_ > 64) return false;
    bool ok = true;
    while (true) {
      skip_ws();
      if (forgiving) {
        const std::size_t start = i_;
        if (!(complex(relative) && (skip_ws(), at_end() || peek() == ',' || peek() == ')'))) {
          i_ = start;
          if (!skip_balanced(true)) ok = false;
        }
      } else if (!complex(relative)) {
        ok = false;
        break;
      }
      skip_ws();
      if (peek() != ',') break;
      ++i_;
    }
    --depth_;
    return ok;
  }

  bool combinator() {
    if (peek() == '>' || peek() == '+' || peek() == '~') {
      ++i_;
      return true;
    }
    return false;
  }

  bool complex(bool relative) {
    if (relative && combinator()) skip_ws();
    if (!compound()) return false;
    while (true) {
      const std::size_t before = i_;
      const bool ws = skip_ws();
      if (combinator()) {
        skip_ws();
        if (!compound()) return false;
      } else if (ws && !at_end() && peek() != ',' && peek() != ')') {
        if (!compound()) return false;
      } else {
        i_ = before;
        return true;
      }
    }
  }

  // An optional namespace prefix before a type or attribute name: "*|" and
  // "|" pass; a named prefix fails, no namespace being declared for queries.
  bool namespace_prefix(bool& failed) {
    if (peek() == '|' && peek(1) != '=') {
      ++i_;
      return true;
    }
    if (peek() == '*' && peek(1) == '|' && peek(2) != '=') {
      i_ += 2;
      return true;
    }
    const std::size_t start = i_;
    if (ident() && peek() == '|' && peek(1) != '=') {
      failed = true;
      return false;
    }
    i_ = start;
    return false;
  }

  bool compound() {
    bool any = false;
    bool ns_failed = false;
    const bool prefixed = namespace_prefix(ns_failed);
    if (ns_failed) return false;
    if (peek() == '*') {
      ++i_;
      any = true;
    } else if (ident()) {
      any = true;
    } else if (prefixed) {
      return false;
    }
    while (!at_end()) {
      const char c = peek();
      if (c == '#') {
        ++i_;
        if (!ident()) return false;
      } else if (c == '.') {
        ++i_;
        if (!ident()) return false;
      } else if (c == '[') {
        if (!attribute()) return false;
      } else if (c == ':') {
        if (!pseudo()) return false;
      } else {
        break;
      }
      any = true;
    }
    return any;
  }

  bool attribute() {
    ++i_;  // "["
    skip_ws();
    bool ns_failed = false;
    namespace_prefix(ns_failed);
    if (ns_failed || !ident()) return false;
    skip_ws();
    if (at_end()) return true;
    if (peek() == ']') {
      ++i_;
      return true;
    }
    if (peek() == '=') {
      ++i_;
    } else if (std::string_view("~|^$*").find(peek()) != std::string_view::npos && peek(1) == '=') {
      i_ += 2;
    } else {
      return false;
    }
    skip_ws();
    if (peek() == '"' || peek() == '\'') {
      if (!string()) return false;
    } else if (!ident()) {
      return false;
    }
    skip_ws();
    std::string flag;
    if (ident(&flag)) {
      if (flag != "i") return false;
      skip_ws();
    }
    if (at_end()) return true;
    if (peek() != ']') return false;
    ++i_;
    return true;
  }

  // An+B: "odd", "even", an integer, or a coefficient of n with an optional
  // signed offset; white space may surround the offset's sign but not
  // follow a leading sign.
  bool an_plus_b() {
    skip_ws();
    std::string word;
    const std::size_t start = i_;
    if (ident(&word) && (word == "odd" || word == "even")) return true;
    i_ = start;
    if (peek() == '+' || peek() == '-') ++i_;
    bool digits = false;
    while (is_digit(peek())) {
      ++i_;
      digits = true;
    }
    if (peek() != 'n' && peek() != 'N') return digits;
    ++i_;
    const std::size_t after_n = i_;
    skip_ws();
    if (peek() == '+' || peek() == '-') {
      ++i_;
      skip_ws();
      if (!is_digit(peek())) return false;
      while (is_digit(peek())) ++i_;
      return true;
    }
    i_ = after_n;
    return !is_name(peek());
  }

  bool pseudo() {
    ++i_;  // ":"
    const bool element = peek() == ':';
    if (element) ++i_;
    std::string name;
    if (!ident(&name)) return false;
    if (peek() != '(') {
      if (element) return known(PSEUDO_ELEMENTS, name) || name.starts_with("-webkit-") ||
                          name.starts_with("view-transition");
      return known(PSEUDO_CLASSES, name);
    }
    ++i_;  // "("
    skip_ws();
    if (element) {
      if (name == "slotted") return compound() && close_paren();
      if (name == "part" || name == "highlight" || name == "cue" || name == "picker" ||
          name.starts_with("view-transition-"))
        return skip_balanced(false);
      return false;
    }
    if (name == "not") return list(false, false) && close_paren();
    if (name == "is" || name == "where" || name == "-webkit-any") return list(false, true) && close_paren();
    if (name == "has") return list(true, false) && close_paren();
    if (name == "host" || name == "host-context") return compound() && close_paren();
    if (name == "nth-child" || name == "nth-last-child") {
      if (!an_plus_b()) return false;
      const std::size_t before = i_;
      if (skip_ws()) {
        std::string of;
        if (ident(&of) && of == "of") {
          if (!skip_ws()) return false;
          return list(false, false) && close_paren();
        }
        i_ = before;
      }
      return close_paren();
    }
    if (name == "nth-of-type" || name == "nth-last-of-type") return an_plus_b() && close_paren();
    if (name == "dir" || name == "state") return ident() && close_paren();
    if (name == "lang") {
      if (at_end() || peek() == ')') return false;
      return skip_balanced(false);
    }
    return false;
  }
};

}  // namespace

bool selector_list_is_valid(std::string_view text) { return Reader(text).whole_list(); }

}  // namespace core_js::vm
