// Style sheet parser: raw CSS text into a flat, ordered list of style rules.
// @media and @supports are decided while parsing, @layer becomes a number on
// each rule, @container conditions are attached to the rules they enclose, and
// @scope and nesting are folded into the selector texts.
#include "core_css/stylesheet.h"

#include <algorithm>

#include "core_base/fx_hash.h"
#include "stylesheet_internal.h"

namespace core_css {

using detail::trim;

namespace {

// Turns CSS text into rules by recursive descent. parse_stylesheet_vw strips the comments and
// starts SheetParser::walk, which calls itself for the bodies of at-rules and hands style rules to
// rule_block; that splits declarations from nested blocks and calls itself for the latter, with
// its own selectors as parents. @container and @scope first collect their inner rules in a list of
// their own and change them before passing them on. One SheetParser carries the layer list and the
// selector budget through the whole parse, so blocks must be visited in source order for the layer
// numbers to come out right.
constexpr std::uint16_t MAX_LAYER_NUMBER = 65534;

std::uint16_t layer_number(std::size_t position) {
  // Positions count from 1, since 0 is the number of rules outside any layer. Position 70000 gives
  // 65534 instead of wrapping round to 4464; layers past the cap share that number.
  return static_cast<std::uint16_t>(std::min<std::size_t>(position, MAX_LAYER_NUMBER));
}

// The ordered list of full layer names of one parse, with a lookup table so
// that many layers stay cheap.
struct LayerList {
  std::vector<std::string> names;
  // Maps a full name to its place in names, counted from 1. An entry must be added to both
  // together.
  core_base::FxStringMap<std::size_t> positions;

  // Gives a known name its first number again, so reopening a layer does not move it. Prefix
  // "base" and name "reset" make "base.reset".
  std::uint16_t declare(std::string_view prefix, std::string_view name) {
    if (name.empty()) return 0;
    std::string full;
    if (prefix.empty()) {
      full = std::string(name);
    } else {
      full.reserve(prefix.size() + 1 + name.size());
      full.append(prefix).append(".").append(name);
    }
    auto it = positions.find(full);
    if (it != positions.end()) return layer_number(it->second);
    names.push_back(full);
    // The size is read after the push, so the first layer gets 1.
    positions.emplace(std::move(full), names.size());
    return layer_number(names.size());
  }

  std::uint16_t anonymous() {
    // The leading null byte sets made-up names apart from ordinary ones, and the growing list size
    // sets them apart from each other, so each unnamed block is a new layer.
    std::string name(1, '\0');
    name += std::to_string(names.size());
    names.push_back(name);
    positions.emplace(std::move(name), names.size());
    return layer_number(names.size());
  }
};

// State of one parse_stylesheet_vw call.
struct SheetParser {
  float viewport_width;
  LayerList layers;
  std::size_t selectors_made = 0;
  std::size_t selector_bytes = 0;

  // Charges one selector of `bytes` bytes against the sheet's budget.
  bool take_selector(std::size_t bytes) {
    if (selectors_made >= MAX_SHEET_SELECTORS) return false;
    // selector_bytes never exceeds the maximum, so the subtraction cannot wrap, whereas adding
    // bytes to the total first could.
    if (bytes > MAX_SHEET_SELECTOR_BYTES - selector_bytes) return false;
    ++selectors_made;
    selector_bytes += bytes;
    return true;
  }

