// set_prop: stores a declaration, expanding shorthands into longhands.
#include "core_css/shorthands.h"

#include <array>
#include <unordered_map>

#include "computed_style_text.h"
#include "core_css/stylesheet.h"

namespace core_css::cascade {

namespace {

// Selects the expansion that set_prop runs for a shorthand name. BorderTop, BorderRight,
// BorderBottom and BorderLeft must stay next to each other and in the order of SIDES, because
// set_prop subtracts BorderTop from the kind to get an index into that array. Logical is shared by
// eight names, and expand_logical tells them apart by their text.
enum class Kind {
  Margin,
  Padding,
  Inset,
  BorderWidth,
  BorderStyle,
  BorderColor,
  MarginBlock,
  MarginInline,
  PaddingBlock,
  PaddingInline,
  InsetBlock,
  InsetInline,
  Border,
  BorderTop,
  BorderRight,
  BorderBottom,
  BorderLeft,
  Gap,
  PlaceItems,
  PlaceContent,
  PlaceSelf,
  Flex,
  Columns,
  ListStyle,
  GridTemplate,
  Font,
  Background,
  Logical,
};

using KindMap = std::unordered_map<std::string_view, Kind, core_base::FxStrHash>;

// The map is built on the first call and then shared by later ones. Its keys are views of string
// literals, so they stay valid for the whole run. Lookup compares exact bytes, so a name has to
// arrive in lower case to be found; a name that is not found is stored by set_prop as it stands.
const KindMap& kinds() {
  static const KindMap map = {
      {"margin", Kind::Margin},
      {"padding", Kind::Padding},
      {"inset", Kind::Inset},
      {"border-width", Kind::BorderWidth},
      {"border-style", Kind::BorderStyle},
      {"border-color", Kind::BorderColor},
      {"margin-block", Kind::MarginBlock},
      {"margin-inline", Kind::MarginInline},
      {"padding-block", Kind::PaddingBlock},
      {"padding-inline", Kind::PaddingInline},
      {"inset-block", Kind::InsetBlock},
      {"inset-inline", Kind::InsetInline},
      {"border", Kind::Border},
      {"border-top", Kind::BorderTop},
      {"border-right", Kind::BorderRight},
      {"border-bottom", Kind::BorderBottom},
      {"border-left", Kind::BorderLeft},
      {"gap", Kind::Gap},
      {"grid-gap", Kind::Gap},
      {"place-items", Kind::PlaceItems},
      {"place-content", Kind::PlaceContent},
      {"place-self", Kind::PlaceSelf},
      {"flex", Kind::Flex},
      {"columns", Kind::Columns},
      {"list-style", Kind::ListStyle},
      {"grid-template", Kind::GridTemplate},
      {"font", Kind::Font},
      {"background", Kind::Background},
      {"margin-block-start", Kind::Logical},
      {"margin-block-end", Kind::Logical},
      {"margin-inline-start", Kind::Logical},
      {"margin-inline-end", Kind::Logical},
      {"padding-block-start", Kind::Logical},
      {"padding-block-end", Kind::Logical},
      {"padding-inline-start", Kind::Logical},
      {"padding-inline-end", Kind::Logical},
  };
  return map;
}

// The order matters twice: it matches the order of the border side kinds, and set_prop indexes the
// array with their difference.
constexpr std::array<const char*, 4> SIDES = {"top", "right", "bottom", "left"};

// Copies both views into owned strings, so callers may pass pieces of temporaries. An existing
// entry is replaced, which is how a later declaration wins over an earlier one.
void put(PropMap& props, std::string_view name, std::string_view value) {
  props.insert_or_assign(std::string(name), std::string(value));
}

// Box rule: 1 to 4 tokens onto (top, right, bottom, left). Returns false when
// there was no token (nothing written).
template <typename Tok>
bool box_rule(PropMap& props, const std::array<const char*, 4>& names, const std::vector<Tok>& t) {
  if (t.empty()) return false;
  // A missing side copies its opposite, and a missing right copies top. So "1px 2px 3px" gives top
  // 1px, right 2px, bottom 3px and left 2px, while a single token reaches all four sides. Right
  // must be settled before left, which falls back on it. Tokens after the fourth are ignored.
  std::string_view top = t[0];
  std::string_view right = t.size() >= 2 ? std::string_view(t[1]) : top;
  std::string_view bottom = t.size() >= 3 ? std::string_view(t[2]) : top;
  std::string_view left = t.size() >= 4 ? std::string_view(t[3]) : right;
  put(props, names[0], top);
  put(props, names[1], right);
  put(props, names[2], bottom);
  put(props, names[3], left);
  return true;
}

// Pair rule: first side t0, second side t1 (or t0).
template <typename Tok>
bool pair_rule(PropMap& props, const char* first, const char* second, const std::vector<Tok>& t) {
  if (t.empty()) return false;
  put(props, first, t[0]);
  // "5px 10px" gives 5px and 10px; "5px" alone gives 5px twice. Further tokens are ignored.
  put(props, second, t.size() >= 2 ? std::string_view(t[1]) : std::string_view(t[0]));
  return true;
}

// Writes the width, style and color longhands of one side. A part missing from the parsed
// shorthand is skipped, so that longhand keeps whatever props already held.
void border_side(PropMap& props, const char* side, const BorderParts& parts) {
  std::string base = std::string("border-") + side;
  if (parts.width) props.insert_or_assign(base + "-width", *parts.width);
  if (parts.style) props.insert_or_assign(base + "-style", *parts.style);
  if (parts.color) props.insert_or_assign(base + "-color", *parts.color);
}

// Drops the three longhands of one side but leaves the "border-<side>" entry itself. set_prop
// calls this before border_side, which may write some of them again.
void remove_side(PropMap& props, const char* side) {
  std::string base = std::string("border-") + side;
  props.erase(base + "-style");
  props.erase(base + "-color");
  props.erase(base + "-width");
}

// Stores the raw text under "flex", then derives grow, shrink and basis. The raw entry is written
// first, so it is there even on the paths that return without writing longhands.
void expand_flex(PropMap& props, std::string_view value) {
  put(props, "flex", value);
  std::string_view t = text::trim(value);
  if (t.empty()) return;
  std::string_view grow, shrink, basis;
  if (t == "none") {
    grow = "0", shrink = "0", basis = "auto";
  } else if (t == "auto") {
    grow = "1", shrink = "1", basis = "auto";
  } else if (t == "initial") {
    grow = "0", shrink = "1", basis = "auto";
  } else if (t == "inherit" || t == "unset") {
    return;
  } else if (text::contains(t, "var(")) {
    // Expanded once the value is known; what earlier declarations set goes.
    for (std::string_view part : {"flex-grow", "flex-shrink", "flex-basis"}) {
      if (props.contains(part)) props.erase(part);
    }
    return;
  } else {
    // Tokens outside parentheses: a calc() basis holds spaces.
    const std::vector<std::string> tokens = top_level_tokens(t);
    // Sorts tokens by whether they parse as a number, not by position: the first number is grow,
    // the second shrink, and the last token that is not a number is the basis. "2 auto" therefore
    // gives grow 2, shrink 1 and basis auto, while "3" alone gives 3, 1 and 0.
    std::vector<std::string_view> numbers;
    std::string_view basis_tok;
    for (const std::string& tok : tokens) {
      if (core_css::values::parse_number_f64(tok))
        numbers.push_back(tok);
      else
        basis_tok = tok;
    }
    grow = numbers.size() >= 1 ? numbers[0] : "1";
    shrink = numbers.size() >= 2 ? numbers[1] : "1";
    basis = basis_tok.empty() ? std::string_view("0") : basis_tok;
    // The writes happen inside this branch because grow, shrink and basis may point into the
    // strings of tokens, which are destroyed when the branch ends.
    put(props, "flex-grow", grow);
    put(props, "flex-shrink", shrink);
    put(props, "flex-basis", basis);
    return;
  }
  put(props, "flex-grow", grow);
  put(props, "flex-shrink", shrink);
  put(props, "flex-basis", basis);
}

void expand_columns(PropMap& props, std::string_view value) {
  put(props, "columns", value);
  for (std::string_view tok : text::split_ws(value)) {
    tok = text::trim(tok);
    if (core_base::eq_ignore_ascii_case(tok, "auto")) continue;
    // Starts false for an empty token, which the loop below would otherwise leave counted as all
    // digits. With "3 200px", 3 goes to column-count and 200px to column-width, in whichever order
    // they come.
    bool digits = !tok.empty();
    for (char c : tok) digits = digits && core_base::is_ascii_digit(c);
    put(props, digits ? "column-count" : "column-width", tok);
  }
}

// Only the marker type gets a longhand here: the first token that is neither a position nor an
// image. "inside square" stores list-style-type as square; "inside" alone stores no type.
void expand_list_style(PropMap& props, std::string_view value) {
  put(props, "list-style", value);
  for (std::string_view tok : text::split_ws(value)) {
    tok = text::trim(tok);
    if (tok == "inside" || tok == "outside" || tok.starts_with("url(") ||
        tok.starts_with("linear-gradient") || tok.starts_with("radial-gradient") ||
        tok.starts_with("conic-gradient") || tok.starts_with("image-set"))
      continue;
    put(props, "list-style-type", tok);
    return;
  }
}

void expand_grid_template(PropMap& props, std::string_view value) {
  put(props, "grid-template", value);
  std::string_view t = text::trim(value);
  if (t.empty() || t == "none" || t == "unset" || t == "initial" || t == "inherit") return;
  std::string_view rows = t;
  // Counts parentheses so that the slash in "calc(100% / 3) 1fr / 200px" is not taken for the
  // separator. The first slash at depth zero splits the value into rows "calc(100% / 3) 1fr" and
  // columns "200px". Without such a slash the whole value is rows.
  long depth = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '/' && depth == 0) {
      rows = text::trim(t.substr(0, i));
      std::string_view cols = text::trim(t.substr(i + 1));
      if (!cols.empty()) put(props, "grid-template-columns", cols);
      break;
    }
  }
  // A quote in the row part means it names areas, so the strings go to grid-template-areas and
  // grid-template-rows is not written.
  if (text::contains(rows, "\"") || text::contains(rows, "'")) {
    std::string areas;
    std::size_t i = 0;
    while (i < rows.size()) {
      char q = rows[i];
      if (q != '"' && q != '\'') {
        ++i;
        continue;
      }
      std::size_t end = rows.find(q, i + 1);
      if (end == std::string_view::npos) break;  // unterminated: dropped
      if (!areas.empty()) areas.push_back(' ');
      // The length takes in both quote marks, as the areas value needs them. Strings are joined
      // with one space, however they were spaced or broken across lines in the source.
      areas.append(rows.substr(i, end - i + 1));
      i = end + 1;
    }
    std::string_view a = text::trim(areas);
    if (!a.empty()) put(props, "grid-template-areas", a);
  } else if (!rows.empty()) {
    put(props, "grid-template-rows", rows);
  }
}

