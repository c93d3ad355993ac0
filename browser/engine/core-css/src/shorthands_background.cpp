// The "background" shorthand: one layer, colour first.
#include <array>

#include "computed_style_text.h"
#include "core_css/shorthands.h"

namespace core_css::cascade {

namespace {

// Breaks a background value into longhand entries of a property map. The value is cut into tokens
// and searched for a colour; if the text names an image, the tokens are then sorted into image,
// repeat, position and size, and last the raw text is stored. is_background_token serves the
// colour step: it tells whether a value without a colour consists of known background parts, so
// that the colour can be reset.
constexpr std::array<std::string_view, 22> BACKGROUND_KEYWORDS = {
    "top",      "none",     "text",      "left",       "auto",        "space",
    "round",    "fixed",    "local",     "right",      "cover",       "repeat",
    "scroll",   "bottom",   "center",    "contain",    "repeat-x",    "repeat-y",
    "no-repeat", "border-box", "padding-box", "content-box",
};

// Tests the shape only, not the unit: "-10px", ".5em" and "50%" pass, while a lone "+" and
// "calc(1px)" do not.
bool looks_numeric(std::string_view lc) {
  std::size_t i = 0;
  while (i < lc.size() && (lc[i] == '+' || lc[i] == '-')) ++i;
  if (i >= lc.size()) return false;
  if (!core_base::is_ascii_digit(lc[i]) && lc[i] != '.') return false;
  for (; i < lc.size(); ++i) {
    char c = lc[i];
    if (!core_base::is_ascii_digit(c) && c != '.' && c != '%' && !core_base::is_ascii_alpha(c))
      return false;
  }
  return true;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out.push_back(' ');
    out += p;
  }
  return out;
}

}  // namespace

// When this holds for the whole value, expand_background_shorthand resets the colour, so a keyword
// missing from the table leaves background-color as it was.
bool is_background_token(std::string_view token) {
  std::string_view s = text::trim(token);
  while (!s.empty() && s.back() == ',') s.remove_suffix(1);
  // Dropping a comma can bare more white space, hence the second trim. A token of nothing but
  // commas is empty by now and counts as a background part.
  s = text::trim(s);
  if (s.empty()) return true;
  if (s == "/") return true;
  std::string lc = text::lower(s);
  if (lc.starts_with("url(") || lc.starts_with("image-set(") || lc.starts_with("cross-fade(") ||
      lc.starts_with("image(") || text::contains(lc, "-gradient("))
    return true;
  for (std::string_view k : BACKGROUND_KEYWORDS) {
    if (lc == k) return true;
  }
  return looks_numeric(lc);
}

void expand_background_shorthand(PropMap& props, std::string_view value) {
  std::vector<std::string> tokens = top_level_tokens(value);
  // Points into tokens, so that vector must not change while this is in use. The first colour
  // found wins.
  const std::string* colour = nullptr;
  for (const auto& tok : tokens) {
    if (looks_like_color(tok)) {
      colour = &tok;
      break;
    }
  }
  std::string_view t = text::trim(value);
  std::string lc_value = text::lower(t);
  bool css_wide = lc_value == "inherit" || lc_value == "initial" || lc_value == "unset" ||
                  lc_value == "revert" || lc_value == "revert-layer";
  bool has_var = text::contains(value, "var(");

  bool layers = true;
  if (colour != nullptr) {
    props.insert_or_assign("background-color", *colour);
    if (css_wide) layers = false;
  } else if (css_wide) {
    props.insert_or_assign("background-color", std::string(t));
    layers = false;
  } else if (!has_var) {
    // "no-repeat center" holds background parts only, so its colour becomes transparent. A single
    // unknown token prevents that and leaves the colour already in props.
    bool all_background = true;
    for (const auto& tok : tokens) {
      if (!is_background_token(tok)) {
        all_background = false;
        break;
      }
    }
    if (all_background) props.insert_or_assign("background-color", "transparent");
  }
  // A value with var( is not known in full yet, so its tokens cannot be sorted into longhands.
  if (has_var || (!text::contains(value, "url(") && !text::contains(value, "gradient(")))
    layers = false;

  if (layers) {
    const std::string* image = nullptr;
    std::vector<std::string> repeats;
    std::vector<std::string> positions;
    std::vector<std::string> sizes;
    // Once set, lengths count as sizes. "0 0/10px 20px" gives the position "0 0" and the size
    // "10px 20px".
    bool slash = false;
    for (const auto& tok : tokens) {
      std::string lc = text::lower(text::trim(tok));
      // Has to come before the search for "/", which would cut url(a/b.png) into a position and a
      // size.
      if (text::contains(lc, "url(") || text::contains(lc, "gradient(")) {
        image = &tok;
      } else if (looks_like_color(tok)) {
        // handled above
      } else if (lc == "/") {
        slash = true;
      } else if (lc == "text" || lc == "fixed" || lc == "local" || lc == "scroll" ||
                 lc == "border-box" || lc == "padding-box" || lc == "content-box") {
        // attachment, origin and clip are not stored
      } else if ((lc == "repeat" || lc == "no-repeat" || lc == "repeat-x" || lc == "repeat-y" ||
                  lc == "space" || lc == "round") &&
                 repeats.size() < 2) {
        repeats.push_back(std::move(lc));
      } else if (std::size_t p = lc.find('/'); p != std::string::npos) {
        if (p > 0) positions.push_back(lc.substr(0, p));
        if (p + 1 < lc.size()) sizes.push_back(lc.substr(p + 1));
        slash = true;
      } else if (lc == "top" || lc == "left" || lc == "right" || lc == "bottom" || lc == "center" ||
                 lc.ends_with('%') ||
                 (!lc.empty() && (lc[0] == '-' || lc[0] == '.' || core_base::is_ascii_digit(lc[0])))) {
        if (slash) {
          sizes.push_back(std::move(lc));
        } else if (positions.size() < 2) {
          positions.push_back(std::move(lc));
        }
      }
    }
    // Parts the value leaves out are written with defaults, so that those of an earlier
    // declaration do not survive.
    props.insert_or_assign("background-image", image ? *image : std::string("none"));
    props.insert_or_assign("background-repeat", repeats.empty() ? std::string("repeat") : join(repeats));
    props.insert_or_assign("background-position",
                           positions.empty() ? std::string("0% 0%") : join(positions));
    props.insert_or_assign("background-size", sizes.empty() ? std::string("auto") : join(sizes));
  }
  // Reached on every path: for "var(--bg)" this raw text is the one entry written.
  props.insert_or_assign("background", std::string(value));
}

}  // namespace core_css::cascade