  void walk(std::string_view text, const std::string& prefix, std::uint16_t layer,
            std::vector<Rule>& out, std::size_t at_depth);
  void rule_block(std::string_view prelude, std::string_view body,
                  const std::vector<std::string>* parent, std::uint16_t layer,
                  std::vector<Rule>& out, std::size_t depth);
  std::vector<std::string> scope_rewrite(const std::vector<std::string>& selectors,
                                         std::string_view root, std::string_view limit);
};

// Skips a quoted run starting at the quote at `i`; a backslash skips the byte
// after it. Returns the position after the closing quote (or the end).
std::size_t skip_quoted(std::string_view s, std::size_t i) {
  // The character at i is taken as the quote mark, so i must be inside the text.
  char mark = s[i++];
  while (i < s.size()) {
    if (s[i] == '\\') {
      // After a backslash at the very end this steps past the text; the loop then stops and the
      // size is returned, which keeps the result in range.
      i += 2;
      continue;
    }
    if (s[i] == mark) return i + 1;
    ++i;
  }
  return s.size();
}

// The position of the "}" matching the "{" at `open`, with quoted strings
// skipped; npos when the block is never closed.
std::size_t block_end(std::string_view s, std::size_t open) {
  std::size_t depth = 0;
  // Starts on the opening brace itself, so depth is at least 1 when a "}" is met and does not drop
  // below zero.
  std::size_t i = open;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"' || c == '\'') {
      i = skip_quoted(s, i);
      continue;
    }
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth == 0) return i;
    }
    ++i;
  }
  return std::string_view::npos;
}

// Counts matches without overlap, just as replace_all replaces them, because callers work out
// result lengths from this count. The needle must not be empty, or the search would never advance.
std::size_t count_occurrences(std::string_view s, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t p = s.find(needle); p != std::string_view::npos;
       p = s.find(needle, p + needle.size())) {
    ++n;
  }
  return n;
}

// Callers pass the exact final length as the reserve, so the text is built in one allocation.
std::string replace_all(std::string_view s, std::string_view needle, std::string_view with,
                        std::size_t reserve) {
  std::string out;
  out.reserve(reserve);
  std::size_t start = 0;
  for (std::size_t p = s.find(needle); p != std::string_view::npos;
       p = s.find(needle, start)) {
    out.append(s.substr(start, p - start)).append(with);
    start = p + needle.size();
  }
  out.append(s.substr(start));
  return out;
}

