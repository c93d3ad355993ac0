// Value tokens, colour recognition, and the border and font shorthands.
#include <array>

#include "computed_style_text.h"
#include "core_css/stylesheet.h"
#include "core_css/shorthands.h"

namespace core_css::cascade {

// Cuts property values into tokens, recognises colours, and sorts border and font values into
// their parts. The splitter breaks at white space outside round brackets, so "1px solid rgb(0, 0,
// 0)" gives three tokens; the border code sorts such tokens by form, and the background shorthand
// uses the splitter together with looks_like_color. The font code goes by order instead: it finds
// the size first, then reads style and weight before it, and line height and family after it.
std::vector<std::string> top_level_tokens(std::string_view value) {
  std::vector<std::string> out;
  std::string cur;
  long depth = 0;
  std::size_t i = 0;
  while (i < value.size()) {
    char c = value[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (std::size_t w = text::white_space_len(value, i); w != 0) {
      if (depth == 0) {
        if (!cur.empty()) out.push_back(std::move(cur));
        // A moved-from string has no promised content, so it is emptied before the next token
        // starts.
        cur.clear();
      } else {
        cur.append(value.substr(i, w));
      }
      i += w;
      continue;
    }
    cur.push_back(c);
    ++i;
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

namespace {

constexpr std::array<std::string_view, 35> COLOR_NAMES = {
    "red",    "tan",    "blue",   "gray",    "grey",    "lime",        "navy",
    "teal",   "aqua",   "cyan",   "pink",    "gold",    "black",       "white",
    "green",  "olive",  "brown",  "coral",   "khaki",   "beige",       "silver",
    "maroon", "yellow", "orange", "purple",  "salmon",  "violet",      "indigo",
    "tomato", "fuchsia", "magenta", "crimson", "turquoise", "transparent", "currentcolor",
};

bool is_size_keyword(std::string_view s) {
  return s == "xx-small" || s == "x-small" || s == "small" || s == "medium" || s == "large" ||
         s == "x-large" || s == "xx-large" || s == "larger" || s == "smaller";
}

// Exactly three characters: a digit 1 to 9 followed by "00".
bool is_numeric_weight(std::string_view s) {
  return s.size() == 3 && s[0] >= '1' && s[0] <= '9' && s[1] == '0' && s[2] == '0';
}

}  // namespace

bool looks_like_color(std::string_view value) {
  std::string_view t = text::trim(value);
  if (t.empty()) return false;
  if (t[0] == '#') {
    // At least three hex digits must follow the hash: "#fff" passes, "#ff" does not.
    if (t.size() < 4) return false;
    for (std::size_t i = 1; i < t.size(); ++i) {
      if (!core_base::is_ascii_hex_digit(static_cast<unsigned char>(t[i]))) return false;
    }
    return true;
  }
  std::string lc = text::lower(t);
  // Functions are judged by their opening alone and their arguments are not checked; colour names
  // must match as a whole.
  if (lc.starts_with("rgb(") || lc.starts_with("rgba(") || lc.starts_with("hsl(") ||
      lc.starts_with("hsla("))
    return true;
  for (std::string_view n : COLOR_NAMES) {
    if (lc == n) return true;
  }
  return false;
}

// Tokens may come in any order: "solid 1px red" and "red 1px solid" give the same parts. Whatever
// is neither a width nor a style is taken as the colour. If two tokens fit one part, the later one
// wins; a part that no token fits keeps its initial value.
BorderParts parse_border_shorthand(std::string_view value) {
  BorderParts parts;
  for (std::string& tok : top_level_tokens(value)) {
    // A separate copy, so l stays valid after tok has been moved from, and the part keeps the
    // letter case it was written in.
    std::string lc = text::lower(tok);
    std::string_view l = lc;
    if (l.size() >= 2 && (l.ends_with("px") || l.ends_with("em") || l.ends_with("rem") ||
                          l.ends_with("pt") || l.ends_with("vw") || l.ends_with("vh"))) {
      parts.width = std::move(tok);
    } else if (l.starts_with("calc(") || l.starts_with("min(") || l.starts_with("max(") || l.starts_with("clamp(")) {
      parts.width = std::move(tok);
    } else if (l == "thin") {
      parts.width = "1px";
    } else if (l == "medium") {
      parts.width = "3px";
    } else if (l == "thick") {
      parts.width = "5px";
    } else if (core_css::values::parse_number_f64(l)) {
      // Takes widths without a unit, such as "0", which would otherwise end up as the colour.
      parts.width = std::move(tok);
    } else if (l == "none" || l == "hidden" || l == "dotted" || l == "dashed" || l == "solid" ||
               l == "double" || l == "groove" || l == "ridge" || l == "inset" || l == "outset") {
      parts.style = std::move(tok);
    } else {
      parts.color = std::move(tok);
    }
  }
  return parts;
}

void expand_font_shorthand(PropMap& props, std::string_view value) {
  std::string_view t = text::trim(value);
  std::string lc = text::lower(t);
  if (lc == "inherit" || lc == "initial" || lc == "unset" || lc == "revert") {
    for (const char* name : {"font-style", "font-weight", "font-size", "font-family", "line-height"})
      props.insert_or_assign(name, lc);
    return;
  }
  std::vector<std::string_view> toks = text::split_ws(value);
  // The token count stands for "no size found".
  std::size_t size_at = toks.size();
  for (std::size_t i = 0; i < toks.size(); ++i) {
    // Tests only what precedes a slash, so "14px/1.5" is judged as "14px".
    std::string_view part = toks[i].substr(0, toks[i].find('/'));
    // A weight such as 700 also starts with a digit. Without this skip it would be taken for the
    // size.
    if (part.empty() || is_numeric_weight(part)) continue;
    if (is_size_keyword(part) || part[0] == '.' || core_base::is_ascii_digit(part[0])) {
      size_at = i;
      break;
    }
  }
  // Without a size nothing is written, and the longhands already in props stay.
  if (size_at == toks.size()) return;
  // Both start at normal, so "14px Arial" also resets an earlier bold or italic.
  std::string style = "normal";
  std::string weight = "normal";
  for (std::size_t i = 0; i < size_at; ++i) {
    std::string l = text::lower(toks[i]);
    if (is_numeric_weight(l) || l == "bold" || l == "bolder" || l == "lighter") {
      weight = std::move(l);
    } else if (l == "italic" || l == "oblique") {
      style = std::move(l);
    }
  }
  props.insert_or_assign("font-style", std::move(style));
  props.insert_or_assign("font-weight", std::move(weight));
  // In "italic 700 14px/1.5 Arial, serif" size_at is 2: the size is "14px", the line height "1.5",
  // and the family starts at token 3.
  std::string_view size = toks[size_at];
  std::size_t slash = size.find('/');
  props.insert_or_assign("font-size", std::string(size.substr(0, slash)));
  // The line height after the size's "/" (also written "14px / 22px" or
  // "14px /22px"); a shorthand without one resets it to normal, as every
  // longhand the shorthand leaves out is reset.
  std::size_t family_at = size_at + 1;
  std::string line_height = "normal";
  if (slash != std::string_view::npos) {
    line_height = std::string(size.substr(slash + 1));
  } else if (family_at < toks.size() && toks[family_at].starts_with('/')) {
    line_height = std::string(toks[family_at].substr(1));
    ++family_at;
    // In "14px / 22px" the slash is a token of its own and leaves the height empty. The next token
    // is taken instead, and the increment keeps it out of the family.
    if (line_height.empty() && family_at < toks.size()) line_height = std::string(toks[family_at++]);
  }
  props.insert_or_assign("line-height", std::move(line_height));
  if (family_at < toks.size()) {
    std::string family;
    // Family names were cut at white space too, so they are put back together with single spaces.
    for (std::size_t i = family_at; i < toks.size(); ++i) {
      if (!family.empty()) family.push_back(' ');
      family.append(toks[i]);
    }
    props.insert_or_assign("font-family", std::move(family));
  }
}

}  // namespace core_css::cascade