// Cuts the name at its first dash: "margin-inline-start" becomes "margin" and "inline-start",
// which maps to "margin-left". The mapping is fixed and does not look at writing mode or
// direction. "bottom" is the fallback for "block-end", the one remaining suffix that kinds() sends
// here.
void expand_logical(PropMap& props, std::string_view name, std::string_view value) {
  std::size_t dash = name.find('-');
  std::string_view prefix = name.substr(0, dash);
  std::string_view rest = name.substr(dash + 1);
  const char* side = rest == "block-start"    ? "top"
                     : rest == "inline-start" ? "left"
                     : rest == "inline-end"   ? "right"
                                              : "bottom";
  // The value is kept under both the physical and the logical name.
  props.insert_or_assign(std::string(prefix) + "-" + side, std::string(value));
  put(props, name, value);
}

}  // namespace

// Call this once per declaration in ascending order of precedence, since each write replaces what
// is there. Names outside kinds() are stored unchanged; the others go through the switch, which
// writes their longhands.
void set_prop(PropMap& props, std::string_view name, std::string_view value) {
  const KindMap& map = kinds();
  auto found = map.find(name);
  if (found == map.end()) {
    // The text-decoration shorthand is kept whole (painting reads its parts);
    // it resets the longhands an earlier declaration set.
    if (name == "text-decoration") {
      for (std::string_view part : {"text-decoration-line", "text-decoration-style", "text-decoration-color",
                                    "text-decoration-thickness"}) {
        if (props.contains(part)) props.erase(part);
      }
    }
    put(props, name, value);
    return;
  }
  Kind kind = found->second;

  // A value with var() cannot be sorted into border or background parts yet:
  // clear what earlier declarations set, the expansion below may refill some.
  if (text::contains(value, "var(")) {
    // This must run before the main switch, or it would erase the longhands that the expansion has
    // just written. Flex needs no case because expand_flex clears its own longhands.
    switch (kind) {
      case Kind::Border:
        for (const char* part : {"-style", "-color", "-width"})
          for (const char* side : SIDES) props.erase(std::string("border-") + side + part);
        break;
      case Kind::BorderTop: remove_side(props, "top"); break;
      case Kind::BorderRight: remove_side(props, "right"); break;
      case Kind::BorderBottom: remove_side(props, "bottom"); break;
      case Kind::BorderLeft: remove_side(props, "left"); break;
      case Kind::Background: props.erase(std::string("background-color")); break;
      default: break;
    }
  }

  switch (kind) {
    case Kind::Margin:
      // The shorthand is recorded only when there was a token, so an empty value leaves props
      // untouched. Splitting outside parentheses keeps a calc() with spaces as one side's value.
      if (box_rule(props, {"margin-top", "margin-right", "margin-bottom", "margin-left"},
                   top_level_tokens(value)))
        put(props, name, value);
      return;
    case Kind::Padding:
      if (box_rule(props, {"padding-top", "padding-right", "padding-bottom", "padding-left"},
                   top_level_tokens(value)))
        put(props, name, value);
      return;
    case Kind::Inset:
      if (box_rule(props, {"top", "right", "bottom", "left"}, top_level_tokens(value)))
        put(props, name, value);
      return;
    case Kind::BorderWidth:
      // Only the four longhands are stored; unlike margin, no entry is made under the shorthand's
      // own name.
      box_rule(props,
               {"border-top-width", "border-right-width", "border-bottom-width", "border-left-width"},
               text::split_ws(value));
      return;
    case Kind::BorderStyle:
      box_rule(props,
               {"border-top-style", "border-right-style", "border-bottom-style", "border-left-style"},
               text::split_ws(value));
      return;
    case Kind::BorderColor:
      for (const char* side : SIDES)
        props.insert_or_assign(std::string("border-") + side + "-color", std::string(value));
      return;
    case Kind::MarginBlock:
      if (pair_rule(props, "margin-top", "margin-bottom", top_level_tokens(value)))
        put(props, name, value);
      return;
    case Kind::MarginInline:
      if (pair_rule(props, "margin-left", "margin-right", top_level_tokens(value)))
        put(props, name, value);
      return;
    case Kind::PaddingBlock:
      if (pair_rule(props, "padding-top", "padding-bottom", top_level_tokens(value)))
        put(props, name, value);
      return;
    case Kind::PaddingInline:
      if (pair_rule(props, "padding-left", "padding-right", top_level_tokens(value)))
        put(props, name, value);
      return;
    case Kind::InsetBlock:
      if (pair_rule(props, "top", "bottom", top_level_tokens(value))) put(props, name, value);
      return;
    case Kind::InsetInline:
      if (pair_rule(props, "left", "right", top_level_tokens(value))) put(props, name, value);
      return;
    case Kind::Border: {
      // Parsed once, then applied to all four sides.
      BorderParts parts = parse_border_shorthand(value);
      for (const char* side : SIDES) border_side(props, side, parts);
      put(props, name, value);
      return;
    }
    case Kind::BorderTop:
    case Kind::BorderRight:
    case Kind::BorderBottom:
    case Kind::BorderLeft: {
      // For BorderBottom the difference is 2, and SIDES[2] is "bottom".
      border_side(props, SIDES[static_cast<int>(kind) - static_cast<int>(Kind::BorderTop)],
                  parse_border_shorthand(value));
      put(props, name, value);
      return;
    }
    case Kind::Gap:
      // The literal "gap" is used instead of name because "grid-gap" shares this kind, so both
      // spellings end up in one entry. The first value is the row gap, the second the column gap.
      if (pair_rule(props, "row-gap", "column-gap", text::split_ws(value))) put(props, "gap", value);
      return;
    case Kind::PlaceItems:
      // The align property takes the first value and the justify property the second: "center
      // start" gives align-items center and justify-items start. The other two place- shorthands
      // follow the same order.
      if (pair_rule(props, "align-items", "justify-items", text::split_ws(value)))
        put(props, name, value);
      return;
    case Kind::PlaceContent:
      if (pair_rule(props, "align-content", "justify-content", text::split_ws(value)))
        put(props, name, value);
      return;
    case Kind::PlaceSelf:
      if (pair_rule(props, "align-self", "justify-self", text::split_ws(value)))
        put(props, name, value);
      return;
    case Kind::Flex: expand_flex(props, value); return;
    case Kind::Columns: expand_columns(props, value); return;
    case Kind::ListStyle: expand_list_style(props, value); return;
    case Kind::GridTemplate: expand_grid_template(props, value); return;
    case Kind::Font: {
      std::string_view t = text::trim(value);
      // These keywords name a system font as a whole and have no size or family to split, so
      // nothing is written and props keeps its earlier font values.
      if (t == "caption" || t == "icon" || t == "menu" || t == "message-box" ||
          t == "small-caption" || t == "status-bar")
        return;
      expand_font_shorthand(props, t);
      return;
    }
    case Kind::Background: expand_background_shorthand(props, value); return;
    case Kind::Logical: expand_logical(props, name, value); return;
  }
}

}  // namespace core_css::cascade