// Handles one level of blocks. Rules found directly in text get the number in layer, while prefix
// is the full layer name that nested layer names are joined to.
void SheetParser::walk(std::string_view text, const std::string& prefix, std::uint16_t layer,
                       std::vector<Rule>& out, std::size_t at_depth) {
  std::size_t p = 0;
  std::size_t brace = std::string_view::npos;
  while (p < text.size()) {
    // The next brace is remembered across statements and searched for again only once p has passed
    // it, so a long run of statements does not rescan the text each time.
    if (brace == std::string_view::npos || brace < p) {
      brace = text.find('{', p);
      if (brace == std::string_view::npos) return;
    }
    // A ";" ahead of the next "{" ends a statement without a block, such as @import. Only @layer
    // has an effect here: "@layer base, theme;" numbers both names in that order, ahead of the
    // blocks that fill them.
    std::size_t semi = text.substr(p, brace - p).find(';');
    if (semi != std::string_view::npos) {
      semi += p;
      std::string_view statement = trim(text.substr(p, semi - p));
      if (statement.starts_with("@layer")) {
        std::string_view names = statement.substr(6);
        std::size_t start = 0;
        for (;;) {
          std::size_t comma = names.find(',', start);
          layers.declare(prefix, trim(names.substr(start, comma == std::string_view::npos
                                                              ? std::string_view::npos
                                                              : comma - start)));
          if (comma == std::string_view::npos) break;
          start = comma + 1;
        }
      }
      p = semi + 1;
      continue;
    }
    std::string_view prelude = trim(text.substr(p, brace - p));
    std::size_t close = block_end(text, brace);
    if (close == std::string_view::npos) return;
    std::string_view body = text.substr(brace + 1, close - brace - 1);
    // Moves on before the prelude is looked at, so whatever is skipped below is skipped with its
    // whole body.
    p = close + 1;

    bool at_rule = prelude.starts_with("@media") || prelude.starts_with("@supports") ||
                   prelude.starts_with("@layer") || prelude.starts_with("@container") ||
                   prelude.starts_with("@scope");
    if (at_rule && at_depth + 1 > MAX_AT_RULE_DEPTH) continue;

    if (prelude.starts_with("@media")) {
      // If the condition fails the body is not walked at all, so layers named inside it take no
      // number.
      if (media_matches(prelude.substr(6), viewport_width)) walk(body, prefix, layer, out, at_depth + 1);
    } else if (prelude.starts_with("@supports")) {
      if (supports_matches(prelude.substr(9))) walk(body, prefix, layer, out, at_depth + 1);
    } else if (prelude.starts_with("@layer")) {
      std::string_view name = trim(prelude.substr(6));
      if (!name.empty()) {
        // The number is taken before the body is walked, so a new layer comes ahead of the new
        // layers nested in it.
        std::uint16_t n = layers.declare(prefix, name);
        std::string full = prefix.empty() ? std::string(name) : prefix + "." + std::string(name);
        walk(body, full, n, out, at_depth + 1);
      } else {
        std::uint16_t n = layers.anonymous();
        walk(body, std::string(), n, out, at_depth + 1);
      }
    } else if (prelude.starts_with("@container")) {
      std::vector<Rule> inner;
      walk(body, prefix, layer, inner, at_depth + 1);
      auto query = container::ContainerQuery::parse(prelude.substr(10));
      // Rules that shared a list before share the extended one too; the lists
      // are immutable, so this only saves copies.
      const std::vector<container::ContainerQuery>* last_old = nullptr;
      std::shared_ptr<const std::vector<container::ContainerQuery>> last_new;
      for (auto& rule : inner) {
        // Comparing addresses is enough to recognise a shared list: all the old lists existed
        // together before the loop, so no two have the same address. The test of last_new covers
        // the first rule, whose old list may be null just like last_old.
        if (!last_new || rule.containers.get() != last_old) {
          auto list = std::make_shared<std::vector<container::ContainerQuery>>();
          list->reserve((rule.containers ? rule.containers->size() : 0) + 1);
          // The inner walk has already added its own queries, so putting this one in front keeps
          // the list ordered from the outermost container inwards.
          list->push_back(query);
          if (rule.containers) list->insert(list->end(), rule.containers->begin(), rule.containers->end());
          last_old = rule.containers.get();
          last_new = std::move(list);
        }
        rule.containers = last_new;
        out.push_back(std::move(rule));
      }
    } else if (prelude.starts_with("@scope")) {
      std::vector<Rule> inner;
      walk(body, prefix, layer, inner, at_depth + 1);
      auto [root, limit] = parse_scope_prelude(prelude.substr(6));
      for (auto& rule : inner) {
        // Inner scopes were rewritten by the walk above, so roots stack up from the inside: ".c"
        // in scope ".b" in scope ".a" becomes ".b .c", then ".a .b .c". A rule left without
        // selectors is dropped.
        rule.selectors = scope_rewrite(rule.selectors, root, limit);
        if (!rule.selectors.empty()) out.push_back(std::move(rule));
      }
    } else if (!prelude.empty() && prelude.front() != '@') {
      // Other at-rules, such as @font-face, match no branch and are left out with their bodies.
      rule_block(prelude, body, nullptr, layer, out, 0);
    }
  }
}

// Combines each selector with each root and appends a ":not(... *)" for each limit. With root
// ".card" and limit ".foot", "p" becomes ".card p:not(.foot *)". Every result is charged to the
// sheet's budget, on top of the charge made when the selector was first parsed.
std::vector<std::string> SheetParser::scope_rewrite(const std::vector<std::string>& selectors,
                                                    std::string_view root,
                                                    std::string_view limit) {
  std::vector<std::string> out;
  std::vector<std::string_view> roots;
  if (root.empty()) {
    // One empty root makes the loop below run once, with "*" standing in where the selector names
    // the scope itself.
    roots.emplace_back();
  } else {
    for (auto r : split_selector_list(root)) roots.push_back(trim(r));
  }
  std::string suffix;
  if (!limit.empty()) {
    for (auto l : split_selector_list(limit)) {
      suffix.append(":not(").append(trim(l)).append(" *)");
      // From this size on every result fails the length test below, so further limits need not be
      // added.
      if (suffix.size() > MAX_COMBINED_SELECTOR_BYTES) break;
    }
  }
  for (const auto& raw : selectors) {
    std::string_view sel = trim(raw);
    if (sel.empty()) continue;
    std::size_t scope_uses = count_occurrences(sel, ":scope");
    for (auto r : roots) {
      std::string_view R = r.empty() ? std::string_view("*") : r;
      // Length first, so oversized results are never built.
      std::size_t len;
      enum { Replace, Amp, Prefix, Same } form;
      if (scope_uses > 0) {
        form = Replace;
        // ":scope" has six characters. For ":scope > p" and root ".card" this gives 10 - 6 + 5 =
        // 9, the length of ".card > p".
        len = sel.size() - scope_uses * 6 + scope_uses * R.size();
      } else if (sel.front() == '&') {
        form = Amp;
        // The leading "&" gives way to the root: "&:hover" with ".card" gives 5 + 7 - 1 = 11, the
        // length of ".card:hover".
        len = R.size() + sel.size() - 1;
      } else if (!r.empty()) {
        form = Prefix;
        len = r.size() + 1 + sel.size();
      } else {
        form = Same;
        len = sel.size();
      }
      len += suffix.size();
      // A selector that stays as it was is exempt from the length limit, which is there for
      // combined ones.
      bool rewritten = form != Same || !suffix.empty();
      if (rewritten && len > MAX_COMBINED_SELECTOR_BYTES) continue;
      // With the budget spent, the selectors made so far are still returned and the rest are left
      // out.
      if (!take_selector(len)) return out;
      std::string s;
      switch (form) {
        case Replace:
          s = replace_all(sel, ":scope", R, len);
          break;
        case Amp:
          s.reserve(len);
          s.append(R).append(sel.substr(1));
          break;
        case Prefix:
          s.reserve(len);
          s.append(r).append(" ").append(sel);
          break;
        case Same:
          s.reserve(len);
          s.append(sel);
          break;
      }
      s.append(suffix);
      out.push_back(std::move(s));
    }
  }
  return out;
}

// Emits one rule for the block's own declarations and then the rules of its nested blocks. parent
// is null at the top level; otherwise it holds the enclosing block's finished selectors, which
// must outlive the call.
void SheetParser::rule_block(std::string_view prelude, std::string_view body,
                             const std::vector<std::string>* parent, std::uint16_t layer,
                             std::vector<Rule>& out, std::size_t depth) {
  if (depth > MAX_RULE_NESTING || prelude.empty()) return;
  if (parent) {
    if (prelude.starts_with("@media")) {
      if (media_matches(prelude.substr(6), viewport_width)) {
        // "&" alone expands to the parent selectors, so declarations in a nested @media become a
        // rule for the same elements. The extra level counts towards the nesting limit.
        rule_block("&", body, parent, layer, out, depth + 1);
      }
      return;
    }
    if (prelude.starts_with("@supports")) {
      if (supports_matches(prelude.substr(9))) rule_block("&", body, parent, layer, out, depth + 1);
      return;
    }
    if (prelude.front() == '@') return;
  }

  std::vector<std::string> selectors;
  for (auto raw : split_selector_list(prelude)) {
    std::string_view piece = trim(raw);
    if (piece.empty()) continue;
    if (!parent) {
      if (!take_selector(piece.size())) break;
      selectors.emplace_back(piece);
      continue;
    }
    std::size_t amps = count_occurrences(piece, "&");
    for (const auto& ps : *parent) {
      if (selectors.size() >= MAX_NESTED_SELECTORS) break;
      // Worked out before building, so that oversized selectors cost nothing. "& + &" under ".a"
      // gives 5 - 2 + 2 * 2 = 7, the length of ".a + .a".
      std::size_t len = amps > 0 ? piece.size() - amps + amps * ps.size()
                                 : ps.size() + 1 + piece.size();
      if (len > MAX_COMBINED_SELECTOR_BYTES) continue;
      if (!take_selector(len)) break;
      if (amps > 0) {
        selectors.push_back(replace_all(piece, "&", ps, len));
      } else {
        std::string s;
        s.reserve(len);
        // A nested selector without "&" is a descendant of its parent: "b" under ".a" gives ".a
        // b".
        s.append(ps).append(" ").append(piece);
        selectors.push_back(std::move(s));
      }
    }
    if (selectors.size() >= MAX_NESTED_SELECTORS) break;
  }
  if (selectors.empty()) return;

  std::string declaration_text;
  std::vector<std::pair<std::string_view, std::string_view>> nested;
  long d = 0;
  // Start of the piece not yet assigned. A ";" makes the piece a declaration, a "{" makes it the
  // prelude of a nested block.
  std::size_t cut = 0;
  std::size_t i = 0;
  while (i < body.size()) {
    char c = body[i];
    if (c == '"' || c == '\'') {
      i = skip_quoted(body, i);
      continue;
    }
    // Bracket depth keeps a ";" inside url(...) from ending the declaration.
    if (c == '(' || c == '[') {
      ++d;
    } else if (c == ')' || c == ']') {
      --d;
    } else if (c == ';' && d == 0) {
      declaration_text.append(body.substr(cut, i - cut)).append(";");
      cut = i + 1;
    } else if (c == '{' && d == 0) {
      std::string_view nested_prelude = trim(body.substr(cut, i - cut));
      std::size_t close = block_end(body, i);
      if (close == std::string_view::npos) {
        // The nested block never closes: it and the rest of the body are dropped.
        cut = body.size();
        break;
      }
      nested.emplace_back(nested_prelude, body.substr(i + 1, close - i - 1));
      // Scanning goes on after the nested block, so declarations that follow it still join this
      // block's own rule.
      cut = i = close + 1;
      continue;
    }
    ++i;
  }
  if (cut < body.size()) declaration_text.append(body.substr(cut));

  std::vector<Declaration> declarations;
  // The pieces are views into declaration_text, so it must stay unchanged until parse_declaration
  // has copied them.
  for (auto piece : split_declarations(declaration_text)) {
    if (auto decl = parse_declaration(piece)) declarations.push_back(std::move(*decl));
  }
  if (!declarations.empty()) {
    Rule rule;
    // Copied, not moved, because the nested blocks below still need these selectors as parents.
    rule.selectors = selectors;
    rule.declarations = std::move(declarations);
    rule.layer = layer;
    out.push_back(std::move(rule));
  }
  for (auto [nested_prelude, nested_body] : nested) {
    rule_block(nested_prelude, nested_body, &selectors, layer, out, depth + 1);
  }
}

}  // namespace

// With a width of 1e9, @media conditions are judged for a viewport far wider than any screen.
std::vector<Rule> parse_stylesheet(std::string_view css) { return parse_stylesheet_vw(css, 1e9f); }

std::vector<Rule> parse_stylesheet_vw(std::string_view css, float viewport_width) {
  // The parser works on views into this string, so it has to stay alive until walk returns.
  std::string text = strip_comments(css);
  SheetParser parser{viewport_width, {}, 0, 0};
  std::vector<Rule> out;
  parser.walk(text, std::string(), 0, out, 0);
  return out;
}

std::string strip_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t open = text.find("/*", p);
    if (open == std::string_view::npos) {
      out.append(text.substr(p));
      break;
    }
    out.append(text.substr(p, open - p));
    std::size_t close = text.find("*/", open + 2);
    if (close == std::string_view::npos) break;
    p = close + 2;
  }
  return out;
}

// Numbers layers as LayerList::declare does, but on a plain list that is searched from the front,
// so the cost grows with the number of layers.
std::uint16_t declare_layer(std::vector<std::string>& layers, std::string_view prefix,
                            std::string_view name) {
  if (name.empty()) return 0;
  std::string full = prefix.empty() ? std::string(name)
                                    : std::string(prefix) + "." + std::string(name);
  auto it = std::find(layers.begin(), layers.end(), full);
  if (it != layers.end()) return layer_number(static_cast<std::size_t>(it - layers.begin()) + 1);
  layers.push_back(std::move(full));
  return layer_number(layers.size());
}

// Returns the trimmed text of the first bracket group and a view of what follows it: "(.card) to
// (.foot)" gives ".card" and " to (.foot)". Both are empty if there is no group or it is never
// closed. The view is valid only as long as text is.
std::pair<std::string, std::string_view> take_scope_group(std::string_view text) {
  std::size_t open = text.find('(');
  if (open == std::string_view::npos) return {};
  long depth = 0;
  // Counting depth lets a group hold brackets of its own, as in "(:is(.a, .b))".
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')' && --depth == 0) {
      return {std::string(trim(text.substr(open + 1, i - open - 1))), text.substr(i + 1)};
    }
  }
  return {};
}

std::pair<std::string, std::string> parse_scope_prelude(std::string_view prelude) {
  auto [root, rest] = take_scope_group(trim(prelude));
  rest = trim(rest);
  std::string limit;
  if (rest.starts_with("to")) limit = take_scope_group(rest.substr(2)).first;
  return {std::move(root), std::move(limit)};
}

std::vector<std::string> scope_selector(std::string_view selector, std::string_view root,
                                        std::string_view limit) {
  // A fresh parser gives this single selector the full budget. The result is empty if the selector
  // is blank or its rewritten form is too long.
  SheetParser parser{1e9f, {}, 0, 0};
  return parser.scope_rewrite({std::string(selector)}, root, limit);
}

std::optional<Declaration> parse_declaration(std::string_view piece) {
  // Only the first colon separates name and value, so later ones, as in a url, stay in the value.
  std::size_t colon = piece.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view name = trim(piece.substr(0, colon));
  std::string_view value = trim(piece.substr(colon + 1));
  Declaration decl;
  // Custom property names are case-sensitive and keep their letters; other names are lowered so
  // that lookups match.
  decl.name = name.starts_with("--") ? std::string(name) : core_base::to_ascii_lower(name);
  auto ends_with_ci = [&](std::string_view suffix) {
    return value.size() >= suffix.size() &&
           core_base::eq_ignore_ascii_case(value.substr(value.size() - suffix.size()), suffix);
  };
  if (ends_with_ci("!important")) {
    // "!important" is ten characters long, and the spaced form below is eleven. White space left
    // before the mark is trimmed as well.
    value = core_base::trim_white_space_end(value.substr(0, value.size() - 10));
    decl.important = true;
  } else if (ends_with_ci("! important")) {
    value = core_base::trim_white_space_end(value.substr(0, value.size() - 11));
    decl.important = true;
  }
  decl.value = std::string(value);
  // Tested after the mark is removed, so "color: !important" is rejected for having no value.
  if (decl.name.empty() || decl.value.empty()) return std::nullopt;
  return decl;
}

// Splits at ";" outside quotes and brackets. The pieces are untrimmed views into text and may be
// blank; parse_declaration rejects those, as they have no colon.
std::vector<std::string_view> split_declarations(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  long depth = 0;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (c == ';' && depth <= 0) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(text.substr(start));
  return out;
}

// Splits at commas outside brackets, so ":is(a, b), c" gives two pieces. An empty text still gives
// one empty piece, so callers must skip blanks.
std::vector<std::string_view> split_selector_list(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  long depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 0) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(text.substr(start));
  return out;
}

}  // namespace core_css
